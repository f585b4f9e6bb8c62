// SPDX-License-Identifier: MIT
// What the window tests share: dialogs answered by the test, clicks where a
// user clicks, a watchdog for modal windows, and the windows wired together.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"
#include "ui/Anteprima.h"
#include "ui/Stato.h"
#include "ui/ZavUnit.h"
#include "ui/catalogues.h"
#include "ui/dialogs.h"
#include "ui/preview_model.h"

namespace zav::testing {

// Records every dialog the windows ask for and answers as told.
class FakeDialogs final : public Dialogs {
 public:
  struct Message {
    QString text;
    QWidget* over;
    QStringList list = {};  // shown under the text, when there is one
  };
  std::vector<Message> messages;
  std::vector<QString> confirmations;
  std::vector<QString> browse_prompts;
  bool confirm_answer = true;
  std::optional<std::string> browse_answer;  // nothing: Cancel
  // Runs while the folder browser is open.
  std::function<void()> while_browsing;
  int browsing_cancelled = 0;

  void ShowMessage(const QString& text, QWidget* over) override {
    messages.push_back({text, over});
  }
  void ShowMessageWithList(const QString& text, const QStringList& lines, QWidget* over) override {
    messages.push_back({text, over, lines});
  }
  bool ConfirmWarning(const QString& text) override {
    confirmations.push_back(text);
    return confirm_answer;
  }
  std::optional<std::string> BrowseForFolder(const QString& prompt) override {
    browse_prompts.push_back(prompt);
    if (while_browsing) while_browsing();
    return browse_answer;
  }
  void CancelBrowsing() override { ++browsing_cancelled; }
};

// Checks that the focus starts on the first widget and that each Tab moves
// it to the next one.
inline void ExpectTabOrder(const std::vector<QWidget*>& expected) {
  EXPECT_EQ(QApplication::focusWidget(), expected.front());
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected[i]) << "after " << i << " tabs";
  }
}

// Clicks a check box on its indicator, as a user does.
inline void ClickIndicator(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Counts the events of one type a widget really receives, and runs
// `on_event` for each, before the widget handles it.
class EventSpy : public QObject {
 public:
  EventSpy(QWidget* widget, QEvent::Type type, std::function<void()> on_event = {})
      : type_(type), on_event_(std::move(on_event)) {
    widget->installEventFilter(this);
  }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) {
      ++count;
      if (on_event_) on_event_();
    }
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> on_event_;
};

// A part of a group box (its frame, caption or contents) as its style places it.
inline QRect GroupBoxPart(QGroupBox* box, QStyle::SubControl part) {
  QStyleOptionGroupBox option;
  option.initFrom(box);
  option.text = box->title();
  return box->style()->subControlRect(QStyle::CC_GroupBox, &option, part, box);
}

// "x,y wxh", for failure messages.
inline std::string Text(const QRect& rect) {
  return QStringLiteral("%1,%2 %3x%4")
      .arg(rect.x())
      .arg(rect.y())
      .arg(rect.width())
      .arg(rect.height())
      .toStdString();
}

// zavfiles-main.png on the default platform and scale, else tagged with them
// (zavfiles-main-xcb-x2.png); a language other than the windows' own adds
// its own tag (zavfiles-main-en.png).
inline QString PicturePath(const char* window, qreal scale, const char* language = "") {
  const QString platform = QGuiApplication::platformName();
  QString tag = QLatin1String(language);
  if (platform != QStringLiteral("offscreen") || scale != 1)
    tag += QStringLiteral("-%1-x%2").arg(platform).arg(scale);
  return QStringLiteral(ZAV_SCREENSHOT_DIR "/zavfiles-%1%2.png").arg(QLatin1String(window), tag);
}

// The frame of a window as the window system knows it now: a widget's own
// frameGeometry() takes in the frame's margins only at the window's next
// move, and a window manager may set them after the window's last move.
inline QRect PlatformFrame(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->frameGeometry() : window.frameGeometry();
}

// On Wayland, where the compositor places the windows and a client cannot
// read the screen.
inline bool OnWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Waits until `window` is the active window. Qt's wayland platform does not
// say that it can activate windows, so there qWaitForWindowActive returns as
// soon as the window is shown, before the compositor has given it the keyboard.
inline bool WaitForWindowActive(QWidget* window) {
  if (!OnWayland()) return QTest::qWaitForWindowActive(window);
  // isActiveWindow() asks the platform, which knows before the application.
  return QTest::qWaitForWindowExposed(window) &&
         QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Fails the test and closes every modal window still open when a test has
// not closed them in time, so that a missed dialog cannot hang the run.
class ModalWatchdog {
 public:
  explicit ModalWatchdog(int milliseconds = 10000) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      ADD_FAILURE() << "a modal window was still open at the time limit";
      for (int i = 0; i < 8; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        modal->hide();
      }
    });
    timer_.start(milliseconds);
  }

 private:
  QTimer timer_;
};

// The catalogues the tests run under: the windows' own language unless a
// test puts another in their place.
std::optional<WindowCatalogues>& TestCatalogues();

// Runs the windows made while this lives in `language` alone.
class InLanguage {
 public:
  explicit InLanguage(Language language) {
    TestCatalogues().reset();
    TestCatalogues().emplace(language);
  }
  ~InLanguage() {
    TestCatalogues().reset();
    TestCatalogues().emplace(Language::kOwn);
  }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;
};

// The two windows wired as the start-up wires them, on an injected file
// system and dialogs, the main window shown.
struct Windows {
  // `shown`: the main window shown at once, else left to the test.
  explicit Windows(FileSystem& fs = PosixFileSystem(), bool shown = true)
      : form1(fs, dialogs), form2(&form1) {
    form1.OnConvert = [this, &fs](const RunRequest& run) { form2.Run(fs, dialogs, run); };
    if (!shown) return;
    form1.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form1));
  }

  // Clicks "&Converti"; `on_finished` runs once the progress window's run has
  // ended, then `close` closes it (by default "Esci").
  void Convert(const std::function<void()>& on_finished = {},
               const std::function<void()>& close = {}) {
    ModalWatchdog watchdog;
    auto connection = QObject::connect(&form2, &TForm2::RunEnded, &form2, [&] {
      // Inspected from the modal window's own event loop, after the run.
      QTimer::singleShot(0, &form2, [&] {
        // The X server, the window manager or the compositor gives the new
        // window the keyboard a moment after it is shown, which a short run
        // may not last; a user's keys reach it only from then on.
        EXPECT_TRUE(WaitForWindowActive(&form2));
        if (on_finished) on_finished();
        if (close)
          close();
        else
          QTest::mouseClick(form2.BitBtn1, Qt::LeftButton);
      });
    });
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    QObject::disconnect(connection);
  }

  FakeDialogs dialogs;
  TForm1 form1;
  TForm2 form2;
};

// A run to watch while it goes on: `files` names "a_10000", "a_10001", ... in a
// fresh folder, "Cambia '_' in spazi" ticked, every rename going through
// `disk.before_rename` (where a test slows the run down and looks at it).
struct WatchedRun {
  explicit WatchedRun(int files) {
    for (int i = 0; i < files; ++i) dir.AddFile("a_" + std::to_string(10000 + i));
    windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
    ClickIndicator(windows.form1.CheckBox1);
  }

  TempDir dir;
  FaultyFileSystem disk;
  Windows windows{disk};
};

// Shows the preview and waits for the rows of its first run, which its
// model makes on a thread of its own.
inline void ShowPreview(Anteprima& preview) {
  QSignalSpy updated(&preview, &Anteprima::Updated);
  preview.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
  EXPECT_TRUE(QTest::qWaitFor([&] { return updated.count() > 0; }));
}

// The windows as the start-up wires and shows them, the preview beside the
// main window, which starts on `dir` and has the keyboard.
struct PreviewWindows {
  explicit PreviewWindows(const TempDir& dir) {
    windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
    QSignalSpy updated(&preview, &Anteprima::Updated);
    ShowWithPreview(windows.form1, preview);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.form1.isVisible(); }));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&windows.form1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return updated.count() > 0; }));
  }

  // The new name shown in the row of `old_name`, or "<no row>".
  QString NewNameOf(const std::string& old_name) const {
    const PreviewModel& m = *preview.Model;
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.Shown(r).old_name == old_name)
        return m.data(m.index(r, PreviewModel::kNewName), Qt::DisplayRole).toString();
    return QStringLiteral("<no row>");
  }

  Windows windows{PosixFileSystem(), false};
  Anteprima preview{windows.form1, windows.form2};
};

}  // namespace zav::testing
