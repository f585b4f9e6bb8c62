// SPDX-License-Identifier: MIT
// What the journal costs: a journalled run beside the bare sorted renameat2
// loop, and an undo beside a bare loop renaming every file back from a plan
// held in memory, both on real directories of 100,000 and of a million files.
//
//   build/bench/journal_bench [--benchmark_filter=...]
//   build/bench/journal_bench --benchmark_filter=/100000/   # 100,000 files only
//
// ZAV_BENCH_DIR chooses where the directories and the journals go (default
// /tmp): keep them on the same disk, as a user's home and music are. At a
// million files an iteration holds two directories of a million files and
// the run's journal there, all of it in memory on tmpfs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"

namespace {

using namespace zav::bench;
using Clock = std::chrono::steady_clock;

// The journals of one iteration, in a fresh folder beside the directories,
// removed with it: a million files' journal is tens of megabytes, and each
// iteration's undo searches a folder holding its own run alone.
class StateFolder {
 public:
  StateFolder() : store_(zav::MakePosixJournalStore(folder_.path() + "/zavfiles")) {}
  zav::JournalStore& store() { return *store_; }

 private:
  ScratchDirectory folder_{0};
  std::unique_ptr<zav::JournalStore> store_;  // closed before the folder goes
};

// Thrown when the engine does not do what the benchmark times; the
// benchmark stops with it, every directory removed on the way out.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void JournalledRun(const std::string& path, zav::JournalStore& store) {
  zav::RenameOptions options;
  options.UnderscoresToSpaces = true;
  zav::DirectoryListing listing;
  zav::ProgressObserver quiet;
  const zav::RunSummary summary =
      zav::ConvertDirectory(zav::PosixFileSystem(), listing, options, path, quiet, &store);
  if (summary.error) throw Failure("the journalled run failed");
  if (summary.unrecorded) throw Failure("the run was not recorded");
}

void BM_JournalledRunVsBareLoop(benchmark::State& state) {
  std::optional<StateFolder> folder(std::in_place);
  try {
    CompareOnFreshDirectories(
        state, static_cast<std::size_t>(state.range(0)),
        [&](const std::string& dir) { JournalledRun(dir, folder->store()); }, "journalled",
        BareRenameLoop, "bare", [&] { folder.emplace(); });
  } catch (const Failure& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_JournalledRunVsBareLoop)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalledRunVsBareLoop)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each iteration runs two fresh directories (untimed), then times the undo
// of one beside a bare loop renaming the other back from the plan in memory,
// in reverse order, alternating which goes first.
void UndoVsBareLoop(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  PairedTimes times;
  for (auto _ : state) {
    StateFolder folder;
    const ScratchDirectory a(count);
    const ScratchDirectory b(count);
    std::vector<std::pair<std::string, std::string>> plan;  // new name, old name
    plan.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string name = SampleName(i);
      std::string renamed = name;
      std::replace(renamed.begin(), renamed.end(), '_', ' ');
      plan.emplace_back(std::move(renamed), std::move(name));
    }
    std::sort(plan.begin(), plan.end(),
              [](const auto& x, const auto& y) { return zav::ListingLess(x.second, y.second); });
    JournalledRun(a.path(), folder.store());
    BareRenameLoop(b.path());
    ::sync();

    auto undo = [&] {
      const auto start = Clock::now();
      zav::UndoTarget target;
      zav::ProgressObserver quiet;
      if (zav::FindUndo(zav::PosixFileSystem(), folder.store(), a.path(), target))
        throw Failure("no run to undo");
      const zav::RunSummary summary = zav::Undo(target, &folder.store(), quiet);
      if (summary.error || summary.renamed != count) throw Failure("the undo failed");
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto bare = [&] {
      const auto start = Clock::now();
      const int dir = ::open(b.path().c_str(), O_RDONLY | O_DIRECTORY);
      for (auto it = plan.rbegin(); it != plan.rend(); ++it)
        ::renameat2(dir, it->first.c_str(), dir, it->second.c_str(), RENAME_NOREPLACE);
      ::close(dir);
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    times.Measure(state, undo, bare);
  }
  times.Report(state, "undo", "bare", count);
}
void BM_UndoVsBareLoop(benchmark::State& state) {
  try {
    UndoVsBareLoop(state);
  } catch (const Failure& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_UndoVsBareLoop)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoVsBareLoop)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the identity check costs beside the rename it guards: one statx of
// every name of a fresh directory (inode, kind and birth time, as the run
// records them and the undo checks them), then one renameat2 of each, in
// the same process, alternating which goes first.
void BM_IdentityCheckVsRename(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  PairedTimes times;
  for (auto _ : state) {
    const std::string path = MakeDirectory(count);
    std::vector<std::string> names;
    DIR* stream = ::opendir(path.c_str());
    while (const dirent* entry = ::readdir(stream))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(stream);
    std::vector<std::string> targets;
    for (const std::string& name : names) targets.push_back(name + ".x");
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    bool renamed = false;
    // Each name as it is now, whichever step went first.
    auto identify = [&] {
      const auto start = Clock::now();
      struct statx st;
      for (const std::string& name : renamed ? targets : names)
        ::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st);
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto rename = [&] {
      const auto start = Clock::now();
      for (std::size_t i = 0; i < names.size(); ++i)
        ::renameat2(dir, names[i].c_str(), dir, targets[i].c_str(), RENAME_NOREPLACE);
      renamed = true;
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    times.Measure(state, identify, rename);
    ::close(dir);
    RemoveDirectory(path);
  }
  times.Report(state, "statx", "rename", count);
}
BENCHMARK(BM_IdentityCheckVsRename)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
