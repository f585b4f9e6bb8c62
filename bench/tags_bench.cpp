// SPDX-License-Identifier: MIT
// What names from tags cost: a run reading every file's tags beside the same
// run without them, and beside a bare loop reading the first 64 KB of each
// file, over 10,000 tagged MP3s of 3 MB each. Each is the dry run, which lists,
// reads and judges as the run does and renames nothing, so every iteration
// sees the same directory; the renames cost the same with or without tags.
//
//   build/bench/tags_bench [--benchmark_filter=...]
//
// ZAV_BENCH_DIR chooses where the files go (default /tmp). Past their tags and
// first frames the files are holes, so 30 GB of music fits on any disk; the
// readers never look there. The times are with the files in the page cache.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"
#include "tests/support/tag_fixtures.h"

namespace {

using namespace zav::bench;
using Clock = std::chrono::steady_clock;

// `count` MP3s tagged with artist, album, title and track, each `megabytes` long.
std::string MakeTaggedDirectory(std::size_t count, long megabytes) {
  const std::string dir = MakeDirectory(0);
  for (std::size_t i = 0; i < count; ++i) {
    zav::testing::MusicTags tags;
    tags.artist = "Artist " + std::to_string(i % 97);
    tags.album = "Album " + std::to_string(i % 13);
    tags.title = SampleName(i);
    tags.track = unsigned(i % 20 + 1);
    const std::string path = dir + "/" + SampleName(i) + ".mp3";
    zav::testing::WriteMp3(path, tags, zav::testing::Id3::kV2Utf8, 8);
    if (::truncate(path.c_str(), megabytes << 20) != 0) std::abort();
  }
  return dir;
}

double DryRun(const std::string& dir, const zav::RenameOptions& options) {
  const auto start = Clock::now();
  zav::DirectoryListing listing;
  zav::ProgressObserver quiet;
  const zav::RunSummary summary =
      zav::ConvertDirectory(zav::DryRunFileSystem(), listing, options, dir, quiet);
  if (summary.error || summary.processed == 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// List, then open each file read-only and read its first 64 KB: the least a
// reader of tags at the start of a file does.
double BareReadLoop(const std::string& dir) {
  const auto start = Clock::now();
  std::vector<char> buffer(64 << 10);
  DIR* d = ::opendir(dir.c_str());
  if (!d) std::abort();
  const int at = ::dirfd(d);
  std::size_t read = 0;
  while (const dirent* entry = ::readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) std::abort();
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) read += std::size_t(n);
    ::close(fd);
  }
  ::closedir(d);
  benchmark::DoNotOptimize(read);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident memory since the last reset, in KB.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Arguments: files, megabytes each.
void BM_TagsVsWithoutVsBareRead(benchmark::State& state) {
  const std::string dir =
      MakeTaggedDirectory(std::size_t(state.range(0)), static_cast<long>(state.range(1)));
  zav::RenameOptions with_tags;
  with_tags.FromTags = "%track:2% %artist% - %title%";
  zav::RenameOptions without;
  without.UnderscoresToSpaces = true;
  double tags = 0, plain = 0, bare = 0;
  long peak = 0;
  int turn = 0;
  for (auto _ : state) {
    double t = 0, p = 0, b = 0;
    // Each goes first in turn, so none gains from another's warm caches.
    for (int k = 0; k < 3; ++k) {
      switch ((turn + k) % 3) {
        case 0:
          ResetPeak();
          t = DryRun(dir, with_tags);
          peak = std::max(peak, PeakKb());
          break;
        case 1:
          p = DryRun(dir, without);
          break;
        default:
          b = BareReadLoop(dir);
      }
    }
    ++turn;
    tags += t, plain += p, bare += b;
    state.SetIterationTime(t);
  }
  const double n = double(state.iterations());
  state.counters["tags_ms"] = tags / n * 1e3;
  state.counters["without_ms"] = plain / n * 1e3;
  state.counters["bare64k_ms"] = bare / n * 1e3;
  state.counters["tag_cost_over_bare"] = (tags - plain) / bare;
  state.counters["peak_rss_kb"] = double(peak);
  RemoveDirectory(dir);
}
BENCHMARK(BM_TagsVsWithoutVsBareRead)
    ->Args({10'000, 3})
    ->Args({10'000, 48})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
