// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "engine/names/text_ops.h"

namespace zav {
namespace {

// Tests the string helpers that edit names: replacing text, changing ASCII case, capitalising,
// upper-casing in parentheses and finding where an extension starts. Most tests walk a table, copy
// the input because the helper edits its argument in place, and compare the full result. The
// tables mix ordinary names with empty strings, unpaired delimiters and bytes outside ASCII.
struct ReplaceCase {
  std::string name, find, replacement, want;
};

TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
  // The rows of spaces show that a single pass is made: in five spaces two pairs shrink to one
  // each and the fifth stays, leaving three.
  const ReplaceCase cases[] = {
      {"a_b_c", "_", " ", "a b c"},
      {"a_b", "_", "", "ab"},
      {"x", "x", "xx", "xx"},  // the inserted text is never searched again
      {"xax", "x", "xx", "xxaxx"},
      {"Hawaii", "ii", "II", "HawaII"},
      {"Ii", "ii", "II", "Ii"},  // case-sensitive
      {"abc", "", "zz", "abc"},  // empty find does nothing
      {"", "a", "b", ""},
      {"aaa", "aa", "b", "ba"},  // non-overlapping
      {"abab", "ab", "abab", "abababab"},
      {"  ", "  ", " ", " "},
      {"   ", "  ", " ", "  "},
      {"    ", "  ", " ", "  "},
      {"     ", "  ", " ", "   "},
      {"iiii", "iii", "III", "IIIi"},
      {"a.b", ".", "/", "a/b"},
      {"perché_no", "_", " ", "perché no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.name + "' '" + c.find + "' -> '" + c.replacement + "'");
    std::string name = c.name;
    ReplaceAll(name, c.find, c.replacement);
    EXPECT_EQ(name, c.want);
  }
}

TEST(CaseTest, OnlyAsciiLettersChange) {
  std::string text = "aZ09 èÈ(ß)\xff\x80~";
  AsciiUpper(text);
  EXPECT_EQ(text, "AZ09 èÈ(ß)\xff\x80~");
  AsciiLower(text);
  EXPECT_EQ(text, "az09 èÈ(ß)\xff\x80~");
  // These four characters sit directly beside the letter ranges, so an off-by-one range check
  // would change them.
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiUpper('`'), '`');
  EXPECT_EQ(AsciiLower('@'), '@');
  EXPECT_EQ(AsciiLower('['), '[');
  EXPECT_TRUE(EqualIgnoringAsciiCase("Song.MP3", "song.mp3"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xc8", "\xe8"));  // È and è: not ASCII
  EXPECT_FALSE(EqualIgnoringAsciiCase("a", "ab"));
  // 0x40 and 0x60 differ by 0x20, just as a letter's two cases do; comparing with that bit masked
  // would wrongly match them.
  EXPECT_FALSE(EqualIgnoringAsciiCase("@", "`"));
}

TEST(CapitalizeAfterTest, CapitalisesFirstAndAfterEachDelimiter) {
  struct Case {
    std::string name;
    char delimiter;
    std::string want;
  };
  const Case cases[] = {
      {"the best of (live)", '(', "The best of (Live)"},
      {"The best of (Live)", ' ', "The Best Of (Live)"},
      {"a  b", ' ', "A  B"},
      {"", ' ', ""},
      {"(", '(', "("},
      {"x ", ' ', "X "},
      {"èra nuova", ' ', "èra Nuova"},
      {"mIxEd cAsE", ' ', "MIxEd CAsE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    CapitalizeAfter(name, c.delimiter);
    EXPECT_EQ(name, c.want);
  }
}

TEST(UppercaseInParenthesesTest, CapitalisesBetweenPairs) {
  // An opening parenthesis pairs with the next closing one. In "((a) b)" the span is "(a", so "b"
  // stays lower case.
  const std::pair<std::string, std::string> cases[] = {
      {"song (live version)", "song (LIVE VERSION)"},
      {"a (b) c (d) e", "a (B) c (D) e"},
      {"x) (y)", "x) (Y)"},
      {"((a) b)", "((A) b)"},
      {"a (b", "a (b"},
      {"a b)", "a b)"},
      {"(città)", "(CITTà)"},
      {"()", "()"},
      {"", ""},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    std::string text = name;
    UppercaseInParentheses(text);
    EXPECT_EQ(text, want);
  }
}

TEST(ExtensionStartTest, IsTheLastDotOrJustPastTheEnd) {
  // Without a dot the result is the length, so it still works as an insertion point.
  const std::pair<std::string, std::size_t> cases[] = {
      {"song.mp3", 4}, {"a.b.c", 3}, {"name.", 4}, {".profile", 0}, {"track", 5}, {"", 0},
  };
  for (const auto& [name, want] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ExtensionStart(name), want);
  }
}

}  // namespace
}  // namespace zav
