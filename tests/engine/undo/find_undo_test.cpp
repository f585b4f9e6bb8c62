// SPDX-License-Identifier: MIT
// Which run an undo takes back, and from which journals: the newest of its
// directory not undone, in run order, never one past damage or without a
// journal, never from a folder others could change.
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
using testing::MemoryJournalStore;
using testing::PlanOf;
using testing::TempDir;

// The newest run of the directory that is not undone; never one past a
// damaged journal of that directory.
TEST(FindUndoTest, TakesTheNewestRunOfTheDirectoryNotUndone) {
  TempDir d, other;
  MemoryJournalStore store;
  auto add = [&](const std::string& name, const TempDir& dir, std::string tail = "") {
    store.files[name + ".journal"] =
        PlanOf(dir.path(), IdentityOf(dir.path()), {{"a", "b", 1}}, name) + tail;
  };
  add("1", d);
  add("2", d);
  add("3", d, EncodeUndone(0));
  add("4", other);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, d.path(), target));
  EXPECT_EQ(target.run.record.options, "2");
  ASSERT_FALSE(FindNewestUndo(PosixFileSystem(), store, target));
  EXPECT_EQ(target.run.record.options, "4");
  EXPECT_EQ(target.FirstFolder()->Path(), other.path()) << "opened by its recorded path";

  store.files["2.journal"].back() = 'x';
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, d.path(), target), JournalError::kDamaged);
  EXPECT_EQ(target.run.name, "2.journal");
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, other.path(), target))
      << "its run is newer than the damage";
  EXPECT_EQ(target.run.record.options, "4");
}

std::string PlanOn(const std::string& directory, FileIdentity id, const std::string& options) {
  return testing::PlanOf(directory, id, {{"a_1", "a 1", 7}}, options);
}

constexpr uid_t kAnotherUser = 65534;

// A run renaming a_1 in `dir`, journalled in `store`.
RunSummary RunIn(const TempDir& dir, JournalStore& store) {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  DirectoryListing listing;
  ProgressObserver quiet;
  return ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), quiet, &store);
}

// A journal folder someone else could have made or could change is never
// used: the run goes on unjournalled and says why, and so does the undo.
TEST(JournalFolderTest, AFolderOthersCouldChangeIsRefused) {
  const struct {
    const char* name;
    void (*make)(const TempDir& root);  // makes root/zavfiles
    OwnFolderError error;
  } cases[] = {
      {"owned by another user",
       [](const TempDir& root) {
         root.AddDirectory("zavfiles");
         ASSERT_EQ(::chmod((root / "zavfiles").c_str(), 0700), 0);
         ASSERT_EQ(::chown((root / "zavfiles").c_str(), kAnotherUser, kAnotherUser), 0);
       },
       OwnFolderError::kNotOwned},
      {"writable by all",
       [](const TempDir& root) {
         root.AddDirectory("zavfiles");
         ASSERT_EQ(::chmod((root / "zavfiles").c_str(), 0777), 0);
       },
       OwnFolderError::kOpenToOthers},
      {"writable by the group",
       [](const TempDir& root) {
         root.AddDirectory("zavfiles");
         ASSERT_EQ(::chmod((root / "zavfiles").c_str(), 0770), 0);
       },
       OwnFolderError::kOpenToOthers},
      {"a link to a victim's folder",
       [](const TempDir& root) {
         root.AddDirectory("victim");
         ASSERT_EQ(::chmod((root / "victim").c_str(), 0700), 0);
         root.AddSymlink("zavfiles", "victim");
       },
       OwnFolderError::kNotAFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root, dir;
    c.make(root);
    const auto store = MakePosixJournalStore(root / "zavfiles");
    dir.AddFiles({"a_1"});
    const RunSummary run = RunIn(dir, *store);
    EXPECT_EQ(run.renamed, 1u) << "the run goes on";
    EXPECT_EQ(run.unrecorded, c.error);
    EXPECT_TRUE(root.Names("zavfiles").empty()) << "nothing written there";
    std::vector<std::string> names;
    EXPECT_EQ(store->List(names), c.error);
    UndoTarget target;
    EXPECT_EQ(FindUndo(PosixFileSystem(), *store, dir.path(), target), c.error);
  }
}

// Runs are ordered by a number that only grows, whatever the clock says; a
// journal named by the time before there were numbers comes before them all.
TEST(JournalOrderTest, TheLastRunIsUndoneFirstWhateverTheClock) {
  TempDir dir;
  dir.AddFiles({"a_1"});
  MemoryJournalStore store;
  ASSERT_FALSE(RunIn(dir, store).unrecorded);
  // As named before the clock was stepped back an hour.
  const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(1);
  const std::string ns = std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(ahead.time_since_epoch()).count());
  const std::string time_name = std::string(20 - ns.size(), '0') + ns + "-0.journal";
  ASSERT_EQ(time_name.size(), 30u);
  auto first = store.files.extract(store.files.begin());
  first.key() = time_name;
  store.files.insert(std::move(first));
  dir.AddFiles({"b_2"});
  ASSERT_FALSE(RunIn(dir, store).unrecorded);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  ASSERT_EQ(target.run.record.plan.Count(), 1u);
  EXPECT_EQ(testing::PlanFiles(target.run.record.plan)[0].old_name, "b_2") << "the later run first";
}

// A newest journal that cannot be read back stops the undo and is named,
// unless what can be believed of it says it does not stand in the way: its
// header, sealed on its own, names another directory, or a crash cut it
// short before its first write was whole (its run renamed nothing).
TEST(FindUndoTest, ADamagedNewestJournalStopsTheUndoOnlyWhereItsRunMayBe) {
  TempDir dir, other;
  const FileIdentity id = IdentityOf(dir.path());
  const std::string newest = PlanOn(dir.path(), id, "newest");
  const std::string elsewhere = PlanOn(other.path(), IdentityOf(other.path()), "elsewhere");
  std::string digit_changed = newest;
  const std::size_t identity = digit_changed.find("identity ") + 9;
  digit_changed[identity] = digit_changed[identity] == '1' ? '2' : '1';
  std::string slice_changed = newest, other_slice_changed = elsewhere;
  slice_changed[slice_changed.size() - 3] ^= 1;
  other_slice_changed[other_slice_changed.size() - 3] ^= 1;
  const struct {
    const char* name;
    std::string bytes;
    bool stops;
  } cases[] = {{"empty", "", false},
               {"cut to 40 bytes", newest.substr(0, 40), false},
               {"cut before the header's seal", newest.substr(0, newest.find("head ")), false},
               {"a digit of the identity changed", digit_changed, true},
               {"its slice changed", slice_changed, true},
               {"another directory's, its slice changed", other_slice_changed, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryJournalStore store;
    store.files["run-00000000000000000001.journal"] = PlanOn(dir.path(), id, "older");
    store.files["run-00000000000000000002.journal"] = c.bytes;
    UndoTarget target;
    if (c.stops) {
      EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kDamaged);
      EXPECT_EQ(target.run.name, "run-00000000000000000002.journal");
      // The newest run of all may be the damaged journal's.
      EXPECT_EQ(FindNewestUndo(PosixFileSystem(), store, target), JournalError::kDamaged);
    } else {
      ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
      EXPECT_EQ(target.run.record.options, "older");
    }
  }
}

// A run whose plan cannot be written leaves a mark: the next undo says so
// instead of taking back the run before it, and only once told goes past it.
TEST(FindUndoTest, ARunWithoutAJournalIsNotPassedUnseen) {
  TempDir dir;
  dir.AddFiles({"a_1"});
  MemoryJournalStore store;
  ASSERT_FALSE(RunIn(dir, store).unrecorded);
  dir.AddFiles({std::string(200, 'b') + "_2"});
  store.room = 400;  // the plan does not fit; the mark does
  const RunSummary run = RunIn(dir, store);
  EXPECT_EQ(run.unrecorded, std::errc::no_space_on_device);
  EXPECT_EQ(run.renamed, 1u);
  UndoTarget target;
  ASSERT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kUnrecorded);
  EXPECT_TRUE(target.run.record.unrecorded);
  EXPECT_EQ(target.run.record.directory_id, IdentityOf(dir.path()));
  EXPECT_EQ(FindNewestUndo(PosixFileSystem(), store, target), JournalError::kUnrecorded);
  ASSERT_FALSE(RecordUndo(store, target.run.name, true, 0, 0));
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  EXPECT_EQ(testing::PlanFiles(target.run.record.plan).at(0).old_name, "a_1");
}

}  // namespace
}  // namespace zav
