// SPDX-License-Identifier: MIT
// The journal a run writes.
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
#include "tests/support/journalled_run.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::IdentityOf;
using testing::JournalFile;
using testing::MemoryJournalStore;
using testing::RunJournalled;
using testing::TempDir;

// A planned file costs its two names and a few bytes, and the names are
// those the run gave.
TEST(JournalFormatTest, AFileCostsItsTwoNamesAndAFewBytes) {
  TempDir dir;
  std::vector<std::string> names;
  // Each name holds one underscore and its own number, so the run has a change to make in every
  // file and no two new names collide.
  for (int i = 0; i < 2000; ++i)
    names.push_back("Some Artist - Track_" + std::to_string(i) + ".mp3");
  dir.AddFiles(names);
  MemoryJournalStore store;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  ASSERT_EQ(RunJournalled(PosixFileSystem(), dir.path(), options, store).renamed, names.size());
  std::size_t name_bytes = 0;
  // An underscore becomes a space, one byte for one byte, so a new name is as long as its old one:
  // "Some Artist - Track_7.mp3" has 25 bytes and adds 50.
  for (const std::string& name : names) name_bytes += 2 * name.size();
  ASSERT_EQ(store.files.size(), 1u);
  const std::string& journal = store.files.begin()->second;
  // Built from the same folder and option text as the run's, since the temporary folder's path
  // varies in length.
  const std::string header =
      PlanWriter(dir.path(), IdentityOf(dir.path()), "--underscores-to-spaces").Header();
  // For 2000 files the allowance beyond header and names is 200 + 32000 bytes.
  EXPECT_LE(journal.size(), header.size() + 200 + name_bytes + 16 * names.size());
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(journal, record));
  EXPECT_EQ(record.plan.Count(), names.size());
  for (JournalFile& file : testing::PlanFiles(record.plan)) {
    // The recorded old name, changed in place as the option would change it, must equal the
    // recorded new name.
    std::replace(file.old_name.begin(), file.old_name.end(), '_', ' ');
    ASSERT_EQ(file.new_name, file.old_name);
  }
}

// A run on the journals' own folder is refused however its path is spelled.
TEST(RunJournalTest, ARunOnTheJournalFolderIsRefusedByIdentity) {
  TempDir root;
  const auto store = MakePosixJournalStore(root.path() + "//state/zavfiles/");
  std::uint64_t unused;
  ASSERT_FALSE(store->NextSequence(1, unused));  // makes the folder
  TempDir& folder_parent = root;
  // The underscore gives the run something to rename if it were not refused.
  folder_parent.AddFiles({"state/zavfiles/a_1"});
  DirectoryListing listing;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  ProgressObserver quiet;
  // The store's path has a doubled and a trailing slash and this one neither, so comparing the
  // strings would not match them.
  const RunSummary run = ConvertDirectory(PosixFileSystem(), listing, options,
                                          root / "state/zavfiles", quiet, store.get());
  EXPECT_EQ(run.unrecorded, JournalError::kInsideJournalFolder);
  std::vector<std::string> names;
  // The folder holds a file that is no journal, which the list must leave out.
  ASSERT_FALSE(store->List(names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace zav
