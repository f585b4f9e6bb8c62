// SPDX-License-Identifier: MIT
// Writes pictures of both windows into the build folder, to be looked at: the
// windows as drawn, and the screen under the progress window in the middle of
// a run. The file names end in the platform's name (offscreen, xcb).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

// The windows' languages: their own Italian, and English.
struct WindowLanguageCase {
  Language language;
  const char* tag;
};
constexpr WindowLanguageCase kLanguages[] = {{Language::kOwn, ""}, {Language::kEnglish, "-en"}};

void ExpectWhollyOnScreen(QWidget& window) {
  SCOPED_TRACE(window.windowTitle().toStdString());
  ASSERT_NE(window.screen(), nullptr);
  const QRect screen = window.screen()->availableGeometry();
  // A window manager frames the window, and the window may be fitted again,
  // a moment after it is shown.
  (void)QTest::qWaitFor([&] { return screen.contains(PlatformFrame(window)); }, 10000);
  EXPECT_TRUE(screen.contains(PlatformFrame(window)))
      << Text(PlatformFrame(window)) << " on " << Text(screen);
}

TEST(Screenshots, BothWindows) {
  for (const WindowLanguageCase& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    const InLanguage in(language.language);
    TempDir dir;
    dir.AddFiles({"01_intro.mp3", "02_song_two.mp3", "03_the-end.mp3"});
    Windows windows;
    windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
    windows.form1.CheckBox1->setChecked(true);
    windows.form1.CheckBox8->setChecked(true);
    windows.form1.CheckBox11->setChecked(true);
    const qreal scale = windows.form1.devicePixelRatioF();
    ASSERT_TRUE(windows.form1.grab().save(PicturePath("main", scale, language.tag)));
    windows.Convert([&] {
      EXPECT_TRUE(windows.form2.grab().save(PicturePath("progress", scale, language.tag)));
    });
  }
}

// What a person sees halfway through a run: the screen under the progress
// window, read back from the window system (the X server's screen on xcb), not
// drawn again for the picture. It must show the directory, the names and a
// bar partly filled, not an empty or half-drawn window.
TEST(Screenshots, ProgressWindowDuringARun) {
  if (OnWayland()) GTEST_SKIP() << "a Wayland client cannot read the screen";
  const int files = 400;
  WatchedRun run(files);
  TForm2& form2 = run.windows.form2;

  QImage screen;
  QImage drawn;
  int renames = 0;
  bool grabbed = false;
  run.disk.before_rename = [&](const char*, const char*) {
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
  run.windows.Convert();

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

// The main window alone, once a window manager has framed it: its title bar
// too lies on the screen, whatever the scale factor.
TEST(WindowPlacement, MainWindowFrameLiesWhollyOnTheScreenOnceFramed) {
  TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // A window manager frames the window a moment after it is shown, a busy
  // machine's a while after; without one there is no frame to wait for.
  if (qEnvironmentVariableIsSet("ZAV_TEST_WM")) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return PlatformFrame(form).contains(form.windowHandle()->geometry()) &&
                 PlatformFrame(form) != form.windowHandle()->geometry();
        },
        10000))
        << "never framed: " << Text(PlatformFrame(form));
  }
  ExpectWhollyOnScreen(form);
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

// Where a control's caption is drawn, and its caption as shown (without the
// accelerator's "&"); an empty rectangle for a control without one.
std::pair<QRect, QString> CaptionPlace(QWidget* widget) {
  QStyleOptionButton option;
  option.initFrom(widget);
  QStyle* style = widget->style();
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    return {style->subElementRect(QStyle::SE_CheckBoxContents, &option, box), box->text()};
  if (auto* radio = qobject_cast<QRadioButton*>(widget))
    return {style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio), radio->text()};
  if (auto* button = qobject_cast<QPushButton*>(widget))
    return {style->subElementRect(QStyle::SE_PushButtonContents, &option, button), button->text()};
  if (auto* label = qobject_cast<QLabel*>(widget)) return {label->contentsRect(), label->text()};
  if (auto* group = qobject_cast<QGroupBox*>(widget))
    return {GroupBoxPart(group, QStyle::SC_GroupBoxLabel) & group->rect(), group->title()};
  return {};
}

// What a control draws, in its parent's coordinates: a check box or radio
// button only its indicator and its caption (their widgets may reach a pixel
// into a neighbour, where nothing is drawn), any other control all of it.
QRect DrawnRect(QWidget* widget) {
  auto* button = qobject_cast<QAbstractButton*>(widget);
  const bool check = qobject_cast<QCheckBox*>(widget) != nullptr;
  if (!button || !(check || qobject_cast<QRadioButton*>(widget))) return widget->geometry();
  QStyleOptionButton option;
  option.initFrom(widget);
  QStyle* style = widget->style();
  QRect drawn = style->subElementRect(
      check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, widget);
  const QString text = QString(button->text()).remove(QLatin1Char('&'));
  if (!text.trimmed().isEmpty()) {
    const QRect contents = style->subElementRect(
        check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, widget);
    const QFontMetrics metrics(widget->font());
    drawn |= QRect(contents.left(), contents.center().y() - metrics.height() / 2,
                   metrics.horizontalAdvance(text), metrics.height());
  }
  return drawn.translated(widget->pos());
}

// No two controls of `window` that share a parent overlap in what they draw,
// but for a control lying wholly inside a group box beside it, and no caption
// is wider than the room its control gives it.
void ExpectNothingOverlapsOrIsClipped(QWidget& window) {
  SCOPED_TRACE(window.windowTitle().toStdString());
  std::vector<QWidget*> parents = {&window};
  for (QWidget* child : window.findChildren<QWidget*>()) parents.push_back(child);
  for (QWidget* parent : parents) {
    std::vector<QWidget*> shown;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisibleTo(&window) && !child->isWindow()) shown.push_back(child);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const QRect a = DrawnRect(shown[i]), b = DrawnRect(shown[j]);
        if (!a.intersects(b)) continue;
        const bool a_in_b = qobject_cast<QGroupBox*>(shown[j]) && b.contains(a);
        const bool b_in_a = qobject_cast<QGroupBox*>(shown[i]) && a.contains(b);
        EXPECT_TRUE(a_in_b || b_in_a)
            << shown[i]->metaObject()->className() << " " << Text(a) << " overlaps "
            << shown[j]->metaObject()->className() << " " << Text(b);
      }
    }
  }
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&window)) continue;
    const auto [room, caption] = CaptionPlace(control);
    const QString text = QString(caption).remove(QLatin1Char('&'));
    if (text.trimmed().isEmpty()) continue;
    const int width = QFontMetrics(control->font()).horizontalAdvance(text);
    EXPECT_LE(width, room.width()) << "\"" << text.toStdString() << "\" is clipped in "
                                   << control->metaObject()->className() << " " << Text(room);
  }
}

// In each language: a translated caption may take the width it needs, but
// nothing may overlap or be clipped for it.
TEST(WindowPlacement, NoControlsOverlapAndNoCaptionIsClipped) {
  for (const WindowLanguageCase& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    const InLanguage in(language.language);
    Windows windows;
    ExpectNothingOverlapsOrIsClipped(windows.form1);
    ExpectNothingOverlapsOrIsClipped(windows.form2);
  }
}

}  // namespace
}  // namespace zav::testing
