// Writes pictures of both windows into the build folder, to be looked at: the
// windows as drawn, and the screen under the progress window in the middle of
// a run. The file names end in the platform's name (offscreen, xcb).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

QString PictureName(const char* what) {
  return QStringLiteral(ZAV_SCREENSHOT_DIR "/zavfiles-%1-%2.png")
      .arg(QLatin1String(what), QGuiApplication::platformName());
}

TEST(Screenshots, BothWindows) {
  TempDir dir;
  dir.AddFiles({"01_intro.mp3", "02_song_two.mp3", "03_the-end.mp3"});
  Windows windows;
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  ASSERT_TRUE(windows.form1.grab().save(PictureName("main")));

  windows.form1.CheckBox1->setChecked(true);
  windows.form1.CheckBox8->setChecked(true);
  windows.Convert([&] { EXPECT_TRUE(windows.form2.grab().save(PictureName("progress"))); });
}

// What the screen shows of the progress window halfway through a run.
TEST(Screenshots, ProgressWindowDuringARun) {
  TempDir dir;
  const int files = 200;
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d_track_name.mp3", i + 1);
    dir.AddFile(name);
  }
  FaultyFileSystem fs;
  Windows windows(fs);
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  windows.form1.CheckBox1->setChecked(true);
  int renames = 0;
  QPixmap screen;
  fs.before_rename = [&](const char*, const char*) {
    ++renames;
    // A frame's time at the middle file, so that the window paints it.
    if (renames == files / 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (renames == files / 2 + 1) {
      TForm2& form2 = windows.form2;
      screen = form2.screen()->grabWindow(form2.winId());
    }
  };
  windows.Convert();
  ASSERT_FALSE(screen.isNull());
  EXPECT_TRUE(screen.save(PictureName("progress-running")));
}

}  // namespace
}  // namespace zav::testing
