// SPDX-License-Identifier: MIT
// The dry run that keeps what it learnt of a directory foretells, run after
// run with other options, exactly what the plain dry run foretells.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/substitute_options.h"
#include "tests/support/temp_dir.h"

namespace zav::testing {
namespace {

std::vector<std::string> Foretold(FileSystem& fs, const std::string& dir,
                                  const RenameOptions& options) {
  DirectoryListing listing;
  RenameRecorder recorder;
  EXPECT_FALSE(ConvertDirectory(fs, listing, options, dir, recorder).error);
  return recorder.Lines({"rename", "failed", "done"});
}

TEST(DryRunCache, ForetellsWhatThePlainDryRunForetellsRunAfterRun) {
  TempDir dir;
  dir.AddDirectory("sub");
  dir.AddFiles({"a_b", "a b", "sub_x", "l_x", "d_y", "x_d", "_h", "k-k"});
  ASSERT_EQ(::symlink("sub", (dir / "link_to_sub").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling_x").c_str()), 0);
  RenameOptions initials;
  initials.WordInitials = true;
  RenameOptions spaces;
  spaces.UnderscoresToSpaces = true;
  spaces.HyphensToSpaces = true;
  RenameOptions swap;
  swap.Swap = true;
  swap.SwapSeparator = "_";
  const struct {
    const char* what;
    RenameOptions options;
  } runs[] = {
      {"underscores to spaces", spaces},
      {"into subdirectories and through links", Substitute("_", "/")},
      {"hidden names", Substitute("_", ".")},
      {"word initials", initials},
      {"swapped around the underscore", swap},
      {"into subdirectories again", Substitute("_", "/")},
  };
  const std::unique_ptr<DryRunCache> cache = MakeDryRunCache();
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    EXPECT_EQ(Foretold(*cache, dir.path(), run.options),
              Foretold(DryRunFileSystem(), dir.path(), run.options));
  }
}

// "Track 08183695.mp3" and "Track 13475399.mp3" share the lowest 48 bits of
// their std::hash: a table keeping only those would find the one under the
// other's name. Asked of the first listing and of the kept one.
TEST(DryRunCache, NamesSharingMostOfTheirHashAreTwoNames) {
  TempDir dir;
  dir.AddFiles({"Track 08183695.mp3", "Track_13475399.mp3", "Track_08183695.mp3"});
  const std::unique_ptr<DryRunCache> cache = MakeDryRunCache();
  for (const char* when : {"first read", "read again from what the cache learnt"}) {
    SCOPED_TRACE(when);
    DirectoryListing listing;
    RenameRecorder recorder;
    ASSERT_FALSE(
        ConvertDirectory(*cache, listing, Substitute("_", " "), dir.path(), recorder).error);
    EXPECT_EQ(recorder.Outcomes(),
              (std::vector<std::string>{"Track_08183695.mp3 > Track 08183695.mp3: File exists",
                                        "Track_13475399.mp3 > Track 13475399.mp3"}));
  }
}

// A listing read through the cache borrows the names the cache keeps, and
// keeps them after the cache forgot them and read the directory anew.
TEST(DryRunCache, AListingKeepsItsNamesAfterTheCacheForgotThem) {
  TempDir dir;
  dir.AddFiles({"b_x", "a_y", ".hidden"});
  dir.AddDirectory("sub");
  const std::unique_ptr<DryRunCache> cache = MakeDryRunCache();
  DirectoryListing first;
  RenameRecorder recorder;
  ASSERT_FALSE(ConvertDirectory(*cache, first, Substitute("_", " "), dir.path(), recorder).error);
  ASSERT_EQ(::rename((dir / "a_y").c_str(), (dir / "c_z").c_str()), 0);
  cache->Forget();
  DirectoryListing second;
  ASSERT_FALSE(ConvertDirectory(*cache, second, Substitute("_", " "), dir.path(), recorder).error);
  ASSERT_EQ(first.Count(), 2u);
  EXPECT_EQ(first.Name(0), "a_y");
  EXPECT_EQ(first.Name(1), "b_x");
  EXPECT_EQ(std::string(first.CName(0)), "a_y");
  EXPECT_TRUE(first.Holds("sub"));
  EXPECT_EQ(first.NameBytes(), 8u);
  ASSERT_EQ(second.Count(), 2u);
  EXPECT_EQ(second.Name(0), "b_x");
  EXPECT_EQ(second.Name(1), "c_z");
}

// Every entry as the directory has it, with its kind and inode number.
struct EveryEntry final : EntrySink {
  std::vector<std::tuple<std::string, EntryKind, std::uint64_t>> entries;
  void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) override {
    entries.emplace_back(name, kind, inode);
  }
  std::vector<std::tuple<std::string, EntryKind, std::uint64_t>> Sorted() {
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

// The cache keeps the files as a listing wants them, without inode numbers:
// a reader that is no listing, before and after the cache learnt the
// directory, is given what the real directory gives, hidden entries,
// subdirectories and inode numbers included.
TEST(DryRunCache, AReaderThatIsNoListingIsGivenEveryEntryAsItIs) {
  TempDir dir;
  dir.AddFiles({"b_x", "a_y", ".hidden"});
  dir.AddDirectory("sub");
  std::unique_ptr<Directory> real;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), real));
  EveryEntry expected;
  ASSERT_FALSE(real->List(expected));

  const std::unique_ptr<DryRunCache> cache = MakeDryRunCache();
  for (const char* when : {"first read", "read again from what the cache learnt"}) {
    SCOPED_TRACE(when);
    DirectoryListing listing;
    RenameRecorder recorder;
    ASSERT_FALSE(
        ConvertDirectory(*cache, listing, Substitute("_", " "), dir.path(), recorder).error);
    std::unique_ptr<Directory> cached;
    ASSERT_FALSE(cache->OpenDirectory(dir.path(), cached));
    EveryEntry given;
    ASSERT_FALSE(cached->List(given));
    EXPECT_EQ(given.Sorted(), expected.Sorted());
  }
}

}  // namespace
}  // namespace zav::testing
