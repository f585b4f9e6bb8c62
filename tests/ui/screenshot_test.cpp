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

// zavfiles-main-offscreen.png; at a scale factor of 2 zavfiles-main-offscreen-x2.png.
QString PictureName(const char* what) {
  const qreal scale = qApp->devicePixelRatio();
  const QString tag = scale == 1 ? QString() : QStringLiteral("-x%1").arg(scale);
  return QStringLiteral(ZAV_SCREENSHOT_DIR "/zavfiles-%1-%2%3.png")
      .arg(QLatin1String(what), QGuiApplication::platformName(), tag);
}

void ExpectWhollyOnScreen(QWidget& window) {
  SCOPED_TRACE(window.windowTitle().toStdString());
  ASSERT_NE(window.screen(), nullptr);
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry()))
      << Text(window.frameGeometry()) << " on " << Text(screen);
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

TEST(WindowPlacement, BothWindowsLieWhollyOnTheScreen) {
  TempDir dir;
  Windows windows;
  ExpectWhollyOnScreen(windows.form1);
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  windows.Convert([&] { ExpectWhollyOnScreen(windows.form2); });
}

// Each field of the progress window lies inside the contents of the frame
// drawn behind it.
TEST(WindowPlacement, ProgressFieldsLieInsideTheirFrames) {
  Windows windows;
  TForm2& form = windows.form2;
  const std::pair<QGroupBox*, QWidget*> rows[] = {{form.GroupBox4, form.label4},
                                                  {form.GroupBox1, form.label1},
                                                  {form.GroupBox2, form.label2},
                                                  {form.GroupBox3, form.label3}};
  for (const auto& [box, field] : rows) {
    SCOPED_TRACE(box->title().toStdString());
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    const QRect contents = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                        QStyle::SC_GroupBoxContents, box);
    const QRect shown(contents.topLeft() + box->pos(), contents.size());
    EXPECT_TRUE(shown.contains(field->geometry())) << Text(shown) << " " << Text(field->geometry());
  }
>>>>>>> 215f210 (Window tests: pictures and placement at scale factors 1 and 2, offscreen and on xcb under Xvfb; the progress window's fields inside their frames)
}

}  // namespace
}  // namespace zav::testing
