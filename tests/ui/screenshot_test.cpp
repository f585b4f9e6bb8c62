// SPDX-License-Identifier: MIT
// Writes pictures of both windows into the build folder, to be looked at: the
// windows as drawn, and the screen under the progress window in the middle of
// a run. The file names end in the platform's name (offscreen, xcb).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <string>
#include <thread>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

// zavfiles-main.png on the default platform and scale, else tagged with them
// (zavfiles-main-xcb-x2.png).
QString PicturePath(const char* window, qreal scale) {
  const QString platform = QGuiApplication::platformName();
  QString tag;
  if (platform != QStringLiteral("offscreen") || scale != 1)
    tag = QStringLiteral("-%1-x%2").arg(platform).arg(scale);
  return QStringLiteral(ZAV_SCREENSHOT_DIR "/zavfiles-%1%2.png").arg(QLatin1String(window), tag);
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
  windows.form1.CheckBox1->setChecked(true);
  windows.form1.CheckBox8->setChecked(true);
  windows.form1.CheckBox11->setChecked(true);
  const qreal scale = windows.form1.devicePixelRatioF();
  ASSERT_TRUE(windows.form1.grab().save(PicturePath("main", scale)));
  windows.Convert([&] { EXPECT_TRUE(windows.form2.grab().save(PicturePath("progress", scale))); });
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
    const QRect contents = GroupBoxPart(box, QStyle::SC_GroupBoxContents);
    const QRect shown(contents.topLeft() + box->pos(), contents.size());
    EXPECT_TRUE(shown.contains(field->geometry())) << Text(shown) << " " << Text(field->geometry());
  }
}

}  // namespace
}  // namespace zav::testing
