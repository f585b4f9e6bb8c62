// A whole run through the windows ("&Converti", the progress window's run and
// re-read, "Esci") beside the engine's run alone over the same files, in the
// same benchmark run, on Qt's offscreen platform.
//
//   build/bench/window_bench [--benchmark_filter=...]
//
// ZAV_BENCH_DIR chooses where the directories are made (default /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ui/Stato.h"
#include "ui/ZavUnit.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string BenchRoot() {
  const char* root = std::getenv("ZAV_BENCH_DIR");
  return root && *root ? root : "/tmp";
}

// Names of 30-60 bytes with underscores, different for every index.
std::string SampleName(std::size_t i) {
  static const char* const artists[] = {"the_beatles", "Led-Zeppelin", "pink_floyd",
                                        "Miles_Davis", "daft-punk",    "queen"};
  static const char* const titles[] = {"come_together", "stairway-to-heaven", "time_(live)",
                                       "so_what",       "one-more-time_2d",   "rocky_ii"};
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s_-_%s_%06zu.MP3", artists[i % 6], titles[(i / 6) % 6], i);
  return buffer;
}

std::string MakeDirectory(std::size_t count) {
  std::string path = BenchRoot() + "/zavbench-XXXXXX";
  if (!::mkdtemp(path.data())) std::abort();
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::openat(dir, SampleName(i).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
  }
  ::close(dir);
  return path;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void EngineRun(const std::string& path) {
  zav::RenameOptions options;
  options.UnderscoresToSpaces = true;
  zav::DirectoryListing listing;
  zav::ProgressObserver quiet;
  if (zav::ConvertDirectory(zav::PosixFileSystem(), listing, options, path, quiet)) std::abort();
}

// The windows as the program wires them, with "Cambia '_' in spazi" ticked.
struct Windows {
  Windows() : form2(form1) {
    form1.Form2 = &form2;
    form1.CheckBox1->setChecked(true);
    form1.show();
    // "Esci" as soon as the run has ended, from the window's own event loop.
    QObject::connect(&form2, &zav::TForm2::RunFinished, &form2,
                     [this] { QTimer::singleShot(0, form2.BitBtn1, &QPushButton::click); });
  }
  void Run(const std::string& path) {
    form1.Edit6->setText(QString::fromStdString(path));
    form1.Button1Click();
  }
  zav::TForm1 form1;
  zav::TForm2 form2;
};

// Each iteration times the engine alone and the windowed run on two fresh
// copies of the same directory, alternating which goes first; reports both
// times and the median of their ratio.
void BM_WindowedRunVsEngineRun(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Windows windows;
  double engine_total = 0, window_total = 0;
  std::vector<double> ratios;
  int repaints = 0;
  bool engine_first = false;
  for (auto _ : state) {
    const std::string a = MakeDirectory(count);
    const std::string b = MakeDirectory(count);
    ::sync();
    engine_first = !engine_first;
    auto time = [](auto run, const std::string& dir) {
      const auto start = Clock::now();
      run(dir);
      return Seconds(Clock::now() - start);
    };
    auto windowed = [&](const std::string& dir) { windows.Run(dir); };
    double engine, window;
    if (engine_first) {
      engine = time(EngineRun, a);
      window = time(windowed, b);
    } else {
      window = time(windowed, b);
      engine = time(EngineRun, a);
    }
    state.SetIterationTime(window);
    engine_total += engine;
    window_total += window;
    ratios.push_back(window / engine);
    repaints = windows.form2.RepaintCount();
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["engine_ms"] = 1e3 * engine_total / double(state.iterations());
  state.counters["window_ms"] = 1e3 * window_total / double(state.iterations());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["repaints"] = repaints;
  state.counters["files"] = double(count);
}
BENCHMARK(BM_WindowedRunVsEngineRun)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setFont(zav::WindowFont());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
