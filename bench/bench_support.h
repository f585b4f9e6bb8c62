// SPDX-License-Identifier: MIT
// What the benchmarks share: sample directories on disk and an interleaved
// comparison of two ways of renaming the same files.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zav {
class FileSystem;
}

namespace zav::bench {

// A typical music-folder name of 30-60 bytes with underscores, different for
// every index.
std::string SampleName(std::size_t i);

// A fresh directory holding `count` empty files, under $ZAV_BENCH_DIR
// (default /tmp).
std::string MakeDirectory(std::size_t count, bool accented = false);
void RemoveDirectory(const std::string& path);

// A directory from MakeDirectory, removed with all it holds when it goes, so
// that a benchmark stopped by an error leaves no million files behind.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::size_t count) : path_(MakeDirectory(count)) {}
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The engine's run turning underscores into spaces, with nobody watching.
void EngineRun(const std::string& path);

// What a hand-written renamer would do: list, sort as the listing does,
// turn underscores into spaces, rename without replacing.
void BareRenameLoop(const std::string& path);
// The same making every new name and renaming nothing: the floor for a dry run.
void BareNamesLoop(const std::string& path);

// The engine's dry run turning underscores into spaces over `fs` (the
// dry-run file system, or a DryRunCache as the preview holds one).
void EngineDryRun(FileSystem& fs, const std::string& path);

using Renamer = std::function<void(const std::string& directory)>;

// Two timed steps measured side by side, iteration after iteration, taking
// turns at going first so that neither gains from the other's warm caches.
class PairedTimes {
 public:
  // Runs both steps, each returning its time in seconds; the iteration time
  // is the subject's.
  void Measure(benchmark::State& state, const std::function<double()>& subject,
               const std::function<double()>& baseline);
  // Both means, in milliseconds, the median of their ratio and `files`.
  void Report(benchmark::State& state, std::string_view subject_name,
              std::string_view baseline_name, std::size_t files);

 private:
  double subject_total_ = 0, baseline_total_ = 0;
  std::vector<double> ratios_;
  bool subject_first_ = false;
};

// Each iteration times `subject` and `baseline` on two fresh directories of
// `count` files, alternating which goes first. The iteration time is the
// subject's; the counters give both means and the median of their ratio.
// `after_each`, when given, runs once both directories of an iteration are
// removed, outside the timed steps.
void CompareOnFreshDirectories(benchmark::State& state, std::size_t count, const Renamer& subject,
                               const char* subject_name, const Renamer& baseline,
                               const char* baseline_name,
                               const std::function<void()>& after_each = {});

}  // namespace zav::bench
