// SPDX-License-Identifier: MIT
// The journals' folder trusts nothing it did not make, and its journals are
// kept in order and read only whole.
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

using testing::TempDir;

std::string PlanOn(const std::string& directory, FileIdentity id, const std::string& options) {
  return testing::PlanOf(directory, id, {{"a_1", "a 1", 7}}, options);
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

}  // namespace
}  // namespace zav
