// SPDX-License-Identifier: MIT
#include "bench/bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/engine.h"

namespace zav::bench {

// The pairs of artist and title repeat after 36 indexes, so the number at the end is what keeps
// names apart. Index 7 takes artist 1 and title 1: "Led-Zeppelin_-_stairway-to-heaven_000007.MP3".
std::string SampleName(std::size_t i) {
  static const char* const artists[] = {"the_beatles", "Led-Zeppelin", "pink_floyd",
                                        "Miles_Davis", "daft-punk",    "queen"};
  static const char* const titles[] = {"come_together", "stairway-to-heaven", "time_(live)",
                                       "so_what",       "one-more-time_2d",   "rocky_ii"};
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s_-_%s_%06zu.MP3", artists[i % 6], titles[(i / 6) % 6], i);
  return buffer;
}

std::string MakeDirectory(std::size_t count, bool accented) {
  const char* root = std::getenv("ZAV_BENCH_DIR");
  std::string path = std::string(root && *root ? root : "/tmp") + "/zavbench-XXXXXX";
  // mkdtemp overwrites the X's in place, so from here on `path` is the name of the real directory.
  if (!::mkdtemp(path.data())) std::abort();
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t i = 0; i < count; ++i) {
    // Accented: a name in four begins with letters past ASCII, as music often has.
    const std::string name = (accented && i % 4 == 0 ? "\xc3\x89t\xc3\xa9_" : "") + SampleName(i);
    // O_EXCL turns a repeated name into an error; without it the directory would quietly hold
    // fewer than `count` files.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      // Out of room or of inodes, most likely: give back what was made.
      std::perror(path.c_str());
      ::close(dir);
      // Done by hand because abort runs no destructors.
      RemoveDirectory(path);
      std::abort();
    }
    ::close(fd);
  }
  ::close(dir);
  return path;
}

// Throws when something cannot be removed, unlike the destructor below, which drops the error.
void RemoveDirectory(const std::string& path) {
  std::filesystem::remove_all(path);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;  // a destructor must not throw
  std::filesystem::remove_all(path_, ignored);
}

void EngineRun(const std::string& path) {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  DirectoryListing listing;
  ProgressObserver quiet;
  // A run that ends in an error stops the whole program, so its time is never reported as a
  // result.
  if (ConvertDirectory(PosixFileSystem(), listing, options, path, quiet).error) std::abort();
}

namespace {

// The bare loop; with `rename` false it makes every new name and renames
// nothing. Returns how many names change, so that none is left unmade.
std::size_t BareLoop(const std::string& path, bool rename) {
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  // closedir also closes the descriptor its stream was made from; the duplicate keeps `dir` open
  // for the renames below.
  DIR* stream = ::fdopendir(::dup(dir));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream))
    if (entry->d_name[0] != '.' && entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  ::closedir(stream);
  std::sort(names.begin(), names.end(), ListingLess);
  // One string serves every name, so its buffer is reused instead of allocated each time round.
  std::string target;
  std::size_t changed = 0;
  for (const auto& name : names) {
    target = name;
    std::replace(target.begin(), target.end(), '_', ' ');
    if (target == name) continue;
    ++changed;
    if (rename) ::renameat2(dir, name.c_str(), dir, target.c_str(), RENAME_NOREPLACE);
  }
  ::close(dir);
  return changed;
}

}  // namespace

void BareRenameLoop(const std::string& path) {
  BareLoop(path, true);
}

void BareNamesLoop(const std::string& path) {
  // Using the count keeps the compiler from dropping the work that led to it.
  benchmark::DoNotOptimize(BareLoop(path, false));
}

// The same call as EngineRun: only the `fs` passed in decides whether files are really renamed.
void EngineDryRun(FileSystem& fs, const std::string& path) {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  DirectoryListing listing;
  ProgressObserver quiet;
  if (ConvertDirectory(fs, listing, options, path, quiet).error) std::abort();
}

void CompareOnFreshDirectories(benchmark::State& state, std::size_t count, const Renamer& subject,
                               const char* subject_name, const Renamer& baseline,
                               const char* baseline_name, const std::function<void()>& after_each) {
  using Clock = std::chrono::steady_clock;
  auto time = [](const Renamer& run, const std::string& dir) {
    const auto start = Clock::now();
    run(dir);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  PairedTimes times;
  for (auto _ : state) {
    {
      // New directories for each iteration, since a run leaves no underscores for a second one to
      // change. The sync keeps the writes of making them out of the timed steps, and the inner
      // scope removes both before `after_each` runs.
      const ScratchDirectory a(count);
      const ScratchDirectory b(count);
      ::sync();
      times.Measure(
          state, [&] { return time(subject, a.path()); }, [&] { return time(baseline, b.path()); });
    }
    if (after_each) after_each();
  }
  times.Report(state, subject_name, baseline_name, count);
}

void PairedTimes::Measure(benchmark::State& state, const std::function<double()>& subject,
                          const std::function<double()>& baseline) {
  // Flipped before use, so the subject goes first in the first, third and fifth calls and the
  // baseline in those between.
  subject_first_ = !subject_first_;
  double subject_time, baseline_time;
  if (subject_first_) {
    subject_time = subject();
    baseline_time = baseline();
  } else {
    baseline_time = baseline();
    subject_time = subject();
  }
  // Counts only for a benchmark registered with UseManualTime.
  state.SetIterationTime(subject_time);
  subject_total_ += subject_time;
  baseline_total_ += baseline_time;
  // Kept pair by pair, so a slow spell of the disk that hits both steps largely cancels out. Above
  // 1 the subject was the slower: 0.3 s against 0.2 s gives 1.5.
  ratios_.push_back(subject_time / baseline_time);
}

// Call it once, after the loop, with Measure called exactly once per iteration: the means divide
// by the iteration count, and the median needs at least one ratio.
void PairedTimes::Report(benchmark::State& state, std::string_view subject_name,
                         std::string_view baseline_name, std::size_t files) {
  std::sort(ratios_.begin(), ratios_.end());
  const double n = double(state.iterations());
  state.counters[std::string(subject_name) + "_ms"] = 1e3 * subject_total_ / n;
  state.counters[std::string(baseline_name) + "_ms"] = 1e3 * baseline_total_ / n;
  // Five ratios give index 2, the middle one; two give index 1, the larger, as an even count takes
  // the upper of its middle pair.
  state.counters["ratio_median"] = ratios_[ratios_.size() / 2];
  state.counters["files"] = double(files);
}

}  // namespace zav::bench
