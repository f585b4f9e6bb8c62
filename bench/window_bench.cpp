// SPDX-License-Identifier: MIT
// A whole run through the windows ("&Converti", the progress window painted on
// screen while the files are renamed, "Esci") beside the engine doing the same
// work alone, over the same files, in the same benchmark run; the preview
// window brought up to date after an option change beside the engine's dry
// run alone; and, over a million files, the longest the window leaves its
// events waiting while the preview is computed and while the user types.
//
//   build/bench/window_bench [--benchmark_filter=...]          # offscreen
//   xvfb-run -a -s '-screen 0 1280x800x24' env QT_QPA_PLATFORM=xcb build/bench/window_bench
//
// ZAV_BENCH_DIR chooses where the directories are made (default /tmp).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "engine/engine.h"
#include "ui/Anteprima.h"
#include "ui/Stato.h"
#include "ui/ZavUnit.h"

namespace {

using namespace zav::bench;

// Counts the paint events a widget really receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// The windows as the program wires them, with "Cambia '_' in spazi" ticked.
struct Windows {
  Windows() : form2(&form1) {
    form1.OnConvert = [this](const zav::RunRequest& run) {
      form2.Run(zav::PosixFileSystem(), zav::QtDialogs::Instance(), run);
    };
    form1.CheckBox1->setChecked(true);
    form1.show();
    // "Esci" as soon as the run has ended, from the window's own event loop.
    QObject::connect(&form2, &zav::TForm2::RunEnded, &form2,
                     [this] { QTimer::singleShot(0, form2.BitBtn1, &QPushButton::click); });
  }
  void Run(const std::string& path) {
    form1.Edit6->setText(QString::fromStdString(path));
    form1.Button1Click();
  }
  zav::TForm1 form1;
  zav::TForm2 form2;
};

// The same work without a window: the run, which reads the directory once.
void EngineRunAndReread(const std::string& path) {
  static zav::DirectoryListing listing;
  zav::RenameOptions options;
  options.UnderscoresToSpaces = true;
  zav::ProgressObserver quiet;
  zav::FileSystem& fs = zav::PosixFileSystem();
  if (zav::ConvertDirectory(fs, listing, options, path, quiet).error) std::abort();
}

// Reports the windowed run's time, the engine's and their ratio, and the
// frames the progress bar was painted in during each windowed run.
void BM_WindowedRunVsEngineRun(benchmark::State& state) {
  Windows windows;
  PaintCounter bar_paints(windows.form2.ProgressBar1);
  CompareOnFreshDirectories(
      state, static_cast<std::size_t>(state.range(0)),
      [&](const std::string& dir) { windows.Run(dir); }, "window", EngineRunAndReread, "engine");
  state.counters["frames"] = double(bar_paints.count) / double(state.iterations());
}
BENCHMARK(BM_WindowedRunVsEngineRun)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The preview beside the main window, both shown, over `path`.
struct PreviewWindows : Windows {
  explicit PreviewWindows(const std::string& path) : preview(form1, form2) {
    form1.CheckBox1->setChecked(false);
    form1.Edit6->setText(QString::fromStdString(path));
    preview.show();
    WaitForUpdate();
  }
  // Turns the event loop until the preview shows rows and counts again.
  void WaitForUpdate() {
    QEventLoop loop;
    QObject::connect(&preview, &zav::Anteprima::Updated, &loop, &QEventLoop::quit);
    loop.exec();
  }
  zav::Anteprima preview;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The engine's dry run alone, as `zavfiles-cli -n` makes it, nobody watching.
double EngineDryRun(const std::string& path, bool spaces) {
  zav::RenameOptions options;
  options.UnderscoresToSpaces = spaces;
  zav::DirectoryListing listing;
  zav::ProgressObserver quiet;
  const auto start = std::chrono::steady_clock::now();
  if (zav::ConvertDirectory(zav::DryRunFileSystem(), listing, options, path, quiet).error)
    std::abort();
  return Seconds(std::chrono::steady_clock::now() - start);
}

// Each iteration ticks or unticks "Cambia '_' in spazi" and times until the
// preview shows every row and the counts for the new options; beside it, the
// engine's dry run alone over the same directory.
void BM_PreviewAfterAnOptionChange(benchmark::State& state) {
  const std::string dir = MakeDirectory(static_cast<std::size_t>(state.range(0)));
  {
    PreviewWindows windows(dir);
    double engine_total = 0;
    bool spaces = false;
    for (auto _ : state) {
      spaces = !spaces;
      const auto start = std::chrono::steady_clock::now();
      windows.form1.CheckBox1->setChecked(spaces);
      windows.WaitForUpdate();
      state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start));
      engine_total += EngineDryRun(dir, spaces);
    }
    state.counters["engine_dry_run_ms"] = 1000 * engine_total / double(state.iterations());
    state.counters["rows"] = double(windows.preview.Model->rowCount());
  }
  RemoveDirectory(dir);
}
BENCHMARK(BM_PreviewAfterAnOptionChange)
    ->Arg(100'000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same with the name's steps a user would add on top, which every name
// goes through: a regular expression (a simple pattern and a group), names
// every file system takes and the case of every letter (with "Converti in
// minuscole" for it to act on). Arg 1: a name in four has letters past ASCII.
void BM_PreviewAfterAnOptionChangeWithNameSteps(benchmark::State& state) {
  const std::string dir =
      MakeDirectory(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  {
    PreviewWindows windows(dir);
    zav::TForm1& form1 = windows.form1;
    form1.CheckBox5->setChecked(true);  // "Sostituisci"
    form1.edit1->setText(QStringLiteral("_?(\\d+)"));
    form1.edit2->setText(QStringLiteral(" #$1"));
    form1.CheckBox2->setChecked(true);  // "Converti in minuscole"
    zav::RenameOptions steps = form1.Options();
    steps.Regex = steps.Portable = steps.UnicodeCase = true;
    form1.SetPreviewOptions(steps);
    windows.WaitForUpdate();
    bool spaces = false;
    for (auto _ : state) {
      spaces = !spaces;
      const auto start = std::chrono::steady_clock::now();
      form1.CheckBox1->setChecked(spaces);
      windows.WaitForUpdate();
      state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start));
    }
    state.counters["rows"] = double(windows.preview.Model->rowCount());
  }
  RemoveDirectory(dir);
}
BENCHMARK(BM_PreviewAfterAnOptionChangeWithNameSteps)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The resident set now and at its highest since the last ResetPeak, in bytes.
std::size_t Resident(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The longest time between two turns of the event loop, as a timer due every
// millisecond sees it.
class LoopGaps {
 public:
  LoopGaps() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    longest_ = {};
    last_ = std::chrono::steady_clock::now();
    timer_.start();
  }
  double StopMs() {
    timer_.stop();
    return 1000 * Seconds(longest_);
  }

 private:
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::duration longest_{};
};

// Over a million files: the longest gap between two turns of the event loop
// while the preview is computed after an option change, and while the user
// types a text to insert, one key every 30 ms; the memory the preview adds
// beside the bytes of the names, at its first showing and over all of it;
// the engine's dry run alone beside it.
void BM_PreviewKeepsTheWindowAnswering(benchmark::State& state) {
  const std::size_t files = static_cast<std::size_t>(state.range(0));
  const std::string dir = MakeDirectory(files);
  std::size_t name_bytes = 0;
  for (std::size_t i = 0; i < files; ++i) name_bytes += SampleName(i).size();
  {
    Windows windows;
    windows.form1.CheckBox1->setChecked(false);
    zav::Anteprima preview(windows.form1, windows.form2);
    const auto wait = [&] {
      QEventLoop loop;
      QObject::connect(&preview, &zav::Anteprima::Updated, &loop, &QEventLoop::quit);
      loop.exec();
    };
    // Shown first on no directory: the window's own first showing is the
    // same for any number of files.
    preview.show();
    wait();
    const std::size_t before = Resident("VmRSS:");
    ResetPeak();
    LoopGaps gaps;
    gaps.Start();
    windows.form1.Edit6->setText(QString::fromStdString(dir));
    wait();
    const double first_gap = gaps.StopMs();
    const std::size_t added = Resident("VmHWM:") - before;
    double change_gap = 0, typing_gap = 0, update_ms = 0;
    bool spaces = false;
    for (auto _ : state) {
      spaces = !spaces;
      gaps.Start();
      const auto start = std::chrono::steady_clock::now();
      windows.form1.CheckBox1->setChecked(spaces);
      wait();
      const double took = Seconds(std::chrono::steady_clock::now() - start);
      change_gap = std::max(change_gap, gaps.StopMs());
      update_ms = std::max(update_ms, 1000 * took);
      state.SetIterationTime(took);

      windows.form1.CheckBox11->setChecked(true);
      windows.form1.Edit3->clear();
      gaps.Start();
      for (const char key : std::string("new_prefix")) {
        QTest::keyClick(windows.form1.Edit3, key);
        QTest::qWait(30);
      }
      wait();
      typing_gap = std::max(typing_gap, gaps.StopMs());
      windows.form1.CheckBox11->setChecked(false);
      wait();
    }
    // The peak again, now over the option changes and the typing too, while
    // a new result was made beside the one shown.
    const std::size_t added_overall = Resident("VmHWM:") - before;
    // The machine's own share: the longest gap while nothing is computed.
    gaps.Start();
    QTest::qWait(1000);
    state.counters["idle_gap_ms"] = gaps.StopMs();
    state.counters["first_gap_ms"] = first_gap;
    state.counters["change_gap_ms"] = change_gap;
    state.counters["typing_gap_ms"] = typing_gap;
    state.counters["slowest_update_ms"] = update_ms;
    state.counters["name_bytes_MB"] = double(name_bytes) / 1e6;
    state.counters["preview_peak_MB"] = double(added) / 1e6;
    state.counters["preview_peak_overall_MB"] = double(added_overall) / 1e6;
  }
  state.counters["engine_dry_run_ms"] = 1000 * EngineDryRun(dir, true);
  RemoveDirectory(dir);
}
BENCHMARK(BM_PreviewKeepsTheWindowAnswering)
    ->Arg(1'000'000)
    ->Iterations(3)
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
