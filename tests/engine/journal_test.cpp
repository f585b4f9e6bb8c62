// SPDX-License-Identifier: MIT
// The run journal: its bytes, its damage, its store, and undo on real
// directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::MemoryJournalStore;
using testing::TempDir;

std::uint64_t InodeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// Remembers every rename the undo reported, done or failed.
struct UndoRecorder final : ProgressObserver {
  std::vector<std::string> done;
  std::vector<std::string> left;
  void Renamed(std::size_t, std::string_view from, std::string_view to) override {
    done.push_back(std::string(from) + ">" + std::string(to));
  }
  void RenameFailed(std::size_t, std::string_view from, std::string_view to,
                    std::error_code reason) override {
    left.push_back(std::string(from) + ">" + std::string(to) + ": " + reason.message());
  }
};

std::string SamplePlan() {
  PlanWriter plan("/home/u/Music", {64769, 1234}, 1765800000, "--underscores-to-spaces");
  plan.Add(11, "a_b.mp3", "a b.mp3");
  plan.Add(12, "line\nbreak 3:x", "sub/new\xff name");
  return plan.Finish();
}

TEST(JournalFormatTest, PlanClosingAndUndoneReadBackExactly) {
  const std::vector<JournalFailure> failures = {{"c", "d", "File exists"}};
  const std::string bytes = SamplePlan() + EncodeClosing(1, 1, true, failures) + EncodeUndone(7);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(bytes, record));
  EXPECT_EQ(record.directory, "/home/u/Music");
  EXPECT_EQ(record.directory_id, (FileIdentity{64769, 1234}));
  EXPECT_EQ(record.time, 1765800000);
  EXPECT_EQ(record.options, "--underscores-to-spaces");
  const std::vector<JournalFile> files = {{"a_b.mp3", "a b.mp3", 11},
                                          {"line\nbreak 3:x", "sub/new\xff name", 12}};
  EXPECT_EQ(record.files, files);
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(record.renamed, 1u);
  EXPECT_EQ(record.failed, 1u);
  EXPECT_TRUE(record.interrupted);
  EXPECT_EQ(record.failures, failures);
  EXPECT_TRUE(record.undone);
  EXPECT_FALSE(record.tail_damaged);
}

// Cut anywhere or with any byte changed, the plan is refused as a whole; a
// record after it that is cut or changed is only left out.
TEST(JournalFormatTest, ADamagedPlanIsRefusedAndADamagedTailIsLeftOut) {
  const std::string plan = SamplePlan();
  const std::string closing = EncodeClosing(2, 0, false, {});
  const std::string whole = plan + closing;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    RunRecord record;
    const std::error_code error = DecodeJournal(whole.substr(0, cut), record);
    if (cut < plan.size()) {
      EXPECT_EQ(error, JournalError::kDamaged);
    } else {
      EXPECT_FALSE(error);
      EXPECT_FALSE(record.closed);
      EXPECT_EQ(record.tail_damaged, cut > plan.size());
    }
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE("byte changed at " + std::to_string(at));
    std::string changed = whole;
    changed[at] = char(changed[at] ^ 0x01);
    RunRecord record;
    const std::error_code error = DecodeJournal(changed, record);
    if (at < plan.size()) {
      EXPECT_EQ(error, JournalError::kDamaged);
    } else {
      EXPECT_FALSE(error);
      EXPECT_FALSE(record.closed);
    }
  }
}

// Names a run could never have given, even under a good checksum.
TEST(JournalFormatTest, APlanWithNamesNoRunGivesIsDamaged) {
  const struct {
    const char* old_name;
    std::string new_name;
  } cases[] = {{"a", "../a"},        {"a", "/etc/x"},
               {"a", "sub/../../x"}, {"a", ""},
               {"a", "sub/"},        {"", "b"},
               {"..", "b"},          {"sub/a", "b"},
               {".", "b"},           {"a", std::string("b\0c", 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old_name) + " > " + c.new_name);
    PlanWriter plan("/d", {1, 2}, 0, "");
    plan.Add(5, "fine", "fine2");
    plan.Add(6, c.old_name, c.new_name);
    RunRecord record;
    EXPECT_EQ(DecodeJournal(plan.Finish(), record), JournalError::kDamaged);
  }
}

TEST(RunJournalTest, KeepsTheNewestRunsAndRecordsHowTheRunEnded) {
  MemoryJournalStore store;
  for (int i = 0; i < 5; ++i) store.files["0000000000000000000" + std::to_string(i) + "-0.journal"];
  RunJournal journal(store, 3);
  ASSERT_FALSE(journal.Begin(SamplePlan()));
  ASSERT_TRUE(journal.Active());
  EXPECT_EQ(store.files.size(), 3u);
  EXPECT_FALSE(store.files.count("00000000000000000001-0.journal")) << "oldest dropped";
  EXPECT_TRUE(store.files.count("00000000000000000004-0.journal"));
  journal.Failed("x", "y", std::make_error_code(std::errc::permission_denied));
  ASSERT_FALSE(journal.Finish(4, true));

  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(store, runs));
  ASSERT_EQ(runs.size(), 3u);
  ASSERT_FALSE(runs[0].error) << "the newest comes first";
  EXPECT_EQ(runs[0].record.renamed, 4u);
  EXPECT_EQ(runs[0].record.failed, 1u);
  EXPECT_TRUE(runs[0].record.interrupted);
  EXPECT_EQ(runs[0].record.failures.at(0).reason,
            std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(runs[1].error, JournalError::kDamaged);
}

TEST(RunJournalTest, APlanThatCannotBeWrittenLeavesTheRunWithoutJournal) {
  MemoryJournalStore store;
  store.create_error = std::make_error_code(std::errc::no_space_on_device);
  RunJournal journal(store);
  EXPECT_EQ(journal.Begin(SamplePlan()), std::errc::no_space_on_device);
  EXPECT_FALSE(journal.Active());
  EXPECT_EQ(journal.Finish(0, false), std::errc::no_space_on_device);
  EXPECT_TRUE(store.files.empty());

  MemoryJournalStore homeless;
  homeless.folder.clear();
  RunJournal nowhere(homeless);
  EXPECT_EQ(nowhere.Begin(SamplePlan()), JournalError::kNoJournalFolder);
}

TEST(FindRunToUndoTest, TakesTheNewestRunOfTheDirectoryNotUndone) {
  auto run = [](FileIdentity dir, bool undone, std::error_code error = {}) {
    KeptRun r;
    r.record.directory_id = dir;
    r.record.undone = undone;
    r.error = error;
    return r;
  };
  const FileIdentity d{1, 10}, other{1, 11};
  const KeptRun* found = nullptr;
  std::vector<KeptRun> runs = {run(other, false), run(d, true), run(d, false), run(d, false)};
  ASSERT_FALSE(FindRunToUndo(runs, d, found));
  EXPECT_EQ(found, &runs[2]);
  EXPECT_EQ(MostRecentRun(runs), &runs[0]);

  runs[1] = run(d, false, JournalError::kDamaged);
  EXPECT_EQ(FindRunToUndo(runs, d, found), JournalError::kDamaged) << "never past a damaged run";
  EXPECT_EQ(FindRunToUndo(runs, {2, 10}, found), JournalError::kNoRun);
}

// A real directory, renamed by hand as a run would, then taken back.
class UndoTest : public ::testing::Test {
 protected:
  // Plans `renames` (old > new, in run order) over the files there now.
  RunRecord Plan(const std::vector<std::pair<std::string, std::string>>& renames) {
    RunRecord record;
    record.directory = dir.path();
    record.directory_id = IdentityOf(dir.path());
    for (const auto& [from, to] : renames) record.files.push_back({from, to, InodeOf(dir / from)});
    return record;
  }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from;
  }
  UndoSummary Undo(const RunRecord& record, bool pretend = false) {
    std::unique_ptr<Directory> directory;
    EXPECT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), directory));
    return UndoRecordedRun(*directory, record, pretend, recorder);
  }
  std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> contents;
    for (const auto& name : dir.Names()) contents[name] = dir.Read(name);
    for (const auto& name : dir.Names("sub")) contents["sub/" + name] = dir.Read("sub/" + name);
    return contents;
  }

  TempDir dir;
  UndoRecorder recorder;
};

// Chains, a name freed and reused in the same run, a move into a
// subdirectory, and a run cut short: each comes back to the tree of before.
TEST_F(UndoTest, EveryFileRenamedGoesBackAndTheTreeIsAsBefore) {
  dir.AddFiles({"a", "b", "c", "d_e", "f", "g"});
  dir.AddDirectory("sub");
  const auto before = Contents();
  // b > x, a > b, c > a: a chain through freed names; then a move below.
  const RunRecord record =
      Plan({{"b", "x"}, {"a", "b"}, {"c", "a"}, {"d_e", "sub/d e"}, {"f", "F"}, {"g", "h"}});
  Rename("b", "x");
  Rename("a", "b");
  Rename("c", "a");
  Rename("d_e", "sub/d e");
  Rename("f", "F");
  // The run was killed here: g was never renamed.
  const UndoSummary summary = Undo(record);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.restored, 5u);
  EXPECT_EQ(summary.left, 0u);
  EXPECT_TRUE(recorder.left.empty());
  EXPECT_EQ(recorder.done, (std::vector<std::string>{"F>f", "sub/d e>d_e", "a>c", "b>a", "x>b"}));
  EXPECT_EQ(Contents(), before);
}

TEST_F(UndoTest, FilesChangedSinceTheRunAreLeftAndNothingIsReplaced) {
  dir.AddFiles({"gone", "again", "taken", "back", "ok", "swapped"});
  const RunRecord record = Plan({{"gone", "gone2"},
                                 {"again", "again2"},
                                 {"taken", "taken2"},
                                 {"back", "back2"},
                                 {"ok", "ok2"},
                                 {"swapped", "swapped2"}});
  for (const auto& f : record.files) Rename(f.old_name, f.new_name);
  ASSERT_EQ(::unlink((dir / "gone2").c_str()), 0);
  Rename("again2", "again3");
  dir.AddFile("taken");     // a new file took the old name
  Rename("back2", "back");  // put back by hand already
  Rename("swapped2", "elsewhere");
  dir.AddFile("swapped2");  // another file under the new name
  const UndoSummary summary = Undo(record);
  EXPECT_EQ(summary.restored, 1u);
  EXPECT_EQ(summary.left, 4u);
  const std::vector<std::string> left = {
      "swapped2>swapped: " + make_error_code(JournalError::kFileChanged).message(),
      "taken2>taken: " + make_error_code(JournalError::kOldNameTaken).message(),
      "again2>again: " + make_error_code(JournalError::kFileMissing).message(),
      "gone2>gone: " + make_error_code(JournalError::kFileMissing).message()};
  EXPECT_EQ(recorder.left, left);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"again3", "back", "elsewhere", "ok", "swapped2",
                                                "taken", "taken2"}));
  EXPECT_EQ(dir.Read("taken"), "taken") << "both kept";
  EXPECT_EQ(dir.Read("taken2"), "taken");
}

TEST_F(UndoTest, ADryRunShowsTheUndoAndChangesNothing) {
  dir.AddFiles({"a", "c"});
  const RunRecord record = Plan({{"a", "b"}, {"c", "a"}});
  Rename("a", "b");
  Rename("c", "a");
  const auto after_run = Contents();
  // A directory that counts the renames asked of it, and does none.
  struct CountingDirectory final : Directory {
    Directory& real;
    int renames = 0;
    explicit CountingDirectory(Directory& r) : real(r) {}
    const std::string& Path() const override { return real.Path(); }
    std::error_code List(EntrySink& sink) override { return real.List(sink); }
    std::error_code Rename(const char*, const char*) override {
      ++renames;
      return {};
    }
    std::error_code Identify(const char* name, FileIdentity& id) override {
      return real.Identify(name, id);
    }
  };
  std::unique_ptr<Directory> real;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), real));
  CountingDirectory counting(*real);
  const UndoSummary summary = UndoRecordedRun(counting, record, true, recorder);
  EXPECT_EQ(summary.restored, 2u) << "a freed by the first step is free for the second";
  EXPECT_EQ(recorder.done, (std::vector<std::string>{"a>c", "b>a"}));
  EXPECT_EQ(counting.renames, 0);
  EXPECT_EQ(Contents(), after_run);
}

TEST_F(UndoTest, AnotherDirectoryInTheRecordedPlaceIsRefused) {
  dir.AddFiles({"a"});
  RunRecord record = Plan({{"a", "b"}});
  Rename("a", "b");
  record.directory_id.inode += 1;
  EXPECT_EQ(Undo(record).error, JournalError::kDirectoryChanged);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"b"});
}

// The whole path a front end takes: a journal in a store, found by its
// directory, taken back, then marked undone so a second undo finds nothing.
TEST_F(UndoTest, UndoLastRunMarksTheRunUndone) {
  dir.AddFiles({"a"});
  MemoryJournalStore store;
  PlanWriter plan(dir.path(), IdentityOf(dir.path()), 0, "");
  plan.Add(InodeOf(dir / "a"), "a", "b");
  RunJournal journal(store);
  ASSERT_FALSE(journal.Begin(plan.Finish()));
  Rename("a", "b");
  ASSERT_FALSE(journal.Finish(1, false));

  UndoSummary summary = UndoLastRun(PosixFileSystem(), store, dir.path(), true, recorder);
  EXPECT_EQ(summary.restored, 1u);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"b"}) << "a dry run";
  summary = UndoLastRun(PosixFileSystem(), store, dir.path() + "/", false, recorder);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"a"});
  EXPECT_EQ(UndoLastRun(PosixFileSystem(), store, dir.path(), false, recorder).error,
            JournalError::kNoRun);
  EXPECT_EQ(UndoLastRun(PosixFileSystem(), store, dir / "missing", false, recorder).error,
            std::errc::no_such_file_or_directory);
}

TEST(PosixJournalStoreTest, WritesReadsAppendsAndRemovesInItsFolder) {
  TempDir root;
  const auto store = MakePosixJournalStore(root / "state/zavfiles");
  std::vector<std::string> names;
  EXPECT_FALSE(store->List(names)) << "no folder yet: no journals";
  EXPECT_TRUE(names.empty());
  ASSERT_FALSE(store->Create("1.journal", "plan\n"));
  EXPECT_EQ(store->Create("1.journal", "again"), std::errc::file_exists);
  ASSERT_FALSE(store->Append("1.journal", "end\n"));
  root.AddFile("state/zavfiles/notes.txt");
  ASSERT_FALSE(store->List(names));
  EXPECT_EQ(names, std::vector<std::string>{"1.journal"});
  std::string bytes;
  ASSERT_FALSE(store->Read("1.journal", bytes));
  EXPECT_EQ(bytes, "plan\nend\n");
  struct stat st;
  ASSERT_EQ(::stat((root / "state/zavfiles").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "journals name the user's files";
  ASSERT_FALSE(store->Remove("1.journal"));
  EXPECT_EQ(store->Read("1.journal", bytes), std::errc::no_such_file_or_directory);

  root.AddFile("plain");
  EXPECT_EQ(MakePosixJournalStore(root / "plain/zavfiles")->Create("2.journal", "x"),
            std::errc::not_a_directory);
}

TEST(PosixJournalStoreTest, TheFolderFollowsXdgStateHome) {
  const char* home = std::getenv("HOME");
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
  if (state) ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
}

}  // namespace
}  // namespace zav
