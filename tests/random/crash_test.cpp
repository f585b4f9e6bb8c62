// SPDX-License-Identifier: MIT
// A run killed with SIGKILL at a random moment, then every run undone until
// none is left: the directory must be exactly as before the first, names
// and contents. The run goes on in a child process over a few thousand
// files, with collisions and moves into a subdirectory, after an older run
// on the same directory and one on another; its journal is the real one, in
// a folder of its own. Half the kills fall where the journal is made, in
// the first twentieth of a run.
//
//   ZAV_CRASH_SEED=S          runs the one case with seed S
//   ZAV_CRASH_SOAK_SECONDS=T  kills runs for T seconds and prints the count;
//                             on /dev/shm unless TMPDIR says otherwise, as a
//                             kill owes nothing to the disk
//
// Each case compares the names and inodes of the tree (a rename keeps the
// inode), which is cheap; the contents are compared before the first case
// and after the last.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "tests/support/env_number.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::EnvNumber;
using testing::Snapshot;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 3000;
constexpr int kKills = 24;

// Name -> inode of every entry of the run directories and the subdirectory.
std::map<std::string, std::uint64_t> Identities(const TempDir& root) {
  std::map<std::string, std::uint64_t> identities;
  for (const std::string folder : {"d", "d/sub", "e"}) {
    DIR* dir = ::opendir((root / folder).c_str());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") identities[folder + "/" + entry->d_name] = entry->d_ino;
    }
    ::closedir(dir);
  }
  return identities;
}

// Files a_0000 ..., some of them already taken as "a 0000", and some "@b..."
// that the run moves into sub/.
void Build(const TempDir& root, std::mt19937_64& rng) {
  root.AddDirectory("d");
  root.AddDirectory("d/sub");
  root.AddDirectory("e");
  root.AddFiles({"e/x_1", "e/x_2"});
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    const int kind = int(rng() % 10);
    std::snprintf(name, sizeof name, kind == 0 ? "@b%04d" : "a_%04d", i);
    root.AddFile(std::string("d/") + name);
    if (kind == 1) {
      std::snprintf(name, sizeof name, "a %04d", i);
      root.AddFile(std::string("d/") + name);
    }
  }
}

// The older runs: a hundred files of the directory, and the other directory.
RenameOptions OlderOptions() {
  RenameOptions options;
  options.Insert = true;
  options.InsertKind = RenameOptions::Kind::kText;
  options.InsertText = "r0";
  options.InsertPosition = RenameOptions::Position::kEnd;
  options.Include = {"a_00??"};
  return options;
}

RenameOptions CrashOptions() {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.Substitute = true;
  options.FindText = "@";
  options.ReplaceText = "sub/";
  options.WordInitials = true;
  return options;
}

// Runs in a child and kills it after `delay`; the child's own run has no
// time to finish on purpose only sometimes. Returns whether it was killed.
bool RunAndKill(const TempDir& root, const std::string& state, std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child == 0) {
    const auto store = MakePosixJournalStore(state);
    DirectoryListing listing;
    ProgressObserver quiet;
    ConvertDirectory(PosixFileSystem(), listing, CrashOptions(), root / "d", quiet, store.get());
    ::_exit(0);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

// Takes back every run on `directory`, newest first, until none is left;
// none may be refused.
void UndoAll(JournalStore& store, const std::string& directory) {
  for (int undos = 0;; ++undos) {
    UndoTarget target;
    const std::error_code found = FindUndo(PosixFileSystem(), store, directory, target);
    if (found == JournalError::kNoRun) return;
    ASSERT_FALSE(found) << "an undo refused: " << found.message();
    ASSERT_LT(undos, 4) << "an undo that never ends";
    ProgressObserver quiet;
    const RunSummary summary = Undo(target, &store, quiet);
    EXPECT_FALSE(summary.error) << summary.error.message();
    EXPECT_EQ(summary.failed, 0u);
  }
}

// Runs `options` over `directory`, journalled in `state`, to its end.
void RunWhole(const std::string& state, const std::string& directory,
              const RenameOptions& options) {
  const auto store = MakePosixJournalStore(state);
  DirectoryListing listing;
  ProgressObserver quiet;
  ConvertDirectory(PosixFileSystem(), listing, options, directory, quiet, store.get());
}

// One kill and undo over `root`, which must come back as `before`; false
// when it did not. The journals go to a fresh folder each time.
bool KillAndUndo(const TempDir& root, const std::map<std::string, std::uint64_t>& before,
                 std::uint64_t seed, std::chrono::microseconds longest, bool& killed) {
  std::mt19937_64 rng(seed);
  const std::string state = root / "state";
  RunWhole(state, root / "e", CrashOptions());
  RunWhole(state, root / "d", OlderOptions());
  // Within the first three quarters of a run (a run let finish is the case
  // before the loop, and a kill is what is tested here), half of them in
  // its first twentieth, where the journal is made.
  const std::int64_t span = rng() % 2 ? longest.count() / 20 : longest.count() * 3 / 4;
  const auto delay = std::chrono::microseconds(std::int64_t(rng() % std::uint64_t(span + 1)));
  killed = RunAndKill(root, state, delay);

  const auto store = MakePosixJournalStore(state);
  UndoAll(*store, root / "e");
  UndoAll(*store, root / "d");
  std::filesystem::remove_all(state);
  const auto after = Identities(root);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the tree after the undo differs";
  if (!::testing::Test::HasFailure()) return true;
  std::cerr << "Failing case: seed " << seed << ", killed after " << delay.count()
            << " us (repeat it with ZAV_CRASH_SEED=" << seed << ")\n";
  return false;
}

TEST(CrashTest, UndoAfterSigkillGivesBackTheTreeOfBefore) {
  const std::uint64_t soak_seconds = EnvNumber("ZAV_CRASH_SOAK_SECONDS", 0);
  if (soak_seconds && !std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm"))
    ::setenv("TMPDIR", "/dev/shm", 0);
  std::mt19937_64 rng(0);
  TempDir root;
  Build(root, rng);
  const auto before = Snapshot(root / "d");
  // How long a whole run takes here, undone at once: the kills land anywhere in it.
  std::chrono::microseconds longest;
  {
    const auto store = MakePosixJournalStore(root / "state");
    DirectoryListing listing;
    ProgressObserver quiet;
    const auto start = Clock::now();
    ConvertDirectory(PosixFileSystem(), listing, CrashOptions(), root / "d", quiet, store.get());
    longest = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    UndoTarget target;
    ASSERT_FALSE(FindUndo(PosixFileSystem(), *store, root / "d", target));
    Undo(target, store.get(), quiet);
    ASSERT_TRUE(Snapshot(root / "d") == before) << "a whole run, undone";
  }
  const auto identities = Identities(root);
  bool killed = false;
  if (std::getenv("ZAV_CRASH_SEED")) {
    KillAndUndo(root, identities, EnvNumber("ZAV_CRASH_SEED", 0), longest, killed);
    EXPECT_TRUE(Snapshot(root / "d") == before);
    return;
  }
  const auto end = Clock::now() + std::chrono::seconds(soak_seconds);
  const std::uint64_t first = soak_seconds ? std::random_device()() * 1000003ull : 1;
  std::uint64_t cases = 0, kills = 0;
  while (soak_seconds ? Clock::now() < end : cases < kKills) {
    if (!KillAndUndo(root, identities, first + cases, longest, killed)) break;
    ++cases;
    kills += killed;
  }
  EXPECT_TRUE(Snapshot(root / "d") == before) << "the contents after the last undo differ";
  std::cout << cases << " runs undone after " << kills << " of them were killed in " << root.path()
            << " (a whole run: " << longest.count() << " us)\n";
}

}  // namespace
}  // namespace zav
