// SPDX-License-Identifier: MIT
// The journals' store on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/run_journal.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::TempDir;

// Takes one journal through its life: created, appended to, read whole and in part, released,
// removed. The three writes add up to 5 + 6 + 4 = 15 bytes, and the offsets of the parts below
// rest on those lengths.
TEST(PosixJournalStoreTest, WritesReadsAppendsAndRemovesInItsFolder) {
  TempDir root;
  const auto store = MakePosixJournalStore(root / "state/zavfiles");
  std::vector<std::string> names;
  EXPECT_FALSE(store->List(names)) << "no folder yet: no journals";
  EXPECT_TRUE(names.empty());
  ASSERT_FALSE(store->Create("1.journal", "plan\n"));
  // A taken name is refused and its journal left alone: "again" is missing from the bytes read
  // below.
  EXPECT_EQ(store->Create("1.journal", "again"), std::errc::file_exists);
  ASSERT_FALSE(store->AppendDurably("1.journal", "slice\n"));
  ASSERT_FALSE(store->Append("1.journal", "end\n"));
  // A file without the journals' ending may share the folder, and List leaves it out.
  root.AddFile("state/zavfiles/notes.txt");
  ASSERT_FALSE(store->List(names));
  EXPECT_EQ(names, std::vector<std::string>{"1.journal"});
  std::string bytes;
  ASSERT_FALSE(store->Read("1.journal", bytes));
  EXPECT_EQ(bytes, "plan\nslice\nend\n");
  // A part of it, from anywhere, never more than asked for.
  const struct {
    // Offset 11 with limit 100 stops at the end after 4 bytes. Offset 15 is the end itself and 99
    // lies past it: both give no bytes and no error.
    std::size_t offset, limit;
    const char* bytes;
  } parts[] = {{0, 4, "plan"}, {5, 6, "slice\n"}, {11, 100, "end\n"},
               {15, 1, ""},    {99, 9, ""},       {3, 0, ""}};
  for (const auto& part : parts) {
    // The string still holds the part before, so an empty part passes only if the call replaces
    // what was there.
    ASSERT_FALSE(store->ReadAt("1.journal", part.offset, part.limit, bytes));
    EXPECT_EQ(bytes, part.bytes) << part.offset << "+" << part.limit;
    if (part.offset != 0) continue;
    ASSERT_FALSE(store->ReadStart("1.journal", part.limit, bytes));
    EXPECT_EQ(bytes, part.bytes) << "the start, " << part.limit;
  }
  struct stat st;
  ASSERT_EQ(::stat((root / "state/zavfiles").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "journals name the user's files";
  // The store that created the journal holds it until Release: the same Remove fails before that
  // call and succeeds after it.
  EXPECT_EQ(store->Remove("1.journal"), std::errc::device_or_resource_busy) << "its run goes on";
  store->Release("1.journal");
  ASSERT_FALSE(store->Remove("1.journal"));
  EXPECT_EQ(store->Read("1.journal", bytes), std::errc::no_such_file_or_directory);

  // A plain file stands where the folder's parent should be, so the folder cannot be made and
  // Create reports why.
  root.AddFile("plain");
  EXPECT_EQ(MakePosixJournalStore(root / "plain/zavfiles")->Create("2.journal", "x"),
            std::errc::not_a_directory);
}

TEST(PosixJournalStoreTest, TheFolderFollowsXdgStateHome) {
  const char* home = std::getenv("HOME");
  // Copied at once, since setenv and unsetenv may invalidate what getenv returned.
  const std::string saved_home = home ? home : "";
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string saved_state = state ? state : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(DefaultJournalFolder(), "/var/state/zavfiles");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(DefaultJournalFolder(), "/home/someone/.local/state/zavfiles");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(DefaultJournalFolder(), "/home/someone/.local/state/zavfiles");
  ::setenv("HOME", saved_home.c_str(), 1);
  // The pointer is only tested for null here, the text comes from the copy. A variable that was
  // not set stays unset.
  if (state) ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
}

}  // namespace
}  // namespace zav
