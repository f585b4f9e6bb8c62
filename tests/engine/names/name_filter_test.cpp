// SPDX-License-Identifier: MIT
#include "engine/names/name_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zav {
namespace {

// A pattern has to cover the whole name, so "*.mp3" refuses "song.mp3.txt", and "a*b*c" refuses
// "aXbYcZ" because the Z is left over after the last c.
TEST(MatchesPatternTest, ShellPatternsOverBytes) {
  struct Case {
    const char* pattern;
    std::string name;
    // Folding reaches into sets as well: "Banana" fits "[a-c]*" only with fold on, when its B
    // counts as b.
    bool fold, want;
  } cases[] = {
      {"*.mp3", "song.mp3", false, true},
      {"*.mp3", "song.MP3", false, false},
      {"*.mp3", "song.MP3", true, true},
      {"*.mp3", "song.mp3.txt", false, false},
      {"*", "", false, true},
      {"", "", false, true},
      {"", "a", false, false},
      {"?", "a", false, true},
      {"?", "ab", false, false},
      {"?", "\xe9", false, true},  // one byte, not one character
      {"*draft*", "my draft 2", false, true},
      {"*draft*", "DRAFT", true, true},
      {"a*b*c", "aXbYbZc", false, true},
      {"a*b*c", "aXbYcZ", false, false},
      {"[a-c]*", "banana", false, true},
      {"[a-c]*", "Banana", false, false},
      {"[a-c]*", "Banana", true, true},
      {"[!a-c]*", "dog", false, true},
      {"[^a-c]*", "cat", false, false},
      {"[]]", "]", false, true},
      {"[", "[", false, true},  // no set: a plain "["
      {"\\*", "*", false, true},
      {"\\*", "x", false, false},
      {"caf\xc3\xa9*", "caf\xc3\xa9 1", false, true},
      {"caf\xc3\xa9*", "CAF\xc3\x89 1", true, false},  // only A-Z fold
      {"*\xff*",
       "a\xff"
       "b",
       false, true},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what tells which pattern and name failed.
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(MatchesPattern(c.pattern, c.name, c.fold), c.want);
  }
}

TEST(FileFilterTest, IncludeExcludeBothAndNone) {
  // "b.FLAC" fits "*.flac" only when case is folded, and "draft.mp3" fits both an include and an
  // exclude pattern, which shows in the "both" row that exclusion wins.
  const std::vector<std::string> names = {"a.mp3", "b.FLAC", "draft.mp3", "notes.txt"};
  struct Case {
    const char* what;
    std::vector<std::string> include, exclude;
    bool fold;
    // Listed in the order of names, since the taken names are gathered in that order and vectors
    // compare element by element.
    std::vector<std::string> want;
  } cases[] = {
      {"no pattern: every file", {}, {}, false, names},
      {"include", {"*.mp3", "*.flac"}, {}, false, {"a.mp3", "draft.mp3"}},
      {"include, case folded", {"*.mp3", "*.flac"}, {}, true, {"a.mp3", "b.FLAC", "draft.mp3"}},
      {"exclude", {}, {"*draft*"}, false, {"a.mp3", "b.FLAC", "notes.txt"}},
      {"both", {"*.mp3"}, {"*draft*"}, false, {"a.mp3"}},
      {"none matching", {"*.ogg"}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenameOptions o;
    o.Include = c.include;
    o.Exclude = c.exclude;
    o.FilterIgnoreCase = c.fold;
    const FileFilter filter(o);
    std::vector<std::string> taken;
    for (const auto& name : names)
      if (filter.Takes(name)) taken.push_back(name);
    EXPECT_EQ(taken, c.want);
    // All() tells that no pattern was given, not that every file passed; it is true for the first
    // row alone.
    EXPECT_EQ(filter.All(), c.include.empty() && c.exclude.empty());
  }
}

TEST(NaturalLessTest, SortsDigitsAsNumbersAndIsTotal) {
  struct Case {
    const char* what;
    // Digit runs compare by value first, and zeros only break ties: a01 and a1 are both 1, so they
    // stay together ahead of a02.
    std::vector<std::string> sorted;  // the natural order, strictly increasing
  } cases[] = {
      {"numbers by value", {"track 2", "track 10", "track 100"}},
      {"numbers before letters", {"1", "9", "10", "a"}},
      {"case folded, then byte order", {"Track 2", "track 2", "TRACK 10"}},
      {"leading zeros tie-break", {"a01", "a1", "a02", "a2"}},
      {"longer than 64 bits",
       {"x 99999999999999999999", "x 100000000000000000000", "x 100000000000000000001"}},
      {"prefix first", {"a", "a1", "a1b"}},
      {"not UTF-8", {"a\x80", "a\xe9", "a\xff"}},
      {"equal-looking names", {"A.mp3", "a.mp3", "a.mp3 "}},
      {"digits against punctuation", {"a 1", "a-1", "a1", "a_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t i = 0; i < c.sorted.size(); ++i)
      for (std::size_t j = 0; j < c.sorted.size(); ++j) {
        SCOPED_TRACE(c.sorted[i] + " vs " + c.sorted[j]);
        // Each pair is tried both ways and each name against itself, so i == j must give false.
        // std::sort relies on such a strict order.
        EXPECT_EQ(NaturalLess(c.sorted[i], c.sorted[j]), i < j);
      }
    // Starting from the reverse makes the sort move names. std::sort is not stable, so the result
    // is fixed only because no two different names tie.
    std::vector<std::string> shuffled(c.sorted.rbegin(), c.sorted.rend());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    EXPECT_EQ(shuffled, c.sorted);
  }
}

TEST(ListingOrderTest, FoldsAsciiCaseAndBreaksTiesByBytes) {
  EXPECT_TRUE(ListingLess("A", "a"));
  EXPECT_TRUE(ListingLess("a", "B"));
  // The underscore (0x5F) lies between "Z" and "a", so this holds when letters fold to lower case
  // and would fail if they folded to upper.
  EXPECT_TRUE(ListingLess("_", "a"));
  EXPECT_TRUE(ListingLess("ab", "AbC"));
  // Bytes must compare as unsigned: 0xC3 is above "z" (0x7A), but as a signed char it would be
  // negative and sort first.
  EXPECT_TRUE(ListingLess("z", "\xc3\xa8"));
  EXPECT_FALSE(ListingLess("a", "a"));
  EXPECT_FALSE(ListingLess("b", "A"));
}

}  // namespace
}  // namespace zav
