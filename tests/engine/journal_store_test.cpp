// SPDX-License-Identifier: MIT
// The journals' folder trusts nothing it did not make, and no run silently
// becomes impossible to undo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/run_journal.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::JournalFile;
using testing::MemoryJournalStore;
using testing::TempDir;

constexpr uid_t kAnotherUser = 65534;

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::string PlanOn(const std::string& directory, FileIdentity id, const std::string& options) {
  return testing::PlanOf(directory, id, {{"a_1", "a 1", 7}}, options);
}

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

// Within the user's own folder, a journal swapped for a link during its run,
// or planted as one, is never written or read through.
TEST(JournalFolderTest, AJournalIsNeverWrittenThroughALink) {
  TempDir root, victim;
  const std::string notes = "the victim's notes\n";
  victim.AddFile("notes.txt", &notes);
  const auto store = MakePosixJournalStore(root / "zavfiles");
  RunJournal journal(*store);
  ASSERT_FALSE(journal.Begin(PlanOn("/d", {1, 2}, ""), 1, "/d", {1, 2}));
  std::vector<std::string> names;
  ASSERT_FALSE(store->List(names));
  ASSERT_EQ(names.size(), 1u);
  const std::string path = root / ("zavfiles/" + names[0]);
  ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
  ASSERT_EQ(::symlink((victim / "notes.txt").c_str(), path.c_str()), 0);
  (void)journal.Finish(1, false);
  EXPECT_EQ(victim.Read("notes.txt"), notes);

  // Another run's undo record, and any read, meets the link and stops.
  EXPECT_EQ(store->Append(names[0], EncodeUndone(0)), OwnFolderError::kNotAFile);
  std::string bytes;
  EXPECT_EQ(store->Read(names[0], bytes), OwnFolderError::kNotAFile);
  EXPECT_EQ(victim.Read("notes.txt"), notes);
}

// Rotation removes only names of the shape runs give their journals, never
// the journal of a run still going, nor the newest of a directory not undone.
TEST(JournalRotationTest, OnlyOldJournalsOfOurOwnAreDropped) {
  TempDir root;
  const std::string folder = root / "zavfiles";
  const auto long_run_store = MakePosixJournalStore(folder);
  const auto quick_store = MakePosixJournalStore(folder);  // as another process would
  ASSERT_FALSE(quick_store->Create("0-victim.journal", "not ours"));
  quick_store->Release("0-victim.journal");
  ASSERT_FALSE(quick_store->Create("1.journal", "not ours"));
  quick_store->Release("1.journal");
  auto run = [&](JournalStore& store, FileIdentity id, bool undone) {
    RunJournal journal(store);
    EXPECT_FALSE(journal.Begin(PlanOn("/d", id, std::to_string(id.inode)), 1, "/d", id));
    EXPECT_FALSE(journal.Finish(1, false));
    if (undone) {
      std::vector<std::string> names;
      EXPECT_FALSE(ListJournals(store, names));
      EXPECT_FALSE(RecordUndo(store, names.at(0), true, 1, 0));
    }
  };
  run(*quick_store, {1, 100}, false);  // the last run on a directory, not undone
  run(*quick_store, {1, 101}, true);   // undone: may go
  // A long run goes on while 55 quick runs are made elsewhere, then one more
  // on its own directory: its journal is no longer that directory's newest.
  RunJournal long_run(*long_run_store);
  ASSERT_FALSE(long_run.Begin(PlanOn("/d", {1, 200}, "long"), 1, "/d", {1, 200}));
  for (int i = 0; i < 55; ++i) run(*quick_store, {1, 300}, false);
  run(*quick_store, {1, 200}, false);
  ASSERT_FALSE(long_run.Finish(1, false));

  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(*quick_store, runs));
  std::vector<std::string> kept;
  for (const KeptRun& r : runs) kept.push_back(r.error ? r.name : r.record.options);
  auto holds = [&](const std::string& what) {
    return std::find(kept.begin(), kept.end(), what) != kept.end();
  };
  EXPECT_TRUE(holds("long")) << "its run went on";
  EXPECT_TRUE(holds("100")) << "the newest of its directory";
  EXPECT_FALSE(holds("101")) << "undone";
  EXPECT_TRUE(holds("0-victim.journal") && holds("1.journal")) << "not of our shape";
  EXPECT_LE(runs.size(), 50u + 4u);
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

TEST(JournalOrderTest, TheSequenceGrowsEvenWhenItsCounterIsLost) {
  TempDir root;
  const auto store = MakePosixJournalStore(root / "zavfiles");
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    if (i == 2) {
      ASSERT_EQ(::unlink((root / "zavfiles/sequence").c_str()), 0);
    }
    RunJournal journal(*store);
    ASSERT_FALSE(journal.Begin(PlanOn("/d", {1, 2}, std::to_string(i)), 1, "/d", {1, 2}));
    ASSERT_FALSE(journal.Finish(1, false));
  }
  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(*store, runs));
  ASSERT_EQ(runs.size(), 3u);
  for (const KeptRun& r : runs) order.push_back(r.record.options);
  EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "0"}));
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

// A journal held by a run (in another process, as another store) cannot be
// taken by an undo, nor one an undo holds by a second undo; each says who
// holds it, and it is free once they let it go.
TEST(JournalStoreTest, AnUndoTakesAJournalAloneAndNeverOneARunHolds) {
  TempDir root;
  const auto run = MakePosixJournalStore(root / "zavfiles");
  const auto undo = MakePosixJournalStore(root / "zavfiles");
  const auto other_undo = MakePosixJournalStore(root / "zavfiles");
  const std::string name = "run-00000000000000000001.journal";
  ASSERT_FALSE(run->Create(name, PlanOn("/d", {1, 2}, "")));
  EXPECT_EQ(undo->InUse(name), std::errc::device_or_resource_busy);
  EXPECT_EQ(undo->Claim(name), std::errc::device_or_resource_busy);
  run->Release(name);
  EXPECT_FALSE(undo->InUse(name));
  ASSERT_FALSE(undo->Claim(name));
  EXPECT_EQ(other_undo->Claim(name), std::errc::operation_in_progress);
  EXPECT_EQ(other_undo->InUse(name), std::errc::operation_in_progress);
  EXPECT_EQ(run->Remove(name), std::errc::device_or_resource_busy) << "rotation leaves it";
  ASSERT_FALSE(undo->Truncate(name, 10));
  ASSERT_FALSE(undo->Append(name, "!"));
  undo->Release(name);
  std::string bytes;
  ASSERT_FALSE(other_undo->Read(name, bytes));
  EXPECT_EQ(bytes, PlanOn("/d", {1, 2}, "").substr(0, 10) + "!");
  EXPECT_FALSE(other_undo->Claim(name));
}

// A journal is under its name only once it is whole on disk: nothing of a
// journal being made, and nothing it is made through, is ever listed.
TEST(JournalStoreTest, AJournalIsSeenOnlyWhole) {
  TempDir root;
  const auto store = MakePosixJournalStore(root / "zavfiles");
  const std::string plan = PlanOn("/d", {1, 2}, "");
  ASSERT_FALSE(store->Create("run-00000000000000000001.journal", plan));
  EXPECT_EQ(store->Create("run-00000000000000000001.journal", "other"), std::errc::file_exists)
      << "never replaced";
  std::string bytes;
  ASSERT_FALSE(store->Read("run-00000000000000000001.journal", bytes));
  EXPECT_EQ(bytes, plan);
  EXPECT_EQ(root.Names("zavfiles"), (std::set<std::string>{"run-00000000000000000001.journal"}));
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

// A run on the journals' own folder is refused however its path is spelled.
TEST(RunJournalTest, ARunOnTheJournalFolderIsRefusedByIdentity) {
  TempDir root;
  const auto store = MakePosixJournalStore(root.path() + "//state/zavfiles/");
  std::uint64_t unused;
  ASSERT_FALSE(store->NextSequence(1, unused));  // makes the folder
  TempDir& folder_parent = root;
  folder_parent.AddFiles({"state/zavfiles/a_1"});
  DirectoryListing listing;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  ProgressObserver quiet;
  const RunSummary run = ConvertDirectory(PosixFileSystem(), listing, options,
                                          root / "state/zavfiles", quiet, store.get());
  EXPECT_EQ(run.unrecorded, JournalError::kInsideJournalFolder);
  std::vector<std::string> names;
  ASSERT_FALSE(store->List(names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace zav
