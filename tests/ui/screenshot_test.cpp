// SPDX-License-Identifier: MIT
// Writes pictures of both windows into the build folder, to be looked at: the
// windows as drawn, and the screen under the progress window in the middle of
// a run. The file names end in the platform's name (offscreen, xcb).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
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

// What a person sees halfway through a run: the screen under the progress
// window, read back from the window system (the X server's screen on xcb), not
// drawn again for the picture. It must show the directory, the names and a
// bar partly filled, not an empty or half-drawn window.
TEST(Screenshots, ProgressWindowDuringARun) {
  TempDir dir;
  const int files = 400;
  for (int i = 0; i < files; ++i) dir.AddFile("a_" + std::to_string(1000 + i));
  FaultyFileSystem slow_disk;
  Windows windows(slow_disk);
  TForm2& form2 = windows.form2;
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  ClickIndicator(windows.form1.CheckBox1);

  QImage screen;
  QImage drawn;
  int renames = 0;
  bool grabbed = false;
  slow_disk.before_rename = [&](const char*, const char*) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++renames;
    // A pause longer than a frame, so that the window paints after this file;
    // the screen is read before the next one.
    if (renames == files / 2) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    if (renames != files / 2 + 1) return;
    grabbed = true;
    // On xcb the X server's screen. The offscreen platform has no screen of
    // its own: there the window's buffer as last flushed.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
      screen = form2.screen()->grabWindow(form2.winId()).toImage();
    } else {
      const QPoint origin = form2.mapToGlobal(QPoint(0, 0));
      screen = form2.screen()
                   ->grabWindow(0, origin.x(), origin.y(), form2.width(), form2.height())
                   .toImage();
    }
    screen = screen.convertToFormat(QImage::Format_RGB32);
    drawn = form2.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  windows.Convert();

  ASSERT_TRUE(grabbed);
  ASSERT_FALSE(screen.isNull()) << "the screen could not be read back";
  if (screen.size() != drawn.size())
    GTEST_SKIP() << "the " << QGuiApplication::platformName().toStdString()
                 << " platform hands out the scaled window's buffer at its unscaled size";
  const qreal scale = screen.devicePixelRatio();
  ASSERT_TRUE(screen.save(PicturePath("progress-running", form2.devicePixelRatioF())));
  // The directory does not change during the run: on screen it looks exactly
  // as the widget draws it.
  const auto part = [&](const QImage& image, QWidget* widget) {
    const QRect rect(widget->mapTo(&form2, QPoint(0, 0)) * scale, widget->size() * scale);
    return image.copy(rect);
  };
  EXPECT_EQ(part(screen, form2.GroupBox4), part(drawn, form2.GroupBox4))
      << "the directory's frame on screen differs from the window's drawing";
  // The bar on screen is partly filled: both its ends differ in colour.
  const QImage bar = part(screen, form2.ProgressBar1);
  const int row = bar.height() / 2;
  EXPECT_NE(bar.pixel(bar.width() / 8, row), bar.pixel(bar.width() * 7 / 8, row))
      << "the bar on screen is not partly filled halfway through the run";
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
