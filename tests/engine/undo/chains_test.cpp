// SPDX-License-Identifier: MIT
// New names held by files the same run renames away: chains taken from
// their free end, cycles through a temporary name, each run and undone, a
// kill at every step of a cycle, and the dry run beside the run on random
// permutations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/title_table.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::MemoryJournalStore;
using testing::RenameEvent;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;
using Tree = testing::TreeSnapshot;

using Titles = testing::TitleTable;

RenameOptions ByTitle() {
  RenameOptions options;
  options.FromTags = "%title%";
  return options;
}

RunSummary RunTitles(FileSystem& fs, const TempDir& dir, Titles& titles, ProgressObserver& observer,
                     JournalStore* store, RenameOptions options = ByTitle()) {
  DirectoryListing listing;
  return ConvertDirectory(fs, listing, options, dir.path(), observer, store, &titles);
}

// Takes back every run on `dir` until none is left.
void UndoAll(const TempDir& dir, JournalStore& store) {
  for (int undos = 0; undos < 10; ++undos) {
    UndoTarget target;
    const std::error_code found = FindUndo(PosixFileSystem(), store, dir.path(), target);
    if (found == JournalError::kNoRun) return;
    ASSERT_FALSE(found) << found.message();
    RenameRecorder recorder;
    const RunSummary summary = Undo(target, &store, recorder);
    ASSERT_FALSE(summary.error) << summary.error.message();
    EXPECT_EQ(summary.failed, 0u) << ::testing::PrintToString(recorder.Outcomes());
  }
  ADD_FAILURE() << "an undo that never ends";
}

TEST(ChainsTest, EveryPlanRenamesWhatCanMoveWithoutReplacingAndIsUndoneExactly) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::map<std::string, std::string> titles;  // old name -> new name
    std::vector<std::string> directories;
    std::vector<std::string> exclude;
    std::map<std::string, std::string> after;  // name -> contents (its old name)
    std::size_t renamed;
  } cases[] = {
      {"a shift up: each name held by the next file",
       {"t0", "t1", "t2", "t3"},
       {{"t0", "t1"}, {"t1", "t2"}, {"t2", "t3"}, {"t3", "t4"}},
       {},
       {},
       {{"t1", "t0"}, {"t2", "t1"}, {"t3", "t2"}, {"t4", "t3"}},
       4},
      {"a shift down: each name freed by the file before",
       {"t1", "t2", "t3"},
       {{"t1", "t0"}, {"t2", "t1"}, {"t3", "t2"}},
       {},
       {},
       {{"t0", "t1"}, {"t1", "t2"}, {"t2", "t3"}},
       3},
      {"a swap", {"a", "b"}, {{"a", "b"}, {"b", "a"}}, {}, {}, {{"a", "b"}, {"b", "a"}}, 2},
      {"a cycle of three",
       {"a", "b", "c"},
       {{"a", "b"}, {"b", "c"}, {"c", "a"}},
       {},
       {},
       {{"a", "c"}, {"b", "a"}, {"c", "b"}},
       3},
      {"a chain into a cycle: the cycle moves, the name it takes is refused to the other",
       {"a", "b", "t"},
       {{"a", "b"}, {"b", "a"}, {"t", "a"}},
       {},
       {},
       {{"a", "b"}, {"b", "a"}, {"t", "t"}},
       2},
      {"a chain blocked by a directory: every file of it keeps its name",
       {"a", "b"},
       {{"a", "b"}, {"b", "c"}},
       {"c"},
       {},
       {{"a", "a"}, {"b", "b"}},
       0},
      {"a chain through a file the filters leave out",
       {"a", "b", "c"},
       {{"a", "b"}, {"b", "c"}, {"c", "d"}},
       {},
       {"b"},
       {{"a", "a"}, {"b", "b"}, {"d", "c"}},
       1},
      {"two files for one name held by a third: the first gets it",
       {"a", "b", "c"},
       {{"a", "c"}, {"b", "c"}, {"c", "d"}},
       {},
       {},
       {{"b", "b"}, {"c", "a"}, {"d", "c"}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.AddFiles(c.files);
    for (const auto& sub : c.directories) dir.AddDirectory(sub);
    const Tree before = Snapshot(dir.path());
    Titles titles;
    titles.titles = c.titles;
    RenameOptions options = ByTitle();
    options.Exclude = c.exclude;
    // The dry run foretells the run.
    RenameRecorder foretold, done;
    RunTitles(DryRunFileSystem(), dir, titles, foretold, nullptr, options);
    EXPECT_EQ(Snapshot(dir.path()), before);
    MemoryJournalStore store;
    const RunSummary run = RunTitles(PosixFileSystem(), dir, titles, done, &store, options);
    EXPECT_EQ(foretold.Outcomes(), done.Outcomes());
    EXPECT_EQ(run.renamed, c.renamed);
    EXPECT_TRUE(done.counters_agree);
    Tree expected;
    for (const auto& [name, contents] : c.after) expected[name] = contents;
    for (const auto& sub : c.directories) expected[sub] = "<dir>";
    EXPECT_EQ(Snapshot(dir.path()), expected) << ::testing::PrintToString(done.Outcomes());
    // Taken back file by file, each counted once and told of from its new
    // name to its old one, a cycle's first file stepping aside again.
    if (c.renamed == 0) {
      UndoAll(dir, store);  // nothing to take back
      EXPECT_EQ(Snapshot(dir.path()), before);
      continue;
    }
    UndoTarget target;
    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
    RenameRecorder undone;
    const RunSummary undo = Undo(target, &store, undone);
    EXPECT_EQ(undo.renamed, c.renamed);
    EXPECT_EQ(undone.renamed, c.renamed);
    EXPECT_TRUE(undone.counters_agree);
    // Each file counted once: as many files done as given back, left, or
    // found under its old name already.
    EXPECT_EQ(undone.processed, undo.renamed + undo.failed + undone.Lines("kept").size());
    EXPECT_EQ(undone.Lines("file").size(), undone.processed);
    EXPECT_EQ(undone.Lines("aside").size(), done.Lines("aside").size());
    std::vector<std::string> back;
    for (const RenameEvent& event : done.events)
      if (!event.reason) back.push_back(event.new_name + " > " + event.old_name);
    std::vector<std::string> undone_lines = undone.Done();
    std::sort(back.begin(), back.end());
    std::sort(undone_lines.begin(), undone_lines.end());
    EXPECT_EQ(undone_lines, back);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// A cycle's first file steps aside to a name of its own, said to the
// observer; a rename of the cycle that fails leaves every file under its
// old name or its new one, never the temporary one.
TEST(ChainsTest, ACycleGoesThroughATemporaryNameAndAFailureInItLosesNothing) {
  TempDir dir;
  dir.AddFiles({"a", "b", "c"});
  Titles titles;
  titles.titles = {{"a", "b"}, {"b", "c"}, {"c", "a"}};
  RenameRecorder recorder;
  RunTitles(PosixFileSystem(), dir, titles, recorder, nullptr);
  const auto aside = recorder.Lines("aside");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].substr(0, std::string("aside 0 a > zavfiles-unfinished-").size()),
            "aside 0 a > zavfiles-unfinished-");

  for (const char* failing : {"b", "c"}) {
    SCOPED_TRACE(std::string("the rename of ") + failing + " fails");
    TempDir again;
    again.AddFiles({"a", "b", "c"});
    testing::FaultyFileSystem fs;
    fs.rename_errors[failing] = std::make_error_code(std::errc::permission_denied);
    RenameRecorder failed;
    RunTitles(fs, again, titles, failed, nullptr);
    const Tree after = Snapshot(again.path());
    std::multiset<std::string> contents;
    for (const auto& [name, what] : after) {
      EXPECT_EQ(name.find("zavfiles-"), std::string::npos) << name << " left under it";
      contents.insert(what);
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(failed.counters_agree);
  }
}

// The kernel's calls of a run in a child, killed at the `kill_at`-th rename
// of a file, before it is made (or, `after`, once it is).
class KillingCalls final : public SystemCalls {
 public:
  KillingCalls(int kill_at, bool after) : kill_at_(kill_at), after_(after) {}
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to,
               unsigned flags) override {
    const bool last = ++renames_ == kill_at_;
    if (last && !after_) ::raise(SIGKILL);
    const int result = SystemCalls::RenameAt(from_dir, from, to_dir, to, flags);
    if (last) ::raise(SIGKILL);
    return result;
  }

 private:
  const int kill_at_;
  const bool after_;
  int renames_ = 0;
};

TEST(ChainsTest, AKillAtEveryStepOfACycleIsUndoneExactly) {
  // a > b > c > a, then a chain d > e > f: a aside, c, b, a back, then f, e, d.
  const std::map<std::string, std::string> names = {{"a", "b"}, {"b", "c"}, {"c", "a"},
                                                    {"d", "e"}, {"e", "f"}, {"f", "g"}};
  for (int step = 1; step <= 7; ++step) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " rename " +
                   std::to_string(step));
      TempDir dir, state;
      dir.AddFiles({"a", "b", "c", "d", "e", "f"});
      const Tree before = Snapshot(dir.path());
      const pid_t child = ::fork();
      if (child == 0) {
        KillingCalls calls(step, after);
        const auto fs = MakePosixFileSystem(calls);
        const auto store = MakePosixJournalStore(state.path());
        Titles titles;
        titles.titles = names;
        ProgressObserver quiet;
        RunTitles(*fs, dir, titles, quiet, store.get());
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before its kill";
      const auto store = MakePosixJournalStore(state.path());
      UndoAll(dir, *store);
      EXPECT_EQ(Snapshot(dir.path()), before);
    }
  }
}

// A shift of thousands of numbered files and a random permutation of as
// many, journalled and so planned a stretch ahead on a second thread: every
// file takes its new name, and the undo gives the tree back.
// Also on a directory where every question is slow, as on a share: which
// file each name holds is then asked ahead of the planner by threads of
// their own, and still once a file, of the file the name held before the run.
TEST(ChainsTest, AShiftAndAPermutationOfThousandsAreRenamedAndUndone) {
  std::mt19937 rng(7);
  const struct {
    const char* name;
    bool shift;
    std::chrono::microseconds identify_delay;
  } cases[] = {
      {"a shift", true, {}},
      {"a permutation", false, {}},
      {"a permutation where each question takes 300 us", false, std::chrono::microseconds(300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kFiles = 3000;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d Track", i);
      names.push_back(name);
    }
    std::vector<int> to(kFiles);
    std::iota(to.begin(), to.end(), c.shift ? 1 : 0);
    if (!c.shift) std::shuffle(to.begin(), to.end(), rng);
    Titles titles;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d Track", to[i]);
      titles.titles[names[i]] = name;
    }
    TempDir dir;
    dir.AddFiles(names);
    const Tree before = Snapshot(dir.path());
    MemoryJournalStore store;
    RenameRecorder done;
    testing::FaultyFileSystem fs;
    fs.identify_delay = c.identify_delay;
    const RunSummary run = RunTitles(fs, dir, titles, done, &store);
    std::size_t moving = 0;
    for (int i = 0; i < kFiles; ++i) moving += to[i] != i;
    EXPECT_EQ(run.renamed, moving);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.processed, std::size_t(kFiles));
    EXPECT_TRUE(done.counters_agree);
    const Tree after = Snapshot(dir.path());
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(after.at(titles.titles[names[i]]), names[i]);
    const std::map<std::string, int> identified = fs.Identified();
    for (int i = 0; i < kFiles; ++i) {
      if (to[i] == i) continue;
      const auto it = identified.find(names[i]);
      EXPECT_EQ(it == identified.end() ? 0 : it->second, 1) << names[i];
    }
    // The journal holds each file's identity: a wrong one and the undo
    // leaves that file where it is.
    UndoAll(dir, store);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// Random permutations of a directory's names, some files keeping theirs:
// the dry run foretells the run exactly, every file moves, none is lost,
// and the undo gives the tree back.
TEST(ChainsTest, TheDryRunForetellsRandomPermutations) {
  std::mt19937 rng(20270105);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int files = 2 + int(rng() % 40);
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) names.push_back("f" + std::to_string(i));
    std::vector<int> to(files);
    std::iota(to.begin(), to.end(), 0);
    std::shuffle(to.begin(), to.end(), rng);
    Titles titles;
    for (int i = 0; i < files; ++i)
      if (rng() % 8 != 0) titles.titles[names[i]] = names[to[i]];  // else: no title, refused
    TempDir dir;
    dir.AddFiles(names);
    const Tree before = Snapshot(dir.path());
    RenameRecorder foretold, done;
    RunTitles(DryRunFileSystem(), dir, titles, foretold, nullptr);
    MemoryJournalStore store;
    RunTitles(PosixFileSystem(), dir, titles, done, &store);
    ASSERT_EQ(foretold.Outcomes(), done.Outcomes());
    std::multiset<std::string> contents;
    for (const auto& [name, what] : Snapshot(dir.path())) contents.insert(what);
    EXPECT_EQ(contents, std::multiset<std::string>(names.begin(), names.end()));
    UndoAll(dir, store);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace zav
