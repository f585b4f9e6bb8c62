// SPDX-License-Identifier: MIT
// Renames into names the same run frees: a numbered folder shifted by one,
// and the permutation that numbering files named by plain numbers makes of
// them (the listing's order 0, 1, 10, 100, ... is not the numbers'),
// journalled, beside a bare loop making the same renames in a safe order.
// The permutation runs each side in a process of its own, whose peak memory
// is reported.
//
//   build/bench/chains_bench [--benchmark_filter=...]
//
// ZAV_BENCH_DIR chooses where the directories and the journals go (default /tmp).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"

namespace {

using namespace zav::bench;
using Clock = std::chrono::steady_clock;

std::string Root() {
  const char* root = std::getenv("ZAV_BENCH_DIR");
  return root && *root ? root : "/tmp";
}

// A fresh directory of `count` empty files named by `name(i)`.
template <typename Name>
std::string Make(std::size_t count, Name name) {
  std::string path = Root() + "/zavchains-XXXXXX";
  if (!::mkdtemp(path.data())) throw std::runtime_error("mkdtemp failed");
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::openat(dir, name(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make a file");
    ::close(fd);
  }
  ::close(dir);
  ::sync();
  return path;
}

std::string Padded(std::size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "%07zu", i);
  return name;
}

// The names of `dir` in the listing's order.
std::vector<std::string> Listed(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end(), zav::ListingLess);
  return names;
}

// Every file of `dir` named by its running number, from `start`, in `width`
// digits (0: no padding): the engine's run of "Rinomina tutto in" with an
// empty base name and separator, journalled in a folder of its own.
void EngineNumbering(const std::string& dir, std::uint64_t start, std::uint64_t width) {
  zav::RenameOptions options;
  options.RenameAll = true;
  options.BaseName.clear();
  options.SeparatorKind = zav::RenameOptions::Separator::kCustom;
  options.CustomSeparator.clear();
  options.NumberStart = start;
  options.NumberWidth = width;
  const std::string state = dir + ".state";
  const auto store = zav::MakePosixJournalStore(state);
  zav::DirectoryListing listing;
  zav::ProgressObserver quiet;
  const zav::RunSummary summary =
      zav::ConvertDirectory(zav::PosixFileSystem(), listing, options, dir, quiet, store.get());
  if (summary.error || summary.failed != 0) throw std::runtime_error("the run failed");
}

// What a hand-written renamer that knows the order would do for a shift by
// one: list, sort, rename from the top down.
void BareShift(const std::string& dir) {
  const std::vector<std::string> names = Listed(dir);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = names.size(); i-- > 0;)
    if (::renameat2(fd, names[i].c_str(), fd, Padded(i + 1).c_str(), RENAME_NOREPLACE) != 0)
      throw std::runtime_error("a bare rename failed");
  ::close(fd);
}

// The same renames as the engine's numbering from 0 without padding, made
// by a hand-written loop that follows each chain to its free end and breaks
// each cycle with a name of its own.
void BarePermutation(const std::string& dir) {
  const std::vector<std::string> names = Listed(dir);
  std::unordered_map<std::string_view, std::size_t> holder;
  holder.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) holder.emplace(names[i], i);
  std::vector<std::string> target(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) target[i] = std::to_string(i);
  std::vector<char> done(names.size(), 0);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  auto rename = [&](const std::string& from, const std::string& to) {
    if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) != 0)
      throw std::runtime_error("a bare rename failed");
  };
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (done[i] || target[i] == names[i]) continue;
    path = {i};
    done[i] = 2;
    std::size_t cycle = SIZE_MAX;
    for (;;) {
      const auto it = holder.find(target[path.back()]);
      if (it == holder.end() || done[it->second] == 1 || target[it->second] == names[it->second])
        break;
      if (done[it->second] == 2) {
        cycle = it->second;
        break;
      }
      done[it->second] = 2;
      path.push_back(it->second);
    }
    if (cycle != SIZE_MAX) {
      const std::string aside = "aside-" + names[cycle];
      rename(names[cycle], aside);
      std::size_t k = path.size();
      while (path[--k] != cycle) rename(names[path[k]], target[path[k]]);
      rename(aside, target[cycle]);
      path.resize(k);
    }
    for (std::size_t k = path.size(); k-- > 0;) rename(names[path[k]], target[path[k]]);
    for (const std::size_t j : path) done[j] = 1;
    done[cycle == SIZE_MAX ? i : cycle] = 1;
  }
  ::close(fd);
}

void Remove(const std::string& dir) {
  RemoveDirectory(dir);
  std::error_code ignored;
  std::filesystem::remove_all(dir + ".state", ignored);
}

void BM_ShiftVsBareLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  PairedTimes times;
  auto timed = [](const auto& run) {
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  try {
    for (auto _ : state) {
      const std::string a = Make(count, Padded), b = Make(count, Padded);
      times.Measure(
          state, [&] { return timed([&] { EngineNumbering(a, 1, 7); }); },
          [&] { return timed([&] { BareShift(b); }); });
      Remove(a);
      Remove(b);
    }
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  times.Report(state, "engine", "bare", count);
}
BENCHMARK(BM_ShiftVsBareLoop)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftVsBareLoop)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs `work` in a child process and returns its wall time; `peak_kb` its
// peak resident memory.
template <typename Work>
double InChild(const Work& work, long& peak_kb) {
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a side failed");
  peak_kb = usage.ru_maxrss;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PermutationVsBareLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  PairedTimes times;
  long engine_kb = 0, bare_kb = 0;
  const auto plain = [](std::size_t i) { return std::to_string(i); };
  try {
    for (auto _ : state) {
      const std::string a = Make(count, plain), b = Make(count, plain);
      times.Measure(
          state, [&] { return InChild([&] { EngineNumbering(a, 0, 0); }, engine_kb); },
          [&] { return InChild([&] { BarePermutation(b); }, bare_kb); });
      Remove(a);
      Remove(b);
    }
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  times.Report(state, "engine", "bare", count);
  state.counters["engine_peak_mb"] = double(engine_kb) / 1024;
  state.counters["bare_peak_mb"] = double(bare_kb) / 1024;
}
BENCHMARK(BM_PermutationVsBareLoop)
    ->Arg(100'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PermutationVsBareLoop)
    ->Arg(1'000'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
