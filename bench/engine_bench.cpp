// SPDX-License-Identifier: MIT
// Speed and memory of the engine beside bare system-call loops doing the same
// work, measured in the same run on a real directory.
//
//   build/bench/engine_bench [--benchmark_filter=...]
//
// ZAV_BENCH_DIR chooses where the directories are made (default /tmp).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/bench_support.h"
#include "engine/engine.h"
#include "engine/fs/name_table.h"
#include "engine/names/name_filter.h"

namespace {

using namespace zav::bench;

// Reports the engine's time, the bare loop's and their ratio.
void BM_ConvertVsBareLoop(benchmark::State& state) {
  CompareOnFreshDirectories(state, static_cast<std::size_t>(state.range(0)), EngineRun, "engine",
                            BareRenameLoop, "bare");
}
BENCHMARK(BM_ConvertVsBareLoop)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The dry run (`zavfiles-cli -n`'s) beside the bare loop listing, sorting and
// making the new names, over one directory.
void BM_DryRunBesideBareNames(benchmark::State& state) {
  const ScratchDirectory dir(static_cast<std::size_t>(state.range(0)));
  ::sync();
  PairedTimes times;
  const auto time = [&](auto step) {
    const auto start = std::chrono::steady_clock::now();
    step(dir.path());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state)
    times.Measure(
        state,
        [&] {
          return time([](const std::string& d) { EngineDryRun(zav::DryRunFileSystem(), d); });
        },
        [&] { return time(BareNamesLoop); });
  times.Report(state, "dry_run", "bare_names", std::size_t(state.range(0)));
}
BENCHMARK(BM_DryRunBesideBareNames)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TransformNameEveryOption(benchmark::State& state) {
  zav::RenameOptions o;
  o.UnderscoresToSpaces = o.HyphensToSpaces = o.Substitute = o.NdToUpper = o.RomanToUpper =
      o.WordInitials = o.UpperInParentheses = o.CollapseSpaces = o.Insert = o.IncludeExtension =
          o.Swap = o.LowerCase = o.FirstUpper = true;
  o.FindText = "time";
  o.ReplaceText = "Time";
  o.InsertPosition = zav::RenameOptions::Position::kEnd;
  o.SeparatorKind = zav::RenameOptions::Separator::kSpaceHyphenSpace;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 36; ++i) names.push_back(SampleName(i * 7 + 3));
  std::string name;
  std::size_t i = 0;
  for (auto _ : state) {
    name = names[i % names.size()];
    zav::TransformNameInPlace(name, i, o);
    benchmark::DoNotOptimize(name.data());
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransformNameEveryOption);

// Bytes the allocator has handed out, large (mapped) blocks included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Listing a directory of a million names beside a bare readdir + sort.
class MillionNames : public benchmark::Fixture {
 public:
  static std::string& Path() {
    static std::string path;
    return path;
  }
  void SetUp(const benchmark::State&) override {
    if (Path().empty()) Path() = MakeDirectory(1'000'000);
  }
};

BENCHMARK_DEFINE_F(MillionNames, EngineListing)(benchmark::State& state) {
  std::unique_ptr<zav::Directory> dir;
  if (zav::PosixFileSystem().OpenDirectory(Path(), dir)) std::abort();
  std::size_t kept = 0, name_bytes = 0, count = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    {
      zav::DirectoryListing listing;
      if (listing.Show(*dir)) std::abort();
      kept = HeapInUse() - before;
      count = listing.Count();
      name_bytes = 0;
      for (std::size_t i = 0; i < count; ++i) name_bytes += listing.Name(i).size();
    }
  }
  state.counters["names"] = double(count);
  state.counters["bytes_per_name_beyond_names"] = double(kept - name_bytes) / double(count);
}
BENCHMARK_REGISTER_F(MillionNames, EngineListing)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(MillionNames, BareReaddirSort)(benchmark::State& state) {
  for (auto _ : state) {
    DIR* stream = ::opendir(Path().c_str());
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream))
      if (entry->d_name[0] != '.' && entry->d_type == DT_REG) names.emplace_back(entry->d_name);
    ::closedir(stream);
    std::sort(names.begin(), names.end(), zav::ListingLess);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK_REGISTER_F(MillionNames, BareReaddirSort)->Iterations(5)->Unit(benchmark::kMillisecond);

// The run's order over a listing of a million names: the listing's own
// order (case folded, then bytes) against the natural order, each sorting the
// same table of places in the listing as a run with --natural-order does.
class MillionListed : public benchmark::Fixture {
 public:
  static zav::DirectoryListing& Listing() {
    static zav::DirectoryListing listing = [] {
      struct Names final : zav::Directory {
        std::string path = "/names/";
        const std::string& Path() const override { return path; }
        std::error_code List(zav::EntrySink& sink) override {
          for (std::size_t i = 0; i < 1'000'000; ++i)
            sink.OnEntry(SampleName(i), zav::EntryKind::kFile, i + 1);
          return {};
        }
        std::error_code Rename(const char*, const char*) override { return {}; }
      } names;
      zav::DirectoryListing made;
      if (made.Show(names)) std::abort();
      return made;
    }();
    return listing;
  }
  template <typename Less>
  static void SortPlaces(benchmark::State& state, Less less) {
    const zav::DirectoryListing& listing = Listing();
    for (auto _ : state) {
      state.PauseTiming();
      // A shuffled start, so that neither order meets its work done.
      std::vector<std::uint32_t> places(listing.Count());
      for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = std::uint32_t((i * 7'919) % places.size());
      state.ResumeTiming();
      std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
        return less(listing.Name(a), listing.Name(b));
      });
      benchmark::DoNotOptimize(places.data());
    }
  }
};

BENCHMARK_DEFINE_F(MillionListed, ListingOrder)(benchmark::State& state) {
  SortPlaces(state, zav::ListingLess);
}
BENCHMARK_REGISTER_F(MillionListed, ListingOrder)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(MillionListed, NaturalOrder)(benchmark::State& state) {
  SortPlaces(state, zav::NaturalLess);
}
BENCHMARK_REGISTER_F(MillionListed, NaturalOrder)->Iterations(5)->Unit(benchmark::kMillisecond);

// The dry run's table of names beside std::unordered_set, each over a
// million names kept once elsewhere (the listing's): the time to fill it and
// look up every name and as many that are not there, and the bytes it takes
// beside the names.
class NamesKeptOnce : public benchmark::Fixture {
 public:
  static const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
      std::vector<std::string> made;
      for (std::size_t i = 0; i < 2'000'000; ++i) made.push_back(SampleName(i));
      return made;
    }();
    return names;
  }
  static constexpr std::size_t kKept = 1'000'000;  // the rest are looked up in vain
};

BENCHMARK_DEFINE_F(NamesKeptOnce, NameTable)(benchmark::State& state) {
  const auto& names = Names();
  std::size_t bytes = 0, found = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    zav::NameTable table;
    table.Expect(kKept);
    for (std::uint32_t i = 0; i < kKept; ++i) table.Insert(zav::NameTable::Hash(names[i]), i);
    bytes = HeapInUse() - before;
    found = 0;
    for (const std::string& name : names)
      found += table.Find(zav::NameTable::Hash(name), [&](std::uint32_t i) {
        return zav::NameTable::Same(names[i].c_str(), name, false);
      }) != zav::NameTable::kNone;
  }
  if (found != kKept) std::abort();
  state.counters["bytes_per_name"] = double(bytes) / double(kKept);
}
BENCHMARK_REGISTER_F(NamesKeptOnce, NameTable)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(NamesKeptOnce, UnorderedSet)(benchmark::State& state) {
  const auto& names = Names();
  std::size_t bytes = 0, found = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    std::unordered_set<std::string_view> table;
    table.reserve(kKept);
    for (std::size_t i = 0; i < kKept; ++i) table.insert(names[i]);
    bytes = HeapInUse() - before;
    found = 0;
    for (const std::string& name : names) found += table.count(name);
  }
  if (found != kKept) std::abort();
  state.counters["bytes_per_name"] = double(bytes) / double(kKept);
}
BENCHMARK_REGISTER_F(NamesKeptOnce, UnorderedSet)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!MillionNames::Path().empty()) RemoveDirectory(MillionNames::Path());
}
