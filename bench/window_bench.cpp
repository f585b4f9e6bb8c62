// A whole run through the windows ("&Converti", the progress window's run and
// re-read, "Esci") beside the engine's run alone over the same files, in the
// same benchmark run, on Qt's offscreen platform.
//
//   build/bench/window_bench [--benchmark_filter=...]
//
// ZAV_BENCH_DIR chooses where the directories are made (default /tmp).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <string>

#include "bench/bench_support.h"
#include "engine/engine.h"
#include "ui/Stato.h"
#include "ui/ZavUnit.h"

namespace {

using namespace zav::bench;

// The windows as the program wires them, with "Cambia '_' in spazi" ticked.
struct Windows {
  Windows() : form2(&form1) {
    form1.OnConvert = [this](const zav::RunRequest& run) {
      form2.Run(zav::PosixFileSystem(), zav::QtDialogs::Instance(), run);
    };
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

// Reports the windowed run's time, the engine's alone and their ratio.
void BM_WindowedRunVsEngineRun(benchmark::State& state) {
  Windows windows;
  CompareOnFreshDirectories(
      state, static_cast<std::size_t>(state.range(0)),
      [&](const std::string& dir) { windows.Run(dir); }, "window", EngineRun, "engine");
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
