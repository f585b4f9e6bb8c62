// SPDX-License-Identifier: MIT
// Every rename path, step by step, through a system-call table that stands
// for a file system with or without a no-replace rename and hard links. Each
// step is made to fail, to race with another process, or to meet a signal,
// and the file must end under exactly the name the directory reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/fs/work_ahead.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/scripted_calls.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::Configure;
using testing::kFresh;
using testing::Kind;
using testing::RenameRecorder;
using testing::ScriptedCalls;
using testing::TempDir;
using Names = std::set<std::string>;

// A directory holding "a" (our file) and "other"; the file system renames
// through `calls`.
struct Fixture {
  explicit Fixture(ScriptedCalls& calls) : fs(MakePosixFileSystem(calls)) {
    const std::string ours = "ours", theirs = "other";
    dir.AddFile("a", &ours);
    dir.AddFile("other", &theirs);
    if (fs->OpenDirectory(dir.path(), directory)) ADD_FAILURE() << "cannot open";
    // As a run watches it: the file's inode is looked at before and after.
    directory->WhenRenumbering([] {});
  }
  std::error_code Run(bool change_case) {
    return change_case ? directory->ChangeCase("a", "A") : directory->Rename("a", "b");
  }
  TempDir dir;
  std::unique_ptr<FileSystem> fs;
  std::unique_ptr<Directory> directory;
};

// The file is under exactly the name the result says: the new one on
// success, else the name reported by LeftUnder, else the old one; that name
// is visible. Nothing else changed, except what a failed removal of our own
// name must leave: a second link under a fresh name, or our empty placeholder.
void ExpectReportTrue(const Fixture& f, std::error_code error, const std::string& new_name,
                      bool removal_failed) {
  const std::string& left = f.directory->LeftUnder();
  const std::string where = !error ? new_name : !left.empty() ? left : "a";
  if (!left.empty()) {
    EXPECT_TRUE(error) << "a renamed file is left nowhere";
    EXPECT_EQ(left.rfind(kFresh, 0), 0u) << left;
    EXPECT_EQ(left.substr(left.size() - 2), "-a") << "the name says which file it was";
  }
  EXPECT_EQ(f.dir.Read(where), "ours") << "reported under " << where;
  EXPECT_EQ(f.dir.Read("other"), "other");
  for (const auto& name : f.dir.Names()) {
    if (name == where || name == "other") continue;
    const std::string contents = f.dir.Read(name);
    if (removal_failed && name.rfind(kFresh, 0) == 0 && contents == "ours") continue;
    if (removal_failed && error && name == new_name && contents.empty()) continue;
    ADD_FAILURE() << "left behind: " << name << " holding \"" << contents << "\"";
  }
}

struct PathCase {
  const char* what;
  Kind kind;
  bool change_case;
  std::vector<std::string> steps;
};

// Without a no-replace rename, the file is looked at before and after (and
// beside the link tried first): a file system that gives the new name
// another inode number makes the run one that cannot be undone.
const PathCase kPaths[] = {
    {"no-replace rename", Kind::kNoReplace, false, {"rename a > b noreplace"}},
    {"links",
     Kind::kLinks,
     false,
     {"rename a > b noreplace", "link a > ~1-a", "stat a", "stat ~1-a", "unlink ~1-a", "stat a",
      "rename a > ~2-a", "link ~2-a > b", "unlink ~2-a", "stat b"}},
    {"placeholder",
     Kind::kPlaceholder,
     false,
     {"rename a > b noreplace", "link a > ~1-a", "stat a", "create b", "stat b", "rename a > b",
      "stat b"}},
    {"case change, no-replace rename",
     Kind::kNoReplace,
     true,
     {"rename a > ~1-a", "rename ~1-a > A noreplace"}},
    {"case change, links",
     Kind::kLinks,
     true,
     {"rename a > ~1-a", "rename ~1-a > A noreplace", "link ~1-a > ~2-~1-a", "stat ~1-a",
      "stat ~2-~1-a", "unlink ~2-~1-a", "stat ~1-a", "link ~1-a > A", "unlink ~1-a", "stat A"}},
    {"case change, placeholder",
     Kind::kPlaceholder,
     true,
     {"rename a > ~1-a", "rename ~1-a > A noreplace", "link ~1-a > ~2-~1-a", "stat ~1-a",
      "create A", "stat A", "rename ~1-a > A", "stat A"}},
};

// The step that renames the file over its placeholder.
std::size_t OverThePlaceholder(const PathCase& p) {
  return p.steps.size() - 2;
}

TEST(RenamePathsTest, EachFileSystemTakesItsPath) {
  for (const auto& p : kPaths) {
    SCOPED_TRACE(p.what);
    ScriptedCalls calls;
    Configure(calls, p.kind);
    Fixture f(calls);
    const std::error_code error = f.Run(p.change_case);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(calls.steps, p.steps);
    ExpectReportTrue(f, error, p.change_case ? "A" : "b", false);
  }
}

// Every step fails in turn; then every step fails together with all that
// follow it, so that putting the file back fails too.
TEST(RenamePathsTest, AFailingStepLeavesTheFileWhereTheReportSays) {
  for (const auto& p : kPaths) {
    for (std::size_t step = 0; step < p.steps.size(); ++step) {
      for (const bool later_fail_too : {false, true}) {
        SCOPED_TRACE(std::string(p.what) + ": " + p.steps[step] +
                     (later_fail_too ? " and every later step" : "") + " fail");
        ScriptedCalls calls;
        Configure(calls, p.kind);
        calls.fail_from = step;
        calls.failures_left = later_fail_too ? 100 : 1;
        Fixture f(calls);
        const std::error_code error = f.Run(p.change_case);
        const bool removal_failed = p.steps[step].rfind("unlink", 0) == 0 ||
                                    p.steps[step].rfind("stat", 0) == 0 || later_fail_too;
        ExpectReportTrue(f, error, p.change_case ? "A" : "b", removal_failed);
      }
    }
  }
}

TEST(RenamePathsTest, InterruptedStepsAreRepeated) {
  for (const auto& p : kPaths) {
    for (std::size_t step = 0; step < p.steps.size(); ++step) {
      SCOPED_TRACE(std::string(p.what) + ": " + p.steps[step] + " interrupted");
      ScriptedCalls calls;
      Configure(calls, p.kind);
      calls.fail[step] = EINTR;
      Fixture f(calls);
      const std::error_code error = f.Run(p.change_case);
      EXPECT_FALSE(error) << error.message();
      ExpectReportTrue(f, error, p.change_case ? "A" : "b", false);
    }
  }
}

// Another process saves a file under the old name, as an editor does, or
// takes the new name, at every step: the engine never removes or replaces
// that file, and ours ends where the report says.
TEST(RenamePathsTest, AnotherProcessRacingAnyStepLosesNothing) {
  for (const auto& p : kPaths) {
    for (std::size_t step = 0; step < p.steps.size(); ++step) {
      for (const char* racer :
           {"saves the old name", "takes the new name", "takes both", "writes the new name"}) {
        SCOPED_TRACE(std::string(p.what) + ": before " + p.steps[step] + " another " + racer);
        ScriptedCalls calls;
        Configure(calls, p.kind);
        Fixture f(calls);
        const std::string new_name = p.change_case ? "A" : "b";
        const std::string racer_text = racer;
        const bool saves_old = racer_text == "saves the old name" || racer_text == "takes both";
        const bool takes_new = racer_text == "takes the new name" || racer_text == "takes both";
        const bool writes_new = racer_text == "writes the new name";
        bool saved = false, wrote = false;
        calls.before[step] = [&] {
          if (saves_old) {
            // Written aside and renamed over the old name in one step.
            const std::string edit = "edit";
            f.dir.AddFile("editor.tmp", &edit);
            saved = ::rename((f.dir / "editor.tmp").c_str(), (f.dir / "a").c_str()) == 0;
          }
          if (takes_new) {  // created, or renamed over whatever stands there
            const std::string text = "new";
            f.dir.AddFile("new.tmp", &text);
            ::rename((f.dir / "new.tmp").c_str(), (f.dir / new_name).c_str());
          }
          // Opened without O_EXCL: into whatever file stands there, unless that
          // is already ours under its new name.
          if (writes_new && !(::access((f.dir / new_name).c_str(), F_OK) == 0 &&
                              f.dir.Read(new_name) == "ours")) {
            const int fd = ::open((f.dir / new_name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            wrote = ::write(fd, "new", 3) == 3;
            ::close(fd);
          }
        };
        const std::error_code error = f.Run(p.change_case);

        // Every content that existed is still there exactly once.
        std::map<std::string, int> seen;
        for (const auto& name : f.dir.Names()) ++seen[f.dir.Read(name)];
        EXPECT_EQ(seen["other"], 1);
        if (saved) {
          EXPECT_EQ(seen["edit"], 1) << "the editor's file was lost";
        }
        // Without links and without a no-replace rename nothing can close the
        // moment between checking the placeholder and renaming over it.
        const bool unavoidable = p.kind == Kind::kPlaceholder && step == OverThePlaceholder(p);
        if ((takes_new || wrote) && !unavoidable) {
          EXPECT_EQ(seen["new"], 1) << "the other process's file was lost";
        }
        // Our file was replaced by the editor only when the editor's rename came
        // before ours took it away; otherwise it is where the report says.
        if (seen["ours"] == 1 && !error) {
          EXPECT_EQ(f.dir.Read(new_name), "ours");
        }
        if (!f.directory->LeftUnder().empty()) {
          EXPECT_EQ(f.dir.Read(f.directory->LeftUnder()), "ours");
        }
        EXPECT_LE(seen["ours"], 1);
        EXPECT_EQ(seen[""], 0) << "a placeholder was left behind";
      }
    }
  }
}

// Whether this process holds a descriptor on `path`.
bool HoldsOpen(const std::string& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == target) return true;
  }
  return false;
}

// A FUSE file system hides a file that is renamed over while open instead of
// removing it: the placeholder must be closed before the file takes its name.
TEST(RenamePathsTest, ThePlaceholderIsClosedBeforeTheFileTakesItsName) {
  for (const auto& p : kPaths) {
    if (p.kind != Kind::kPlaceholder) continue;
    SCOPED_TRACE(p.what);
    ScriptedCalls calls;
    Configure(calls, p.kind);
    Fixture f(calls);
    const std::string new_name = p.change_case ? "A" : "b";
    bool open = true;
    calls.before[OverThePlaceholder(p)] = [&] { open = HoldsOpen(f.dir / new_name); };
    EXPECT_FALSE(f.Run(p.change_case));
    EXPECT_FALSE(open) << "the placeholder was still open when renamed over";
    EXPECT_EQ(f.dir.Read(new_name), "ours");
  }
}

volatile std::sig_atomic_t signal_seen = 0;
void Note(int) {
  signal_seen = 1;
}

// A signal raised during any step of a multi-step path waits until the last
// step is done: when it is delivered the file is under its final name.
TEST(RenamePathsTest, SignalsWaitUntilTheStepsAreDone) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action = {}, old = {};
    action.sa_handler = Note;
    ASSERT_EQ(::sigaction(signal, &action, &old), 0);
    for (const auto& p : kPaths) {
      if (p.steps.size() == 1) continue;  // a single step cannot be split
      for (std::size_t step = 1; step < p.steps.size(); ++step) {
        SCOPED_TRACE(std::string(p.what) + ": signal " + std::to_string(signal) + " before " +
                     p.steps[step]);
        ScriptedCalls calls;
        Configure(calls, p.kind);
        Fixture f(calls);
        signal_seen = 0;
        bool seen_at_once = true;
        calls.before[step] = [&] {
          ::raise(signal);
          seen_at_once = signal_seen != 0;
        };
        const std::error_code error = f.Run(p.change_case);
        EXPECT_FALSE(error) << error.message();
        EXPECT_FALSE(seen_at_once) << "delivered between two steps";
        EXPECT_TRUE(signal_seen) << "never delivered";
        ExpectReportTrue(f, error, p.change_case ? "A" : "b", false);
      }
    }
    ::sigaction(signal, &old, nullptr);
  }
}

// The thread that plans a run or looks ahead of an undo never takes these
// signals, whatever the mask of the thread that starts it: a signal for the
// process then waits while the renaming thread holds it.
TEST(RenamePathsTest, TheThreadWorkingAheadNeverTakesTheSignalsARenameHolds) {
  WorkAhead ahead;
  sigset_t mask;
  ::sigemptyset(&mask);
  ASSERT_TRUE(ahead.Start([&] { ::pthread_sigmask(SIG_BLOCK, nullptr, &mask); }));
  ahead.Stop();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(::sigismember(&mask, signal));
  sigset_t now;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(::sigismember(&now, SIGTERM)) << "the starting thread's mask is as it was";
}

// Whether a refused change of case goes through a fresh name is decided from
// the run's one listing: many such changes never list the directory again,
// and a spelling the listing holds is another file, never touched.
TEST(RenamePathsTest, ChangesOfCaseAreDecidedFromTheRunsOneListing) {
  for (const Kind kind : {Kind::kNoReplace, Kind::kLinks, Kind::kPlaceholder}) {
    SCOPED_TRACE(int(kind));
    ScriptedCalls calls;
    Configure(calls, kind);
    calls.folds_case = true;
    auto real = MakePosixFileSystem(calls);
    testing::FaultyFileSystem fs(*real);
    TempDir dir;
    Names expected = {"C", "c"};  // two files whose names differ in case alone
    dir.AddFiles({"C", "c"});
    for (int i = 0; i < 40; ++i) {
      dir.AddFile("song" + std::to_string(i));
      expected.insert("Song" + std::to_string(i));
    }
    RenameOptions options;
    options.FirstUpper = true;
    DirectoryListing listing;
    ProgressObserver quiet;
    ConvertDirectory(fs, listing, options, dir.path(), quiet);
    EXPECT_EQ(fs.lists, 1u);
    EXPECT_EQ(dir.Names(), expected);
    EXPECT_EQ(dir.Read("c"), "c");
    EXPECT_EQ(dir.Read("C"), "C");
  }
}

// A run reports a file that could be put back under neither name exactly
// where it was left, and never as renamed.
TEST(RenamePathsTest, ARunReportsTheNameAFileWasLeftUnder) {
  ScriptedCalls calls;
  Configure(calls, Kind::kLinks);
  calls.fail_from = 4;  // the link to the new name, and the link back (no journal: no look)
  calls.failures_left = 2;
  auto fs = MakePosixFileSystem(calls);
  TempDir dir;
  dir.AddFile("a_b");
  RenameRecorder report;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  DirectoryListing listing;
  ConvertDirectory(*fs, listing, options, dir.path(), report);
  const std::string left = "zavfiles-unfinished-0000000000000002-a_b";
  EXPECT_EQ(report.Lines({"left", "failed", "rename"}),
            (std::vector<std::string>{"left 0 a_b under " + left,
                                      "failed 0 a_b > a b: Input/output error"}));
  EXPECT_EQ(dir.Names(), Names{left});
  EXPECT_EQ(dir.Read(left), "a_b");
}

TEST(RenamePathsTest, FreshNamesFitTheLimitAndKeepTheEndOfTheOldName) {
  ScriptedCalls calls;
  Configure(calls, Kind::kLinks);
  calls.fail_from = 7;  // the link to the new name and everything after it
  calls.failures_left = 100;
  TempDir dir;
  const std::string old_name = std::string(240, 'x') + ".mp3";
  dir.AddFile(old_name);
  auto fs = MakePosixFileSystem(calls);
  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(fs->OpenDirectory(dir.path(), directory));
  directory->WhenRenumbering([] {});
  EXPECT_EQ(directory->Rename(old_name.c_str(), "b"), std::errc::io_error);
  const std::string& left = directory->LeftUnder();
  EXPECT_EQ(left.size(), 255u);
  EXPECT_EQ(left.substr(left.size() - 8), "xxxx.mp3");
  EXPECT_EQ(dir.Names(), Names{left});
}

}  // namespace
}  // namespace zav
