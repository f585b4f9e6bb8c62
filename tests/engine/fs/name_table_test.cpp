// SPDX-License-Identifier: MIT
// The dry run's table of names: every name found under its number after the
// table grew many times, none found that was never given, and names of one
// hash told apart by the names themselves; and a listing's look-up of a name.
#include "engine/fs/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/listed_files.h"
#include "engine/names/name_filter.h"
#include "engine/names/text_ops.h"

namespace zav::testing {
namespace {

// Names kept by their number, as the dry run keeps them, in their table.
struct Names {
  std::vector<std::string> kept;
  NameTable table;
  bool fold = false;

  std::uint32_t Find(const std::string& name, std::uint64_t hash) const {
    return table.Find(
        hash, [&](std::uint32_t i) { return NameTable::Same(kept[i].c_str(), name, fold); });
  }
  std::uint32_t Find(const std::string& name) const { return Find(name, NameTable::Hash(name)); }
  void Add(std::string name, std::uint64_t hash) {
    table.Insert(hash, std::uint32_t(kept.size()));
    kept.push_back(std::move(name));
  }
  void Add(const std::string& name) { Add(name, NameTable::Hash(name)); }
};

TEST(NameTable, KeepsEveryNameAcrossGrowing) {
  Names names;  // no size expected: the table starts small and doubles
  constexpr int kNames = 20'000;
  names.kept.reserve(kNames);
  for (int i = 0; i < kNames; ++i) names.Add("name " + std::to_string(i));
  EXPECT_EQ(names.table.Size(), std::size_t(kNames));
  EXPECT_GE(names.table.Slots() * 3, names.table.Size() * 4) << "at most three quarters full";
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(names.Find("name " + std::to_string(i)), i) << i;
  for (int i = kNames; i < 2 * kNames; ++i)
    ASSERT_EQ(names.Find("name " + std::to_string(i)), NameTable::kNone) << i;
  EXPECT_EQ(names.Find("name 1"), 1u) << "a name that another begins with";
  EXPECT_EQ(names.Find("name 12"), 12u);
}

// The table is told every name's hash: here one hash for all, as if every
// name met in all of its 64 bits. The names alone tell them apart.
TEST(NameTable, NamesOfOneHashAreToldApart) {
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "the table grown past them" : "few names");
    Names names;
    constexpr std::uint64_t kHash = 0x0123456789abcdefu;
    const std::vector<std::string> met = {"Track 08183695.mp3", "Track 13475399.mp3", "a", "ab"};
    for (const std::string& name : met) names.Add(name, kHash);
    if (grow)
      for (int i = 0; i < 5000; ++i) names.Add("other " + std::to_string(i));
    for (std::uint32_t i = 0; i < met.size(); ++i) EXPECT_EQ(names.Find(met[i], kHash), i);
    EXPECT_EQ(names.Find("b", kHash), NameTable::kNone);
    EXPECT_EQ(names.Find("", kHash), NameTable::kNone);
    EXPECT_EQ(names.Find("Track 08183695.mp", kHash), NameTable::kNone);
  }
}

// A name's hash is its folded spelling's: every byte but A-Z counts as it
// is, wherever it stands in the eight bytes hashed at a time.
TEST(NameTable, FoldedNamesMeetOnlyWhenAskedTo) {
  EXPECT_EQ(NameTable::Hash("Track.MP3"), NameTable::Hash("track.mp3"));
  EXPECT_EQ(NameTable::Hash("A LONGER NAME, PAST 16 BYTES"),
            NameTable::Hash("a longer name, past 16 bytes"));
  const std::string plain = "0123456789abcdefghij";
  for (std::size_t at = 0; at < plain.size(); ++at)
    for (const char other : {'@', '[', '`', '{', '\x80', '\xc1', '\xda', '\0'}) {
      std::string changed = plain;
      changed[at] = other;
      EXPECT_NE(NameTable::Hash(changed), NameTable::Hash(plain)) << at << " " << int(other);
      changed[at] = char(other | 0x20);
      EXPECT_NE(NameTable::Hash(changed), NameTable::Hash(plain)) << at << " " << int(other);
    }
  EXPECT_NE(NameTable::Hash("a"), NameTable::Hash(std::string("a\0", 2))) << "the length counts";
  EXPECT_NE(NameTable::Hash("\xc1\xdaX"), NameTable::Hash("\xe1\xfaX")) << "only ASCII folds";
  const struct {
    const char* kept;
    const char* name;
    bool fold, same;
  } cases[] = {
      {"Track.MP3", "track.mp3", true, true},
      {"Track.MP3", "track.mp3", false, false},
      {"Track.MP3", "Track.MP3", false, true},
      {"Track.MP3", "Track.MP", true, false},
      {"Track.MP", "Track.MP3", true, false},
      {"", "", false, true},
      {"[a]", "{A}", true, false},  // only A-Z fold: not the bytes 32 apart around them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kept) + " / " + c.name + (c.fold ? " folded" : ""));
    EXPECT_EQ(NameTable::Same(c.kept, c.name, c.fold), c.same);
  }

  Names names;
  names.fold = true;
  names.Add("Song.mp3");
  EXPECT_EQ(names.Find("SONG.MP3"), 0u);
  EXPECT_EQ(names.Find("song.mp4"), NameTable::kNone);
}

// Names that differ in case alone, that begin one another, and bytes around
// the letters: each is found as it is, and as it is once folded, exactly
// where a look-up through the whole listing finds it.
TEST(ListedFiles, FindsANameAsItIsAndFolded) {
  const std::vector<std::string> names = {"a",  "A",  "ab",   "aB",   "Ab", "b",  "a_",
                                          "a[", "a{", "abc",  "ABCD", "_",  "Z",  "z z",
                                          "x",  "xY", "xy.z", "\xff", "é",  "a b"};
  ListedFiles files;
  for (const std::string& name : names) files.Add(name, EntryKind::kFile);
  files.Sort();
  std::vector<std::string> probes = names;
  probes.insert(probes.end(), {"", "aa", "abcd", "ABC", "Z Z", "XY", "y", "a c", "\xfe", "É"});
  for (const std::string& probe : probes) {
    SCOPED_TRACE(probe);
    std::size_t exact = ListedFiles::kNone;
    bool folded = false;
    for (std::size_t i = 0; i < files.Count(); ++i) {
      if (files.Name(i) == probe) exact = i;
      folded = folded || EqualIgnoringAsciiCase(files.Name(i), probe);
    }
    EXPECT_EQ(files.Find(probe), exact);
    const std::size_t found = files.FindFolded(probe);
    EXPECT_EQ(found != ListedFiles::kNone, folded);
    if (found != ListedFiles::kNone) {
      EXPECT_TRUE(EqualIgnoringAsciiCase(files.Name(found), probe));
      for (std::size_t i = 0; i < found; ++i)
        EXPECT_FALSE(EqualIgnoringAsciiCase(files.Name(i), probe)) << "the first: " << i;
    }
  }
}

// The listing compares eight bytes at a time: names of every length around
// the words' edges, sharing long beginnings, differing in case alone or in
// the bytes beside A-Z and above 0x7f, come in the order ListingLess gives.
TEST(ListedFiles, SortsAsListingLessDoes) {
  std::mt19937 random(20270105);
  const std::string bytes = "aAzZ@[`{_ .09\x7f\x80\xc3\xe3\xa9\xff";
  std::set<std::string> unique;
  for (int i = 0; i < 4000; ++i) {
    std::string name = std::string(random() % 24, 'x');  // a shared beginning
    for (std::size_t n = 1 + random() % 10; n > 0; --n) name += bytes[random() % bytes.size()];
    if (name[0] == '.') name.insert(0, "B");  // hidden, else
    unique.insert(name);
    unique.insert(name + "A");
    unique.insert(name + "a");
  }
  std::vector<std::string> names(unique.begin(), unique.end());
  std::shuffle(names.begin(), names.end(), random);
  ListedFiles files;
  for (const std::string& name : names) files.Add(name, EntryKind::kFile);
  files.Sort();
  std::sort(names.begin(), names.end(), ListingLess);
  ASSERT_EQ(files.Count(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(files.Name(i), names[i]) << i;
}

// The other entries, hidden ones too, are held but are no file to find.
TEST(ListedFiles, HoldsTheOtherEntriesWithoutFindingThem) {
  ListedFiles files;
  files.Add("song.mp3", EntryKind::kFile);
  files.Add("Covers", EntryKind::kDirectory);
  files.Add(".hidden", EntryKind::kFile);
  files.Add("pipe", EntryKind::kOther);
  files.Add("COVERS", EntryKind::kFile);
  files.Sort();
  ASSERT_EQ(files.Count(), 2u);
  ASSERT_EQ(files.Entries(), 5u);
  for (const char* name : {"song.mp3", "Covers", ".hidden", "pipe", "COVERS"})
    EXPECT_TRUE(files.Holds(name)) << name;
  for (const char* name : {"covers", "Song.mp3", ".Hidden", ""}) EXPECT_FALSE(files.Holds(name));
  EXPECT_EQ(files.Find("Covers"), ListedFiles::kNone) << "a folder";
  EXPECT_EQ(files.Find(".hidden"), ListedFiles::kNone);
  EXPECT_EQ(files.FindFolded("covers"), files.Find("COVERS")) << "the file, not the folder";
  EXPECT_EQ(files.FindEntry("covers", NameTable::Hash("covers"), true), 0u) << "COVERS, a file";
  EXPECT_EQ(std::string(files.Entry(files.FindEntry("pipe", NameTable::Hash("pipe"), false))),
            "pipe");
}

}  // namespace
}  // namespace zav::testing
