// SPDX-License-Identifier: MIT
// zavfiles-cli on FUSE mounts (tests/mounts/mounts.h), each run on a fresh
// directory of sample files made on the mount:
//   foldfs (case-insensitive): every name changing case only (--lower-case)
//     beside every name changing otherwise (--underscores-to-spaces);
//   bindfs (no no-replace rename) and FAT through fusefat (neither that nor
//     hard links): the run beside a bare loop making the same system calls
//     the engine makes there for each file;
//   the round-trip share (foldfs answering each call 2 ms late): the dry run
//     and the preview's first run beside the bare loop listing, sorting and
//     making the new names; the journalled run beside the bare rename loop,
//     and its undo timed in the same iterations.
// A mount the machine cannot make is reported as an error and skipped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"
#include "tests/mounts/mounts.h"
#include "tests/mounts/run_tool.h"

namespace {

using zav::testing::MountKind;

zav::bench::Renamer Cli(const char* option) {
  return [option](const std::string& dir) {
    if (zav::testing::RunTool({option, "-q", dir}).status != 0) std::abort();
  };
}

// The files of `dir`, in listing order.
std::vector<std::string> Listed(int dir_fd) {
  DIR* stream = ::fdopendir(::dup(dir_fd));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  ::closedir(stream);
  std::sort(names.begin(), names.end(), zav::ListingLess);
  return names;
}

// "_" to " " for every file, each by the steps the engine takes where a
// rename cannot refuse to replace: move the file to a fresh name (nothing
// can stand there), link it to the new name (a link never replaces), drop
// the fresh name; or, without links, reserve the new name by an exclusive
// create, check the placeholder is still the one created, rename over it.
void BareSteps(const std::string& dir, bool links) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int serial = 0;
  for (const std::string& name : Listed(dir_fd)) {
    std::string new_name = name;
    std::replace(new_name.begin(), new_name.end(), '_', ' ');
    bool ok;
    if (links) {
      const std::string fresh = ".zavbench-" + std::to_string(serial++);
      ok = ::renameat(dir_fd, name.c_str(), dir_fd, fresh.c_str()) == 0 &&
           ::linkat(dir_fd, fresh.c_str(), dir_fd, new_name.c_str(), 0) == 0 &&
           ::unlinkat(dir_fd, fresh.c_str(), 0) == 0;
    } else {
      const int fd =
          ::openat(dir_fd, new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      struct stat created, named;
      ok = fd >= 0 && ::fstat(fd, &created) == 0 &&
           ::fstatat(dir_fd, new_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           created.st_size == named.st_size && ::close(fd) == 0 &&
           ::renameat(dir_fd, name.c_str(), dir_fd, new_name.c_str()) == 0;
    }
    if (!ok) std::abort();
  }
  ::close(dir_fd);
}

bool OnMount(benchmark::State& state, MountKind kind) {
  std::string why_not;
  const std::string point = zav::testing::MountPoint(kind, why_not);
  if (point.empty()) {
    state.SkipWithError(why_not.c_str());
    return false;
  }
  ::setenv("ZAV_BENCH_DIR", point.c_str(), 1);
  return true;
}

void BM_FoldCaseOnlyBesideOrdinary(benchmark::State& state) {
  if (!OnMount(state, MountKind::kFold)) return;
  zav::bench::CompareOnFreshDirectories(state, 2000, Cli("--lower-case"), "case_only",
                                        Cli("--underscores-to-spaces"), "ordinary");
}
BENCHMARK(BM_FoldCaseOnlyBesideOrdinary)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_BindfsBesideBareSteps(benchmark::State& state) {
  if (!OnMount(state, MountKind::kBindfs)) return;
  zav::bench::CompareOnFreshDirectories(
      state, 2000, Cli("--underscores-to-spaces"), "cli",
      [](const std::string& dir) { BareSteps(dir, true); }, "bare");
}
BENCHMARK(BM_BindfsBesideBareSteps)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// FAT through fusefat takes tenths of a second per new file: fewer files.
void BM_FatBesideBareSteps(benchmark::State& state) {
  if (!OnMount(state, MountKind::kFat)) return;
  zav::bench::CompareOnFreshDirectories(
      state, 100, Cli("--underscores-to-spaces"), "cli",
      [](const std::string& dir) { BareSteps(dir, false); }, "bare");
}
BENCHMARK(BM_FatBesideBareSteps)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Sets foldfs's delay for every call on the mount at `point`.
void Delay(const std::string& point, int ms) {
  std::ofstream(point + "/.control") << "delay " << ms << "\n";
}

double SecondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The files are made and removed with the delay off; every step is timed
// with it on. The iteration time is the dry run's; the preview's first run
// (the dry run keeping what it learns, as the preview window holds one) is
// timed in the same iterations.
void BM_RoundTripDryRunBesideBareNames(benchmark::State& state) {
  if (!OnMount(state, MountKind::kRoundTrip)) return;
  const std::string point = std::getenv("ZAV_BENCH_DIR");
  const auto files = static_cast<std::size_t>(state.range(0));
  Delay(point, 0);
  auto dir = std::make_unique<zav::bench::ScratchDirectory>(files);
  Delay(point, zav::testing::kRoundTripMs);
  zav::bench::PairedTimes times;
  double preview_total = 0;
  for (auto _ : state) {
    times.Measure(
        state,
        [&] {
          return SecondsOf([&] {
            const auto tool =
                zav::testing::RunTool({"-n", "-q", "--underscores-to-spaces", dir->path()});
            if (tool.status != 0) std::abort();
          });
        },
        [&] { return SecondsOf([&] { zav::bench::BareNamesLoop(dir->path()); }); });
    preview_total += SecondsOf([&] {
      const std::unique_ptr<zav::DryRunCache> preview = zav::MakeDryRunCache();
      zav::bench::EngineDryRun(*preview, dir->path());
    });
  }
  times.Report(state, "dry_run", "bare_names", files);
  state.counters["preview_first_run_ms"] = 1e3 * preview_total / double(state.iterations());
  Delay(point, 0);
  dir.reset();
}
BENCHMARK(BM_RoundTripDryRunBesideBareNames)
    ->Arg(10'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Two fresh directories an iteration, made and removed with the delay off.
void BM_RoundTripRunBesideBareLoop(benchmark::State& state) {
  if (!OnMount(state, MountKind::kRoundTrip)) return;
  const std::string point = std::getenv("ZAV_BENCH_DIR");
  const auto files = static_cast<std::size_t>(state.range(0));
  zav::bench::PairedTimes times;
  double undo_total = 0;
  for (auto _ : state) {
    Delay(point, 0);
    auto run_dir = std::make_unique<zav::bench::ScratchDirectory>(files);
    auto loop_dir = std::make_unique<zav::bench::ScratchDirectory>(files);
    Delay(point, zav::testing::kRoundTripMs);
    times.Measure(
        state,
        [&] {
          return SecondsOf([&] {
            if (zav::testing::RunTool({"-q", "--underscores-to-spaces", run_dir->path()}).status)
              std::abort();
          });
        },
        [&] { return SecondsOf([&] { zav::bench::BareRenameLoop(loop_dir->path()); }); });
    undo_total += SecondsOf([&] {
      if (zav::testing::RunTool({"-q", "--undo", run_dir->path()}).status) std::abort();
    });
    Delay(point, 0);
  }
  times.Report(state, "run", "bare_loop", files);
  state.counters["undo_ms"] = 1e3 * undo_total / double(state.iterations());
}
BENCHMARK(BM_RoundTripRunBesideBareLoop)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
