// SPDX-License-Identifier: MIT
// Faults in the middle of a run: every rename error the platform can return,
// injected through the file-system seam, and, on the real file system, other
// programs changing the directory while the run goes on. In every case no
// file is replaced or lost, nothing outside the directory moves, and the
// observer is told exactly what was and was not renamed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/listing_again.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::Errno;
using testing::FaultyFileSystem;
using testing::RenameEvent;
using testing::RenameRecorder;
using testing::TempDir;
using Names = std::set<std::string>;

// Creates `path` only if it does not exist, as another program would.
bool CreateExclusive(const std::string& path, const std::string& contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
  ::close(fd);
  return ok;
}

// The run directory "d" with five files a_1 ... e_5 (each holding its own
// name) and a sibling "outside" that no run may touch.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.AddDirectory("d");
    root.AddDirectory("outside");
    root.AddFiles({"d/a_1", "d/b_2", "d/c_3", "d/d_4", "d/e_5", "outside/sentinel"});
    options.UnderscoresToSpaces = true;
  }

  std::error_code Run(FileSystem& fs) {
    return ConvertDirectory(fs, listing, options, root / "d", recorder).error;
  }

  // The old names reported renamed and failed, and the reasons of the failures.
  std::vector<std::string> Done() const {
    std::vector<std::string> names;
    for (const auto& e : recorder.events)
      if (!e.reason) names.push_back(e.old_name);
    return names;
  }
  std::vector<std::error_code> Reasons() const {
    std::vector<std::error_code> reasons;
    for (const auto& e : recorder.events)
      if (e.reason) reasons.push_back(e.reason);
    return reasons;
  }

  // Every file of `dir` holds the contents it started with, under the name
  // it was renamed to ("a 1" holds "d/a_1").
  void ExpectContents(const std::string& dir, const std::string& origin = "d/") {
    for (const auto& name : root.Names(dir)) {
      std::string old = name;
      if (old.size() == 3 && old[1] == ' ') old[1] = '_';
      EXPECT_EQ(root.Read(dir + "/" + name), origin + old) << name;
    }
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(root.Names("outside"), Names{"sentinel"});
    EXPECT_EQ(root.Read("outside/sentinel"), "outside/sentinel");
  }

  TempDir root;
  RenameOptions options;
  RenameRecorder recorder;
  DirectoryListing listing;
};

class InjectedRenameErrorTest : public FaultTest, public ::testing::WithParamInterface<int> {};

TEST_P(InjectedRenameErrorTest, RunGoesOnAndOnlyTheFailedFilesKeepTheirNames) {
  const std::error_code error = Errno(GetParam());
  FaultyFileSystem fs;
  // The first, a middle and the last file of the run.
  fs.rename_errors = {{"a_1", error}, {"c_3", error}, {"e_5", error}};
  ASSERT_FALSE(Run(fs));

  EXPECT_EQ(recorder.events, (std::vector<RenameEvent>{{"a_1", "a 1", error},
                                                       {"b_2", "b 2", {}},
                                                       {"c_3", "c 3", error},
                                                       {"d_4", "d 4", {}},
                                                       {"e_5", "e 5", error}}));
  EXPECT_TRUE(recorder.counters_agree);
  EXPECT_EQ(recorder.renamed, 2u);
  EXPECT_EQ(recorder.processed, 5u);
  EXPECT_EQ(root.Names("d"), (Names{"a_1", "b 2", "c_3", "d 4", "e_5"}));
  ExpectContents("d");
  ExpectOutsideUntouched();
}

constexpr std::pair<int, const char*> kRenameErrors[] = {{EEXIST, "EEXIST"},
                                                         {ENOENT, "ENOENT"},
                                                         {EACCES, "EACCES"},
                                                         {EPERM, "EPERM"},
                                                         {ENAMETOOLONG, "ENAMETOOLONG"},
                                                         {EINVAL, "EINVAL"},
                                                         {EXDEV, "EXDEV"},
                                                         {EROFS, "EROFS"},
                                                         {EIO, "EIO"}};

INSTANTIATE_TEST_SUITE_P(EveryRenameErrno, InjectedRenameErrorTest,
                         ::testing::Values(EEXIST, ENOENT, EACCES, EPERM, ENAMETOOLONG, EINVAL,
                                           EXDEV, EROFS, EIO),
                         [](const auto& info) {
                           for (const auto& [value, name] : kRenameErrors)
                             if (value == info.param) return std::string(name);
                           return std::to_string(info.param);
                         });

TEST_F(FaultTest, TargetCreatedByAnotherProcessBetweenListingAndRenameIsNotReplaced) {
  FaultyFileSystem fs;
  fs.before_rename = [&](const char* from, const char*) {
    if (std::string(from) != "c_3") return;
    // Another process takes the new name of c_3, and adds a file the run
    // listed too late to see.
    const pid_t child = ::fork();
    if (child == 0) {
      const bool ok =
          CreateExclusive(root / "d/c 3", "intruder") && CreateExclusive(root / "d/f_6", "late");
      ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
  };
  ASSERT_FALSE(Run(fs));

  EXPECT_EQ(Done(), (std::vector<std::string>{"a_1", "b_2", "d_4", "e_5"}));
  EXPECT_EQ(Reasons(), std::vector<std::error_code>{Errno(EEXIST)});
  EXPECT_EQ(recorder.renamed, 4u);
  EXPECT_EQ(recorder.processed, 5u);
  EXPECT_EQ(root.Names("d"), (Names{"a 1", "b 2", "c 3", "c_3", "d 4", "e 5", "f_6"}));
  EXPECT_EQ(root.Read("d/c 3"), "intruder");
  EXPECT_EQ(root.Read("d/c_3"), "d/c_3");
  EXPECT_EQ(root.Read("d/f_6"), "late");
  ExpectOutsideUntouched();
}

TEST_F(FaultTest, ConcurrentCreatorOfTheNewNamesNeverLosesAFile) {
  // Two hundred files; another thread creates their new names from the last
  // one down while the run renames from the first one up, so somewhere in the
  // middle both go for the same name. Each name goes to exactly one of them.
  constexpr int kFiles = 200;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f_%03d", i);
    names.push_back(name);
    root.AddFile("d/" + names.back(), &names.back());
  }
  std::vector<char> created(kFiles, 0);
  std::atomic<bool> go{false};
  std::thread creator([&] {
    while (!go) std::this_thread::yield();
    for (int i = kFiles - 1; i >= 0; --i) {
      std::string target = names[i];
      target[1] = ' ';
      created[i] = CreateExclusive(root / ("d/" + target), "intruder");
    }
  });
  FaultyFileSystem fs;
  // The run gets a head start of fifty files and is slowed down, so the two
  // meet well inside the directory.
  int renames = 0;
  fs.before_rename = [&](const char*, const char*) {
    if (++renames == 50) go = true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  };
  const std::error_code error = Run(fs);
  go = true;
  creator.join();
  ASSERT_FALSE(error);

  ASSERT_EQ(recorder.events.size(), std::size_t(kFiles) + 5);
  std::size_t lost_races = 0;
  for (int i = 0; i < kFiles; ++i) {
    const RenameEvent& event = recorder.events[i + 5];  // after a_1 ... e_5
    ASSERT_EQ(event.old_name, names[i]);
    std::string target = names[i];
    target[1] = ' ';
    if (created[i]) {
      ++lost_races;
      EXPECT_EQ(event.reason, Errno(EEXIST)) << names[i];
      EXPECT_EQ(root.Read("d/" + names[i]), names[i]);
      EXPECT_EQ(root.Read("d/" + target), "intruder");
    } else {
      EXPECT_FALSE(event.reason) << names[i] << ": " << event.reason.message();
      EXPECT_EQ(root.Read("d/" + names[i]), "<missing>");
      EXPECT_EQ(root.Read("d/" + target), names[i]);
    }
  }
  RecordProperty("lost_races", int(lost_races));
  EXPECT_EQ(recorder.renamed, 5 + kFiles - lost_races);
  EXPECT_TRUE(recorder.counters_agree);
  ExpectOutsideUntouched();
}

TEST_F(FaultTest, DirectoryRenamedAwayDuringTheRunKeepsTheRunOnIt) {
  FaultyFileSystem fs;
  fs.before_rename = [&](const char* from, const char*) {
    if (std::string(from) != "c_3") return;
    // The directory moves; a new one takes its path.
    std::filesystem::rename(root / "d", root / "moved");
    root.AddDirectory("d");
    root.AddFile("d/x_9");
  };
  ASSERT_FALSE(Run(fs));

  EXPECT_EQ(recorder.renamed, 5u);
  EXPECT_TRUE(Reasons().empty());
  EXPECT_EQ(root.Names("moved"), (Names{"a 1", "b 2", "c 3", "d 4", "e 5"}));
  ExpectContents("moved");
  EXPECT_EQ(root.Names("d"), Names{"x_9"});
  EXPECT_EQ(root.Names(), (Names{"d", "moved", "outside"}));
  ExpectOutsideUntouched();
}

TEST_F(FaultTest, DirectoryRemovedDuringTheRunStopsRenamingCleanly) {
  FaultyFileSystem fs;
  fs.before_rename = [&](const char* from, const char*) {
    if (std::string(from) != "c_3") return;
    // Another program moves every file away and removes the directory.
    root.AddDirectory("elsewhere");
    for (const auto& name : root.Names("d"))
      std::filesystem::rename(root / ("d/" + name), root / ("elsewhere/" + name));
    std::filesystem::remove(root / "d");
  };
  ASSERT_FALSE(Run(fs));

  EXPECT_EQ(Done(), (std::vector<std::string>{"a_1", "b_2"}));
  EXPECT_EQ(Reasons(), std::vector<std::error_code>(3, Errno(ENOENT)));
  EXPECT_EQ(recorder.renamed, 2u);
  EXPECT_EQ(recorder.processed, 5u);
  EXPECT_TRUE(recorder.counters_agree);
  EXPECT_EQ(root.Names(), (Names{"elsewhere", "outside"}));
  EXPECT_EQ(root.Names("elsewhere"), (Names{"a 1", "b 2", "c_3", "d_4", "e_5"}));
  ExpectContents("elsewhere");
  ExpectOutsideUntouched();

  // Reading the directory again tells the caller it has gone.
  EXPECT_EQ(testing::ReadAgain(listing, fs), Errno(ENOENT));
  EXPECT_EQ(listing.Count(), 0u);
}

TEST_F(FaultTest, ListedFileDeletedBeforeItsTurnFailsAlone) {
  FaultyFileSystem fs;
  fs.before_rename = [&](const char* from, const char*) {
    if (std::string(from) == "a_1") std::filesystem::remove(root / "d/c_3");
  };
  ASSERT_FALSE(Run(fs));

  EXPECT_EQ(Done(), (std::vector<std::string>{"a_1", "b_2", "d_4", "e_5"}));
  EXPECT_EQ(Reasons(), std::vector<std::error_code>{Errno(ENOENT)});
  EXPECT_EQ(recorder.renamed, 4u);
  EXPECT_EQ(recorder.processed, 5u);
  EXPECT_EQ(root.Names("d"), (Names{"a 1", "b 2", "d 4", "e 5"}));
  ExpectContents("d");
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace zav
