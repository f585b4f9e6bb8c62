// SPDX-License-Identifier: MIT
// Undo gives a name back only to the very file the plan recorded: the
// directory changing while the undo runs, a directory or file re-created
// under a re-used inode number, a file system whose listing numbers files
// differently from stat, and a stop asked before the first file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/run_journal.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"
#include "tests/support/undo_files.h"

namespace zav {
namespace {

using testing::JournalFile;
using testing::MemoryJournalStore;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;
using testing::UndoRecordedRun;
using Names = std::set<std::string>;

std::string Message(JournalError error) {
  return make_error_code(error).message();
}

// Passes every event on to `inner`; before the file at `at` starts, lets
// another process change the directory.
class Meddler final : public ProgressObserver {
 public:
  Meddler(RenameRecorder& inner, std::size_t at, std::function<void()> meddle)
      : inner_(inner), at_(at), meddle_(std::move(meddle)) {}
  void RunStarted(std::string_view d) override { inner_.RunStarted(d); }
  void Listed(std::size_t count) override { inner_.Listed(count); }
  void FileStarted(std::size_t i) override {
    if (i == at_) meddle_();
    inner_.FileStarted(i);
  }
  void Renamed(std::size_t i, std::string_view from, std::string_view to) override {
    inner_.Renamed(i, from, to);
  }
  void LeftUnder(std::size_t i, std::string_view from, std::string_view as) override {
    inner_.LeftUnder(i, from, as);
  }
  void RenameFailed(std::size_t i, std::string_view from, std::string_view to,
                    std::error_code reason) override {
    inner_.RenameFailed(i, from, to, reason);
  }
  void FileDone(std::size_t i, std::size_t renamed) override { inner_.FileDone(i, renamed); }
  bool StopRequested() override { return inner_.StopRequested(); }
  void RunFinished(const RunSummary& summary) override { inner_.RunFinished(summary); }

 private:
  RenameRecorder& inner_;
  std::size_t at_;
  std::function<void()> meddle_;
};

// A directory of a, b, c, d (each holding its own name) that a run renamed
// to a2 … d2, and the record of that run.
class UndoIdentityTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir.AddFiles({"a", "b", "c", "d"});
    record = Recorded({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}, {"d", "d2"}});
    for (const JournalFile& file : testing::PlanFiles(record.plan))
      Move(file.old_name, file.new_name);
  }

  // The record a run planning `renames` over the files there now makes.
  RunRecord Recorded(const std::vector<std::pair<std::string, std::string>>& renames) {
    std::vector<JournalFile> files;
    for (const auto& [from, to] : renames) {
      const FileIdentity id = Identity(from);
      files.push_back({from, to, id.inode, id.birth});
    }
    RunRecord out;
    EXPECT_FALSE(DecodeJournal(testing::PlanOf(dir.path(), Identity("."), files), out));
    return out;
  }
  FileIdentity Identity(const std::string& name) {
    std::unique_ptr<Directory> directory;
    FileIdentity id;
    EXPECT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), directory));
    EXPECT_FALSE(directory->Identify(name.c_str(), id)) << name;
    return id;
  }
  void Move(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from << " > " << to;
  }
  RunSummary UndoOn(FileSystem& fs, ProgressObserver& observer) {
    std::unique_ptr<Directory> directory;
    EXPECT_FALSE(fs.OpenDirectory(dir.path(), directory));
    return UndoRecordedRun(*directory, record, observer);
  }
  // No file holds another file's old name.
  void ExpectNoFileUnderAnotherName() {
    for (const std::string name : {"a", "b", "c", "d"}) {
      if (dir.Names().count(name)) {
        EXPECT_EQ(dir.Read(name), name) << "under " << name;
      }
    }
  }

  TempDir dir;
  RunRecord record;
};

// Another process changes the directory after the undo read it, just before
// the turn of c (the second file taken back): c2 is moved away, then its
// name stays free, is taken by another planned file, or by a new file.
TEST_F(UndoIdentityTest, ANameChangedDuringTheUndoIsLeftAndReported) {
  const std::string missing = Message(JournalError::kFileMissing);
  const std::string changed = Message(JournalError::kFileChanged);
  const struct {
    const char* what;
    std::function<void(UndoIdentityTest&)> meddle;
    std::vector<std::string> failures;
    Names names;
  } cases[] = {
      {"moved away",
       [](UndoIdentityTest& t) { t.Move("c2", "elsewhere"); },
       {"c2 > c: " + missing},
       {"a", "b", "d", "elsewhere"}},
      {"replaced by another listed file",
       [](UndoIdentityTest& t) {
         t.Move("c2", "elsewhere");
         t.Move("b2", "c2");
       },
       {"c2 > c: " + changed, "b2 > b: " + missing},
       {"a", "c2", "d", "elsewhere"}},
      {"replaced by a new file",
       [](UndoIdentityTest& t) {
         t.Move("c2", "elsewhere");
         const std::string contents = "new";
         t.dir.AddFile("c2", &contents);
       },
       {"c2 > c: " + changed},
       {"a", "b", "c2", "d", "elsewhere"}},
  };
  const auto after_run = Snapshot(dir.path());
  for (const auto& c : cases) {
    // The preview sees the same change and must say the same, renaming nothing.
    for (const bool preview : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (preview ? ", preview" : ""));
      RenameRecorder recorder;
      Meddler meddler(recorder, 1, [&] { c.meddle(*this); });
      const RunSummary summary = UndoOn(preview ? DryRunFileSystem() : PosixFileSystem(), meddler);
      EXPECT_FALSE(summary.error);
      EXPECT_EQ(recorder.Failures(), c.failures);
      EXPECT_EQ(summary.failed, c.failures.size());
      EXPECT_EQ(summary.renamed, 4 - c.failures.size());
      if (!preview) {
        EXPECT_EQ(dir.Names(), c.names);
        ExpectNoFileUnderAnotherName();
        EXPECT_EQ(dir.Read("elsewhere"), "c");
      }
      // Back to the directory the run left, for the next case.
      for (const std::string name : {"a", "b", "c", "d"})
        if (dir.Names().count(name)) Move(name, name + "2");
      if (dir.Names().count("c2")) {
        if (dir.Read("c2") == "b") {
          Move("c2", "b2");
        } else {
          ASSERT_EQ(::unlink((dir / "c2").c_str()), 0);
        }
      }
      Move("elsewhere", "c2");
      ASSERT_EQ(Snapshot(dir.path()), after_run);
    }
  }
}

// Tells every name's file as having one link, as a FUSE file system (bindfs)
// tells a name's link count as it cached it before the file got another.
class StaleLinkCounts final : public SystemCalls {
 public:
  int StatxAt(int dir, const char* name, unsigned mask, struct statx* st) override {
    const int result = SystemCalls::StatxAt(dir, name, mask, st);
    if (result == 0) st->stx_nlink = 1;
    return result;
  }
};

// A kill between the link to the new name and the removal of the fresh
// name (in the run, or in an undo of it), or between the link and the
// removal of the run's first look at whether the file system takes links,
// leaves the file under a second name of ours. The undo takes it away when
// it is a link of the very file it finds under another name, whatever link
// count the file system tells, and never any other name; one it cannot tell
// is reported, and so is an empty file under the new name of a file back
// under its old one (a placeholder a kill left, or another's). The preview
// says the same, renaming and removing nothing.
TEST(UndoSecondNameTest, ASecondNameAKillLeftGoesOnlyWhenItIsTheSameFile) {
  const std::string of_run = "zavfiles-unfinished-00000000000000a1-c";
  const std::string of_undo = "zavfiles-unfinished-00000000000000a2-c2";
  struct Renamed {
    TempDir dir;
    RunRecord record;
    void Move(const std::string& from, const std::string& to) {
      ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from << " > " << to;
    }
    void Link(const std::string& from, const std::string& to) {
      ASSERT_EQ(::link((dir / from).c_str(), (dir / to).c_str()), 0) << from << " > " << to;
    }
  };
  const struct {
    const char* what;
    std::function<void(Renamed&)> leave;
    std::vector<std::string> failures;
    Names names;
    const char* file_under = "c";
    std::size_t renamed = 4, failed = 0;  // each file counted once
  } cases[] = {
      {"the run killed after the link",
       [&](Renamed& r) { r.Link("c2", of_run); },
       {},
       {"a", "b", "c", "d"}},
      {"the run killed in its look at links, the file never renamed",
       [&](Renamed& r) {
         r.Move("c2", "c");
         r.Link("c", of_run);
       },
       {},
       {"a", "b", "c", "d"},
       "c",
       3},
      {"an undo killed after the link",
       [&](Renamed& r) {
         r.Move("c2", "c");
         r.Link("c", of_undo);
       },
       {},
       {"a", "b", "c", "d"},
       "c",
       3},
      {"both, the file under neither name",
       [&](Renamed& r) {
         r.Move("c2", of_run);
         r.Link(of_run, of_undo);
       },
       {},
       {"a", "b", "c", "d"}},
      {"the old name taken since",
       [&](Renamed& r) {
         r.Link("c2", of_run);
         const std::string another = "another";
         r.dir.AddFile("c", &another);
       },
       {"c2 > c: " + Message(JournalError::kOldNameTaken)},
       {"a", "b", "c", "c2", "d"},
       "c2",
       3,
       1},
      {"another file under such a name",
       [&](Renamed& r) {
         const std::string another = "another";
         r.dir.AddFile(of_run, &another);
       },
       {of_run + " > c: " + Message(JournalError::kLeftUnfinished)},
       {"a", "b", "c", "d", of_run}},
      {"a link of the user's",
       [&](Renamed& r) { r.Link("c2", "c-link"); },
       {},
       {"a", "b", "c", "c-link", "d"}},
      {"an empty file under the new name",
       [&](Renamed& r) {
         r.Move("c2", "c");
         const std::string empty;
         r.dir.AddFile("c2", &empty);
       },
       {"c2 > c: " + Message(JournalError::kPlaceholderLeft)},
       {"a", "b", "c", "c2", "d"},
       "c",
       3,
       1},
  };
  StaleLinkCounts stale;
  const auto stale_fs = MakePosixFileSystem(stale);
  for (const auto& c : cases) {
    // On a fresh tree each: the undo where the file system tells link
    // counts as they are, and where it tells them stale.
    for (FileSystem* undo_fs : {&PosixFileSystem(), stale_fs.get()}) {
      Renamed r;
      r.dir.AddFiles({"a", "b", "c", "d"});
      std::unique_ptr<Directory> directory;
      ASSERT_FALSE(PosixFileSystem().OpenDirectory(r.dir.path(), directory));
      FileIdentity here;
      ASSERT_FALSE(directory->Identify(".", here));
      std::vector<JournalFile> files;
      for (const std::string name : {"a", "b", "c", "d"}) {
        FileIdentity id;
        ASSERT_FALSE(directory->Identify(name.c_str(), id));
        files.push_back({name, name + "2", id.inode, id.birth});
        r.Move(name, name + "2");
      }
      r.record = testing::RecordOf(testing::PlanOf(r.dir.path(), here, files));
      c.leave(r);
      const auto left = Snapshot(r.dir.path());
      for (FileSystem* fs : {&DryRunFileSystem(), undo_fs}) {
        const bool preview = fs == &DryRunFileSystem();
        SCOPED_TRACE(std::string(c.what) + (preview                     ? ", preview"
                                            : undo_fs == stale_fs.get() ? ", stale link counts"
                                                                        : ""));
        std::unique_ptr<Directory> undoing;
        ASSERT_FALSE(fs->OpenDirectory(r.dir.path(), undoing));
        RenameRecorder recorder;
        const RunSummary summary = UndoRecordedRun(*undoing, r.record, recorder);
        EXPECT_EQ(recorder.Failures(), c.failures);
        EXPECT_EQ(summary.renamed, c.renamed);
        EXPECT_EQ(summary.failed, c.failed);
        if (preview) {
          EXPECT_EQ(Snapshot(r.dir.path()), left);
        } else {
          EXPECT_EQ(r.dir.Names(), c.names);
          EXPECT_EQ(r.dir.Read(c.file_under), "c");
        }
      }
    }
  }
}

// A run leaves a symbolic link to a directory where it is, as it lists it
// with the directories: an undo never renames one, whatever its journal
// says. A link to a file it takes back.
TEST(UndoLinkTest, ALinkToADirectoryIsLeftAndALinkToAFileGoesBack) {
  TempDir dir;
  dir.AddDirectory("sub");
  dir.AddFile("file");
  dir.AddSymlink("to-sub", "sub");
  dir.AddSymlink("to-file", "file");
  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), directory));
  FileIdentity here, to_sub, to_file;
  ASSERT_FALSE(directory->Identify(".", here));
  ASSERT_FALSE(directory->Identify("to-sub", to_sub));
  ASSERT_FALSE(directory->Identify("to-file", to_file));
  EXPECT_EQ(to_sub.kind, EntryKind::kDirectory);
  EXPECT_EQ(to_file.kind, EntryKind::kFile);
  // Forged: as if a run had renamed them from "s" and "f".
  const RunRecord record =
      testing::RecordOf(testing::PlanOf(dir.path(), here,
                                        {{"s", "to-sub", to_sub.inode, to_sub.birth},
                                         {"f", "to-file", to_file.inode, to_file.birth}}));
  for (FileSystem* fs : {&DryRunFileSystem(), &PosixFileSystem()}) {
    SCOPED_TRACE(fs == &PosixFileSystem() ? "real" : "preview");
    std::unique_ptr<Directory> undoing;
    ASSERT_FALSE(fs->OpenDirectory(dir.path(), undoing));
    RenameRecorder recorder;
    UndoRecordedRun(*undoing, record, recorder);
    EXPECT_EQ(recorder.Outcomes(),
              (std::vector<std::string>{"to-file > f",
                                        "to-sub > s: " + Message(JournalError::kNotAFile)}));
  }
  EXPECT_EQ(dir.Names(), (Names{"f", "file", "sub", "to-sub"}));
}

// A run whose renames gave its files new inode numbers is marked so, between
// the slices of its plan: the undo says it cannot be undone and moves
// nothing, and once told, passes to the run before.
TEST(UndoRenumberedTest, TheRunIsRefusedAndTheRunBeforeIsTakenBack) {
  TempDir dir;
  dir.AddFiles({"a2", "b2"});
  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), directory));
  FileIdentity here, a, b;
  ASSERT_FALSE(directory->Identify(".", here));
  ASSERT_FALSE(directory->Identify("a2", a));
  ASSERT_FALSE(directory->Identify("b2", b));
  MemoryJournalStore store;
  store.files["run-00000000000000000001.journal"] =
      testing::PlanOf(dir.path(), here, {{"a", "a2", a.inode, a.birth}});
  std::string renumbered = testing::PlanOf(
      dir.path(), here, {{"b2", "b3", b.inode, b.birth}, {"a2", "a3", a.inode, a.birth}}, "", 0, 1);
  renumbered.insert(renumbered.find("slice ", renumbered.find("slice ") + 1), EncodeRenumbered(0));
  store.files["run-00000000000000000002.journal"] = renumbered;
  RunRecord read;
  ASSERT_FALSE(DecodeJournal(renumbered, read));
  EXPECT_TRUE(read.renumbered);
  EXPECT_EQ(read.plan.Count(), 2u) << "the plan is read past the mark";

  UndoTarget target;
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kRenumbered);
  EXPECT_EQ(target.run.name, "run-00000000000000000002.journal");
  ASSERT_FALSE(RecordUndo(store, target.run.name, true, 0, 0));
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  EXPECT_EQ(target.run.name, "run-00000000000000000001.journal");
  RenameRecorder recorder;
  EXPECT_EQ(Undo(target, &store, recorder).renamed, 1u);
  EXPECT_EQ(dir.Names(), (Names{"a", "b2"}));

  // Such a file system renumbers the directory too once the kernel forgets
  // it: the run is still found by its path, and only such a run.
  FileIdentity renumbered_here = here;
  renumbered_here.inode += 1000;
  store.files["run-00000000000000000003.journal"] =
      testing::PlanOf(dir.path(), renumbered_here, {{"a", "a4", a.inode, a.birth}});
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kNoRun);
  store.files["run-00000000000000000003.journal"] += EncodeRenumbered(0);
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kRenumbered);
  EXPECT_EQ(target.run.name, "run-00000000000000000003.journal");
}

// On ext4 and tmpfs a directory or file deleted and created again may get
// the same inode number: its birth time tells it from the recorded one. The
// test's file system hands out fresh numbers, so the record is given the new
// numbers beside the old birth times, as a re-used number would leave it.
TEST_F(UndoIdentityTest, ADirectoryOrFileCreatedAgainUnderItsInodeNumberIsRefused) {
  if (!record.directory_id.birth.known)
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no birth time";
  {
    SCOPED_TRACE("the directory created again");
    RunRecord old = record;
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    for (const std::string name : {"a", "b", "c", "d"}) dir.AddFile(name + "2", &name);
    const auto made_again = Snapshot(dir.path());
    record.directory_id.device = Identity(".").device;
    record.directory_id.inode = Identity(".").inode;
    std::vector<JournalFile> files = testing::PlanFiles(record.plan);
    for (JournalFile& file : files) file.inode = Identity(file.new_name).inode;
    record.plan = testing::RecordOf(testing::PlanOf(dir.path(), record.directory_id, files)).plan;
    RenameRecorder recorder;
    EXPECT_EQ(UndoOn(PosixFileSystem(), recorder).error, JournalError::kDirectoryChanged);
    EXPECT_EQ(Snapshot(dir.path()), made_again);

    MemoryJournalStore store;
    store.files["1.journal"] = testing::PlanOf(dir.path(), record.directory_id, files);
    UndoTarget target;
    EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kNoRun)
        << "the run was on another directory";
    for (const std::string name : {"a", "b", "c", "d"})
      ASSERT_EQ(std::rename((dir / (name + "2")).c_str(), (dir / name).c_str()), 0);
    record = Recorded({{"a", "a2"}, {"b", "b2"}, {"c", "c2"}, {"d", "d2"}});
    for (const JournalFile& file : testing::PlanFiles(record.plan))
      Move(file.old_name, file.new_name);
  }
  {
    SCOPED_TRACE("a file created again");
    ASSERT_EQ(::unlink((dir / "b2").c_str()), 0);
    const std::string contents = "another";
    dir.AddFile("b2", &contents);
    std::vector<JournalFile> files = testing::PlanFiles(record.plan);
    files[1].inode = Identity("b2").inode;
    record.plan = testing::RecordOf(testing::PlanOf(dir.path(), record.directory_id, files)).plan;
    RenameRecorder recorder;
    const RunSummary summary = UndoOn(PosixFileSystem(), recorder);
    EXPECT_EQ(recorder.Failures(),
              std::vector<std::string>{"b2 > b: " + Message(JournalError::kFileRecreated)});
    EXPECT_EQ(summary.renamed, 3u);
    EXPECT_EQ(dir.Names(), (Names{"a", "b2", "c", "d"}));
    ExpectNoFileUnderAnotherName();
  }
}

// A journal written before birth times were recorded still undoes, by inode
// numbers alone.
TEST_F(UndoIdentityTest, AVersion1JournalStillUndoes) {
  const FileIdentity here = Identity(".");
  std::string bytes = "zavfiles journal 1\ndirectory " + std::to_string(dir.path().size()) + ":" +
                      dir.path() + "\nidentity " + std::to_string(here.device) + " " +
                      std::to_string(here.inode) + "\ntime 1765800000\noptions 0:\nfiles 4\n";
  for (const JournalFile& file : testing::PlanFiles(record.plan))
    bytes += std::to_string(file.inode) + " 1:" + file.old_name + " 2:" + file.new_name + "\n";
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", JournalChecksum(bytes));
  bytes += std::string("plan ") + crc + "\n";
  MemoryJournalStore store;
  store.files["1.journal"] = bytes;
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  EXPECT_FALSE(target.run.record.directory_id.birth.known);
  EXPECT_FALSE(testing::PlanFiles(target.run.record.plan).at(0).birth.known);
  RenameRecorder recorder;
  EXPECT_EQ(Undo(target, &store, recorder).renamed, 4u);
  EXPECT_EQ(dir.Names(), (Names{"a", "b", "c", "d"}));
  ExpectNoFileUnderAnotherName();
}

// Birth times before and after the epoch, unknown ones, and inode numbers
// far apart, read back exactly in both forms of the plan.
TEST(JournalBirthTest, BirthTimesReadBackExactly) {
  const std::vector<JournalFile> files = {{"a", "b", 11, {1765800000, 123456789, true}},
                                          {"c", "d", 12},
                                          {"e", "f", 13, {0, 0, true}},
                                          {"g", "h", UINT64_MAX, {-1765800000, 999999999, true}},
                                          {"i", "j", 0, {INT64_MAX, 0, true}},
                                          {"k", "l", 1u << 31, {-INT64_MAX, 1, true}}};
  const FileIdentity directory = {7, 100, {-5, 7, true}};
  for (const std::string& bytes :
       {testing::PlanOf("/d", directory, files), testing::PlanVersion3("/d", directory, files)}) {
    SCOPED_TRACE(bytes.substr(0, 18));
    EXPECT_NE(bytes.find("identity 7 100 -5.000000007\n"), std::string::npos) << bytes;
    RunRecord record;
    ASSERT_FALSE(DecodeJournal(bytes, record));
    EXPECT_EQ(record.directory_id.birth, (BirthTime{-5, 7, true}));
    EXPECT_EQ(testing::PlanFiles(record.plan), files);
  }
  // Another spelling of a birth time is damage, however well sealed.
  const std::string bytes = testing::PlanVersion3("/d", directory, files);
  for (const std::string bad :
       {"-0.000000000", "5.12345678", "5.1234567890", "05.000000000", "5", "unknow"}) {
    SCOPED_TRACE(bad);
    std::string forged = bytes.substr(0, bytes.find("plan "));
    forged.replace(forged.find("unknown"), 7, bad);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", JournalChecksum(forged));
    forged += std::string("plan ") + crc + "\n";
    RunRecord record;
    EXPECT_EQ(DecodeJournal(forged, record), JournalError::kDamaged);
  }
}

// The preview answers which file a name holds from the renames it pretended.
TEST(DryRunIdentifyTest, ANameHoldsWhatThePretendedRenamesLeftThere) {
  TempDir dir;
  dir.AddFiles({"a", "b"});
  std::unique_ptr<Directory> real, preview;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), real));
  ASSERT_FALSE(DryRunFileSystem().OpenDirectory(dir.path(), preview));
  FileIdentity a, b, here, id;
  ASSERT_FALSE(real->Identify("a", a));
  ASSERT_FALSE(real->Identify("b", b));
  ASSERT_FALSE(preview->Identify(".", here));
  ASSERT_FALSE(preview->Rename("a", "c"));
  EXPECT_EQ(preview->Identify("a", id), std::errc::no_such_file_or_directory);
  ASSERT_FALSE(preview->Identify("c", id));
  EXPECT_EQ(id, a);
  ASSERT_FALSE(preview->Rename("b", "a"));
  ASSERT_FALSE(preview->Identify("a", id));
  EXPECT_EQ(id, b);
  EXPECT_EQ(dir.Names(), (Names{"a", "b"}));
  EXPECT_EQ(dir.Read("a"), "a");
}

// On an overlay over two file systems a rename copies the file up: the
// listing's inode number of the file changes, stat's stays. Stands for it
// with the real directory, listing a file renamed through it under another
// number.
class CopyUpFileSystem final : public FileSystem {
 public:
  bool IsDirectory(const std::string& path) override { return PosixFileSystem().IsDirectory(path); }
  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    std::unique_ptr<Directory> inner;
    if (auto error = PosixFileSystem().OpenDirectory(path, inner)) return error;
    directory = std::make_unique<CopyUpDirectory>(*this, std::move(inner));
    return {};
  }

 private:
  class CopyUpDirectory final : public Directory {
   public:
    CopyUpDirectory(CopyUpFileSystem& fs, std::unique_ptr<Directory> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    const std::string& Path() const override { return inner_->Path(); }
    std::error_code List(EntrySink& sink) override {
      struct Renumber final : EntrySink {
        EntrySink& out;
        const std::set<std::uint64_t>& copied;
        Renumber(EntrySink& o, const std::set<std::uint64_t>& c) : out(o), copied(c) {}
        void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) override {
          out.OnEntry(name, kind, copied.count(inode) ? inode + (std::uint64_t(1) << 40) : inode);
        }
      } renumber(sink, fs_.copied_);
      return inner_->List(renumber);
    }
    std::error_code Rename(const char* from, const char* to) override {
      FileIdentity id;
      if (!inner_->Identify(from, id)) fs_.copied_.insert(id.inode);
      return inner_->Rename(from, to);
    }
    std::error_code ChangeCase(const char* from, const char* to) override {
      return inner_->ChangeCase(from, to);
    }
    std::error_code Identify(const char* name, FileIdentity& identity) override {
      return inner_->Identify(name, identity);
    }
    const std::string& LeftUnder() const override { return inner_->LeftUnder(); }

   private:
    CopyUpFileSystem& fs_;
    std::unique_ptr<Directory> inner_;
  };

  std::set<std::uint64_t> copied_;
};

TEST(UndoCopyUpTest, ARunOnAFileSystemThatRenumbersItsListingIsUndone) {
  TempDir dir;
  dir.AddFiles({"a_1", "b_2", "c_3"});
  const auto before = Snapshot(dir.path());
  CopyUpFileSystem fs;
  MemoryJournalStore store;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  DirectoryListing listing;
  ProgressObserver quiet;
  ASSERT_EQ(ConvertDirectory(fs, listing, options, dir.path(), quiet, &store).renamed, 3u);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(fs, store, dir.path(), target));
  RenameRecorder recorder;
  const RunSummary summary = Undo(target, &store, recorder);
  EXPECT_TRUE(recorder.Failures().empty()) << recorder.Failures().front();
  EXPECT_EQ(summary.renamed, 3u);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// A stop asked before the first file renames nothing, in a run and an undo.
TEST(StopBeforeTheFirstFileTest, NothingIsRenamed) {
  TempDir dir;
  dir.AddFiles({"a_1", "b_2"});
  const auto before = Snapshot(dir.path());
  MemoryJournalStore store;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  DirectoryListing listing;
  RenameRecorder stopped_run;
  stopped_run.stop_after = 0;
  const RunSummary run =
      ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), stopped_run, &store);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.renamed, 0u);
  EXPECT_EQ(run.processed, 0u);
  EXPECT_EQ(Snapshot(dir.path()), before);

  ProgressObserver quiet;
  DirectoryListing again;
  ASSERT_EQ(ConvertDirectory(PosixFileSystem(), again, options, dir.path(), quiet, &store).renamed,
            2u);
  const auto after_run = Snapshot(dir.path());
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  RenameRecorder stopped_undo;
  stopped_undo.stop_after = 0;
  const RunSummary undo = Undo(target, &store, stopped_undo);
  EXPECT_TRUE(undo.stopped);
  EXPECT_EQ(undo.renamed, 0u);
  EXPECT_EQ(undo.processed, 0u);
  EXPECT_EQ(Snapshot(dir.path()), after_run);
}

}  // namespace
}  // namespace zav
