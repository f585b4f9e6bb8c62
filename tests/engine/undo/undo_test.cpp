// SPDX-License-Identifier: MIT
// Undo on real directories: every file back under its old name, nothing
// replaced, whatever happened since the run.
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
#include "tests/support/undo_files.h"

namespace zav {
namespace {

using testing::IdentityOf;
using testing::JournalFile;
using testing::MemoryJournalStore;
using testing::PlanOf;
using testing::PlanVersion4;
using testing::RecordOf;
using testing::RenameRecorder;
using testing::RunJournalled;
using testing::Snapshot;
using testing::TempDir;
using testing::UndoRecordedRun;

std::uint64_t InodeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}

BirthTime BirthOf(const std::string& path) {
  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0 ||
      !(st.stx_mask & STATX_BTIME))
    return {};
  return {st.stx_btime.tv_sec, st.stx_btime.tv_nsec, true};
}

// A real directory, renamed by hand as a run would, then taken back.
class UndoTest : public ::testing::Test {
 protected:
  // Plans `renames` (old > new, in run order) over the files there now.
  RunRecord Plan(const std::vector<std::pair<std::string, std::string>>& renames) {
    std::vector<JournalFile> files;
    for (const auto& [from, to] : renames) files.push_back({from, to, InodeOf(dir / from)});
    return RecordOf(PlanOf(dir.path(), IdentityOf(dir.path()), files));
  }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from;
  }
  RunSummary UndoPlan(const RunRecord& record) {
    std::unique_ptr<Directory> directory;
    EXPECT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), directory));
    return UndoRecordedRun(*directory, record, recorder);
  }

  TempDir dir;
  RenameRecorder recorder;
  UndoTarget target_;
};

// Chains, a name freed and reused in the same run, a move into a
// subdirectory, and a run cut short: each comes back to the tree of before.
TEST_F(UndoTest, EveryFileRenamedGoesBackAndTheTreeIsAsBefore) {
  dir.AddFiles({"a", "b", "c", "d_e", "f", "g"});
  dir.AddDirectory("sub");
  const auto before = Snapshot(dir.path());
  // b > x, a > b, c > a: a chain through freed names; then a move below.
  const RunRecord record =
      Plan({{"b", "x"}, {"a", "b"}, {"c", "a"}, {"d_e", "sub/d e"}, {"f", "F"}, {"g", "h"}});
  Rename("b", "x");
  Rename("a", "b");
  Rename("c", "a");
  Rename("d_e", "sub/d e");
  Rename("f", "F");
  // The run was killed here: g was never renamed.
  const RunSummary summary = UndoPlan(record);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 5u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_TRUE(recorder.Failures().empty());
  EXPECT_EQ(recorder.Done(),
            (std::vector<std::string>{"F > f", "sub/d e > d_e", "a > c", "b > a", "x > b"}));
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(UndoTest, FilesChangedSinceTheRunAreLeftAndNothingIsReplaced) {
  dir.AddFiles({"gone", "again", "taken", "back", "ok", "swapped"});
  const RunRecord record = Plan({{"gone", "gone2"},
                                 {"again", "again2"},
                                 {"taken", "taken2"},
                                 {"back", "back2"},
                                 {"ok", "ok2"},
                                 {"swapped", "swapped2"}});
  for (const auto& f : testing::PlanFiles(record.plan)) Rename(f.old_name, f.new_name);
  ASSERT_EQ(::unlink((dir / "gone2").c_str()), 0);
  Rename("again2", "again3");
  dir.AddFile("taken");     // a new file took the old name
  Rename("back2", "back");  // put back by hand already
  Rename("swapped2", "elsewhere");
  dir.AddFile("swapped2");  // another file under the new name
  const RunSummary summary = UndoPlan(record);
  EXPECT_EQ(summary.renamed, 1u);
  EXPECT_EQ(summary.failed, 4u);
  const std::vector<std::string> left = {
      "swapped2 > swapped: " + make_error_code(JournalError::kFileChanged).message(),
      "taken2 > taken: " + make_error_code(JournalError::kOldNameTaken).message(),
      "again2 > again: " + make_error_code(JournalError::kFileMissing).message(),
      "gone2 > gone: " + make_error_code(JournalError::kFileMissing).message()};
  EXPECT_EQ(recorder.Failures(), left);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"again3", "back", "elsewhere", "ok", "swapped2",
                                                "taken", "taken2"}));
  EXPECT_EQ(dir.Read("taken"), "taken") << "both kept";
  EXPECT_EQ(dir.Read("taken2"), "taken");
}

// A file the rename paths could not finish with is found under the visible
// name they gave it, made from its old name (in the run) or its new name (in
// an undo), cut to 255 bytes, and holding the planned file; any other name,
// however alike, is left alone, and one of that shape made from a name of
// the run is reported: a kill may have left it holding a file of the run.
TEST_F(UndoTest, AFileLeftUnderAnUnfinishedNameIsTakenBack) {
  const std::string long_name = std::string(240, 'l');
  dir.AddFiles({"a", "b", "c", "d", "e", long_name});
  const auto before = Snapshot(dir.path());
  const RunRecord record =
      Plan({{"a", "A"}, {"b", "b2"}, {"c", "c2"}, {"d", "d2"}, {"e", "e2"}, {long_name, "short"}});
  const std::string fresh = "zavfiles-unfinished-00000000000000af-";
  Rename("a", fresh + "a");   // a run's change of case, cut short
  Rename("b", fresh + "b2");  // an undo's rename, cut short
  Rename(long_name, fresh + long_name.substr(fresh.size() + long_name.size() - 255));
  Rename("c", "zavfiles-unfinished-00000000000000aX-c");  // not a digit
  Rename("d", fresh + "other");                           // made from another name
  Rename("e", "e2");
  dir.AddFile(fresh + "e");  // the right shape, another file
  const RunSummary summary = UndoPlan(record);
  EXPECT_EQ(summary.renamed, 4u);
  EXPECT_EQ(recorder.Done(),
            (std::vector<std::string>{fresh + "lll" + std::string(215, 'l') + " > " + long_name,
                                      "e2 > e", fresh + "b2 > b", fresh + "a > a"}));
  const std::string missing = make_error_code(JournalError::kFileMissing).message();
  EXPECT_EQ(recorder.Failures(),
            (std::vector<std::string>{
                "d2 > d: " + missing, "c2 > c: " + missing,
                fresh + "e > e: " + make_error_code(JournalError::kLeftUnfinished).message()}));
  Rename("zavfiles-unfinished-00000000000000aX-c", "c");
  Rename(fresh + "other", "d");
  ASSERT_EQ(::unlink((dir / (fresh + "e")).c_str()), 0);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// Stands for a case-insensitive file system, where a no-replace rename to
// another spelling of the name meets the file's own name; with `kill_at`,
// kills the process between the two steps of that file's change of case.
class FoldingCalls final : public SystemCalls {
 public:
  std::string kill_at;
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to,
               unsigned flags) override {
    const std::string_view source = from;
    if (!kill_at.empty() && source.substr(0, 20) == "zavfiles-unfinished-" &&
        source.substr(source.size() - kill_at.size()) == kill_at)
      ::raise(SIGKILL);
    if (flags && source != to && EqualIgnoringAsciiCase(source, to)) {
      errno = EEXIST;
      return -1;
    }
    return SystemCalls::RenameAt(from_dir, from, to_dir, to, flags);
  }
};

TEST_F(UndoTest, ARunKilledInAChangeOfCaseIsUndoneExactly) {
  dir.AddFiles({"A.txt", "a_1", "B.mp3", "c_3"});
  dir.AddDirectory("sub");
  const auto before = Snapshot(dir.path());
  TempDir state;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.LowerCase = true;
  EXPECT_EXIT(
      {
        FoldingCalls calls;
        calls.kill_at = "-B.mp3";
        const auto fs = MakePosixFileSystem(calls);
        const auto store = MakePosixJournalStore(state / "zavfiles");
        DirectoryListing listing;
        ProgressObserver quiet;
        ConvertDirectory(*fs, listing, options, dir.path(), quiet, store.get());
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const auto names = dir.Names();
  EXPECT_TRUE(names.count("a.txt") && names.count("a 1")) << "renamed before the kill";
  EXPECT_FALSE(names.count("B.mp3") || names.count("b.mp3")) << "between the two steps";

  // Taken back on the same case-insensitive file system.
  FoldingCalls calls;
  const auto fs = MakePosixFileSystem(calls);
  const auto store = MakePosixJournalStore(state / "zavfiles");
  UndoTarget target;
  ASSERT_FALSE(FindUndo(*fs, *store, dir.path(), target));
  const RunSummary summary = Undo(target, store.get(), recorder);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 3u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(UndoTest, ADryRunShowsTheUndoAndChangesNothing) {
  dir.AddFiles({"a", "c"});
  const RunRecord record = Plan({{"a", "b"}, {"c", "a"}});
  Rename("a", "b");
  Rename("c", "a");
  const auto after_run = Snapshot(dir.path());
  std::unique_ptr<Directory> preview;
  ASSERT_FALSE(DryRunFileSystem().OpenDirectory(dir.path(), preview));
  const RunSummary summary = UndoRecordedRun(*preview, record, recorder);
  EXPECT_EQ(summary.renamed, 2u) << "a freed by the first step is free for the second";
  EXPECT_EQ(recorder.Done(), (std::vector<std::string>{"a > c", "b > a"}));
  EXPECT_EQ(Snapshot(dir.path()), after_run);
}

// A plan names files only: a directory or a FIFO under a planned name, even
// with the planned inode (a forged plan), keeps its name.
TEST_F(UndoTest, WhatIsNotAFileNowIsLeft) {
  dir.AddDirectory("sub");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const RunRecord record = RecordOf(PlanOf(
      dir.path(), IdentityOf(dir.path()),
      {{"was sub", "sub", InodeOf(dir / "sub")}, {"was pipe", "pipe", InodeOf(dir / "pipe")}}));
  const RunSummary summary = UndoPlan(record);
  EXPECT_EQ(summary.renamed, 0u);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"pipe", "sub"}));
  EXPECT_EQ(recorder.Failures().at(0),
            "pipe > was pipe: " + make_error_code(JournalError::kNotAFile).message());
}

TEST_F(UndoTest, AnotherDirectoryInTheRecordedPlaceIsRefused) {
  dir.AddFiles({"a"});
  RunRecord record = Plan({{"a", "b"}});
  Rename("a", "b");
  record.directory_id.inode += 1;
  EXPECT_EQ(UndoPlan(record).error, JournalError::kDirectoryChanged);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"b"});
}

// The whole path a front end takes: a run journalled in a store, found by
// its directory, taken back, then marked undone so a second undo finds none.
TEST_F(UndoTest, ARunIsUndoneOnceThroughItsJournal) {
  dir.AddFiles({"song_1.mp3", "song_2.mp3", "Song_3.mp3", "same.mp3"});
  const auto before = Snapshot(dir.path());
  MemoryJournalStore store;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.Insert = true;
  const RunSummary run = RunJournalled(PosixFileSystem(), dir.path(), options, store);
  ASSERT_EQ(run.renamed, 4u);
  EXPECT_FALSE(run.unrecorded);

  UndoTarget target;
  UndoTarget preview;
  ASSERT_FALSE(FindUndo(DryRunFileSystem(), store, dir.path() + "/", preview));
  EXPECT_EQ(Undo(preview, nullptr, recorder).renamed, 4u);
  EXPECT_NE(Snapshot(dir.path()), before) << "a dry run renames nothing";
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path() + "/", target))
      << "a dry run records nothing";
  EXPECT_EQ(target.run.record.plan.Count(), 4u);
  const RunSummary summary = Undo(target, &store, recorder);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 4u);
  EXPECT_EQ(Snapshot(dir.path()), before);
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kNoRun);
  EXPECT_EQ(FindNewestUndo(PosixFileSystem(), store, target), JournalError::kNoRun);
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, "", target), std::errc::no_such_file_or_directory)
      << "no directory is not the newest run anywhere";
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir / "missing", target),
            std::errc::no_such_file_or_directory);
}

// An undo cut short, by a stop or by a rename failing in the middle, keeps
// what it gave back and says so in the journal; the next undo takes the same
// run and finishes it, replacing nothing.
TEST_F(UndoTest, AnUndoCutShortIsFinishedByTheNext) {
  const struct {
    const char* name;
    std::size_t stop_after;  // files
    const char* failing;     // a rename of this new name fails once
    std::size_t given_back, left;
  } cases[] = {{"stopped", 2, nullptr, 2, 3}, {"a rename failed", SIZE_MAX, "c 3", 4, 1}};
  // Each case ends on the tree it starts from.
  dir.AddFiles({"a_1", "b_2", "c_3", "d_4", "e_5"});
  const auto before = Snapshot(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryJournalStore store;
    RenameOptions options;
    options.UnderscoresToSpaces = true;
    ASSERT_EQ(RunJournalled(PosixFileSystem(), dir.path(), options, store).renamed, 5u);

    testing::FaultyFileSystem fs;
    if (c.failing) fs.rename_errors[c.failing] = std::make_error_code(std::errc::io_error);
    UndoTarget target;
    ASSERT_FALSE(FindUndo(fs, store, dir.path(), target));
    RenameRecorder stop;
    stop.stop_after = c.stop_after;
    const RunSummary first = Undo(target, &store, stop);
    EXPECT_EQ(first.renamed, c.given_back);
    EXPECT_EQ(first.stopped, c.stop_after != SIZE_MAX);
    EXPECT_FALSE(first.unrecorded);
    RunRecord record;
    ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
    EXPECT_FALSE(record.undone);
    EXPECT_TRUE(record.partly_undone);
    EXPECT_EQ(record.given_back, c.given_back);
    EXPECT_EQ(record.left, c.left);
    EXPECT_EQ(dir.Names().size(), 5u);

    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target)) << "the same run again";
    const RunSummary second = Undo(target, &store, recorder);
    EXPECT_EQ(second.renamed, c.left);
    EXPECT_EQ(second.failed, 0u);
    EXPECT_EQ(Snapshot(dir.path()), before);
    ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
    EXPECT_TRUE(record.undone);
  }
}

// What the journal holds when the first rename happens, and what a run does
// when it cannot have one.
// A name longer than the file system takes is known without a system call:
// never planned, never tried, and recorded as its place and code alone.
TEST_F(UndoTest, ANameTooLongIsNeitherPlannedNorTried) {
  dir.AddFiles({"c_1", "long"});
  RenameOptions options;
  options.UnderscoresToSpaces = options.Substitute = true;
  options.FindText = "long";
  options.ReplaceText = std::string(300, 'x');
  MemoryJournalStore store;
  testing::FaultyFileSystem fs;
  DirectoryListing listing;
  ProgressObserver quiet;
  const RunSummary run = ConvertDirectory(fs, listing, options, dir.path(), quiet, &store);
  EXPECT_EQ(fs.renames, std::vector<std::string>{"c_1"});
  EXPECT_EQ(run.failed, 1u);
  ASSERT_EQ(store.files.size(), 1u);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
  ASSERT_EQ(record.plan.Count(), 1u);
  EXPECT_EQ(testing::PlanFiles(record.plan).at(0).old_name, "c_1");
  EXPECT_EQ(record.failures,
            (std::vector<JournalFailure>{{1, std::make_error_code(std::errc::filename_too_long)}}));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"c 1", "long"}));
}

TEST_F(UndoTest, EachFileIsPlannedBeforeItsRename) {
  dir.AddFiles({"a_1", "b_2", "c_3", "d"});
  dir.AddFile("b 2");  // a collision: that rename fails
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  MemoryJournalStore store;
  testing::FaultyFileSystem fs;
  std::size_t planned_at_first_rename = 0;
  fs.before_rename = [&](const char*, const char*) {
    if (fs.renames.empty() && store.files.size() == 1) {
      RunRecord record;
      EXPECT_FALSE(DecodeJournal(store.files.begin()->second, record));
      planned_at_first_rename = record.plan.Count();
    }
  };
  DirectoryListing listing;
  ProgressObserver quiet;
  const RunSummary run = ConvertDirectory(fs, listing, options, dir.path(), quiet, &store);
  EXPECT_EQ(planned_at_first_rename, 3u) << "a small run is one slice";
  ASSERT_EQ(store.files.size(), 1u);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
  EXPECT_EQ(record.directory, dir.path());
  EXPECT_EQ(record.directory_id, IdentityOf(dir.path()));
  EXPECT_EQ(record.options, "--underscores-to-spaces");
  EXPECT_EQ(testing::PlanFiles(record.plan).at(1),
            (JournalFile{"b_2", "b 2", InodeOf(dir / "b_2"), BirthOf(dir / "b_2")}));
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(record.renamed, 2u);
  ASSERT_EQ(record.failures.size(), 1u);
  EXPECT_EQ(record.failures[0], (JournalFailure{2, std::make_error_code(std::errc::file_exists)}))
      << "b_2, by its place in the run";
  EXPECT_EQ(run.failed, 1u);

  // Nothing to rename: nothing recorded.
  ConvertDirectory(fs, listing, RenameOptions(), dir.path(), quiet, &store);
  EXPECT_EQ(store.files.size(), 1u);

  // No journal can be written: the run still happens, and says so.
  dir.AddFile("e_5");
  store.create_error = std::make_error_code(std::errc::read_only_file_system);
  DirectoryListing again;
  const RunSummary unrecorded = ConvertDirectory(fs, again, options, dir.path(), quiet, &store);
  EXPECT_EQ(unrecorded.unrecorded, std::errc::read_only_file_system);
  EXPECT_EQ(unrecorded.renamed, 1u);
  EXPECT_TRUE(dir.Names().count("e 5"));
}

// A large run writes its plan slice after slice, each whole on disk before
// the first rename it covers, so that a run cut short anywhere is undone.
TEST_F(UndoTest, ALargePlanIsWrittenSliceBySliceAheadOfTheRenames) {
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) names.push_back("t_" + std::to_string(i));
  dir.AddFiles(names);
  const auto before = Snapshot(dir.path());
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  MemoryJournalStore store;
  testing::FaultyFileSystem fs;
  std::size_t unplanned = 0, slices = 0;
  fs.before_rename = [&](const char* from, const char*) {
    RunRecord record;
    EXPECT_FALSE(DecodeJournal(store.files.begin()->second, record));
    slices = record.plan.Slices();
    const auto planned = testing::PlanFiles(record.plan);
    unplanned += std::none_of(planned.begin(), planned.end(),
                              [&](const JournalFile& f) { return f.old_name == from; });
  };
  ASSERT_EQ(RunJournalled(fs, dir.path(), options, store).renamed, 700u);
  EXPECT_EQ(unplanned, 0u);
  EXPECT_GT(slices, 2u);
  // On the real file system the next slices are planned on another thread.
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target_));
  ASSERT_EQ(Undo(target_, &store, recorder).renamed, 700u);
  EXPECT_EQ(Snapshot(dir.path()), before);
  store.files.clear();
  ASSERT_EQ(RunJournalled(PosixFileSystem(), dir.path(), options, store).renamed, 700u);
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target_));
  EXPECT_EQ(target_.run.record.plan.Count(), 700u);
  EXPECT_GT(target_.run.record.plan.Slices(), 2u);
  ASSERT_EQ(Undo(target_, &store, recorder).renamed, 700u);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// An undo of a version 4 journal that makes other new names than the run
// gave (an option whose meaning changed since) gives none of those files
// back, and leaves the run to be undone later.
TEST_F(UndoTest, NamesThatCannotBeMadeAgainAreNotTakenBack) {
  dir.AddFiles({"a_1", "b_2"});
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.Insert = true;
  const RunRecord planned = Plan({{"a_1", "0 a 1"}, {"b_2", "1 b 2"}});
  Rename("a_1", "0 a 1");
  Rename("b_2", "1 b 2");
  const auto after_run = Snapshot(dir.path());
  // The options as another version would make them: numbers from 5.
  RenameOptions other = options;
  other.NumberStart = 5;
  MemoryJournalStore store;
  store.files["run-00000000000000000001.journal"] =
      PlanVersion4(dir.path(), IdentityOf(dir.path()), testing::PlanFiles(planned.plan), &other);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  const RunSummary summary = Undo(target, &store, recorder);
  EXPECT_EQ(summary.renamed, 0u);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(recorder.Failures().at(0),
            "6 b 2 > b_2: " + make_error_code(JournalError::kDamaged).message());
  EXPECT_EQ(Snapshot(dir.path()), after_run);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
  EXPECT_TRUE(record.partly_undone);
}

// When a later slice of the plan cannot be written, its files and every one
// after keep their names, each reported, and what was renamed is undone.
TEST_F(UndoTest, AFileThePlanCouldNotTakeKeepsItsName) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("t_" + std::to_string(1000 + i));
  dir.AddFiles(names);
  const auto before = Snapshot(dir.path());
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  // The next slices planned on another thread, and each planned just before its renames.
  testing::FaultyFileSystem one_thread;
  for (FileSystem* fs : {&PosixFileSystem(), static_cast<FileSystem*>(&one_thread)}) {
    MemoryJournalStore store;
    store.durable_error = std::make_error_code(std::errc::no_space_on_device);
    store.durable_appends = 1;
    DirectoryListing listing;
    RenameRecorder run;
    const RunSummary summary = ConvertDirectory(*fs, listing, options, dir.path(), run, &store);
    // The first slice goes with the journal's creation, the second is added.
    EXPECT_EQ(summary.renamed, 128u + 256u);
    EXPECT_EQ(summary.failed, 400u - 384u);
    EXPECT_FALSE(summary.unrecorded) << "what was renamed can be undone";
    EXPECT_EQ(run.Failures().at(0),
              "t_1384 > t 1384: " + make_error_code(JournalError::kNotRecorded).message());
    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target_));
    EXPECT_FALSE(target_.run.record.closed) << "nothing is written after a slice that failed";
    ASSERT_EQ(Undo(target_, &store, recorder).renamed, 384u);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace zav
