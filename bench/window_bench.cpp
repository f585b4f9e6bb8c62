// SPDX-License-Identifier: MIT
// A whole run through the windows ("&Converti", the progress window painted on
// screen while the files are renamed, "Esci") beside the engine doing the same
// work alone, over the same files, in the same benchmark run.
//
//   build/bench/window_bench [--benchmark_filter=...]          # offscreen
//   xvfb-run -a -s '-screen 0 1280x800x24' env QT_QPA_PLATFORM=xcb build/bench/window_bench
//
// ZAV_BENCH_DIR chooses where the directories are made (default /tmp).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "engine/engine.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setFont(zav::WindowFont());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
