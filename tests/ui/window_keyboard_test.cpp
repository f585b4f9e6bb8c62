// SPDX-License-Identifier: MIT
// The windows as a keyboard user meets them, with the preview open: the main
// window has the keyboard at start, after a run and after an undo; keys typed
// through the window system reach it; the frames the window manager is asked
// for; what a screen reader is told of the windows and the bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

using Names = std::set<std::string>;

// The X server keys are typed into: the test's own on xcb, the one weston
// shows on under Wayland (it hands the keys on to the window it activated).
QString KeyDisplay() {
  const QByteArray display = qgetenv("ZAV_TEST_X_DISPLAY");
  return display.isEmpty() ? QString::fromLocal8Bit(qgetenv("DISPLAY"))
                           : QString::fromLocal8Bit(display);
}

// Types through the window system with xdotool (XTEST), as a keyboard does.
bool Type(const QStringList& arguments) {
  QProcess xdotool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), KeyDisplay());
  xdotool.setProcessEnvironment(environment);
  xdotool.start(QStringLiteral("xdotool"), arguments);
  return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

bool Key(const char* key) {
  return Type({QStringLiteral("key"), QString::fromLatin1(key)});
}

// A reason to skip the tests of who has the keyboard here, or empty.
std::string NoWindowSystemKeyboard() {
  if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
    return "the offscreen platform has no window system to give a window the keyboard";
  if (!OnWayland() && qEnvironmentVariableIsEmpty("ZAV_TEST_WM"))
    return "without a window manager nobody gives a window the keyboard";
  return {};
}

// A reason to skip the tests of real keys here, or empty.
std::string NoRealKeys() {
  if (std::string why = NoWindowSystemKeyboard(); !why.empty()) return why;
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    return "xdotool is not installed (scripts/setup.sh test installs it)";
  return {};
}

// The window that has the keyboard, once the window system has settled: the
// platform says so too (weston gives the keyboard back a moment after a
// window closes), and a window that would take it back has done so when the
// preview's rows come.
QWidget* SettledActiveWindow(QWidget* expected, Anteprima& preview) {
  (void)QTest::qWaitFor(
      [&] {
        return QApplication::activeWindow() == expected && expected->windowHandle()->isActive();
      },
      5000);
  QSignalSpy updated(&preview, &Anteprima::Updated);
  (void)updated.wait(500);
  return expected->windowHandle()->isActive() ? QApplication::activeWindow() : nullptr;
}

TEST(WindowKeyboard, MainWindowHasTheKeyboardAtStartAfterARunAndAfterAnUndo) {
  if (const std::string why = NoWindowSystemKeyboard(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  dir.AddFiles({"a_b", "c_d"});
  MemoryJournalStore store;
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  form1.Journal = &store;
  ASSERT_TRUE(WaitForWindowActive(&form1)) << "the preview took the keyboard at start";
  EXPECT_EQ(SettledActiveWindow(&form1, w.preview), &form1);

  ClickIndicator(form1.CheckBox1);
  // "Esci" closes the window as Enter would.
  w.windows.Convert({}, [&] { QTest::keyClick(w.windows.form2.BitBtn1, Qt::Key_Return); });
  ASSERT_EQ(dir.Names(), (Names{"a b", "c d"}));
  EXPECT_TRUE(WaitForWindowActive(&form1)) << "not the main window's after a run";
  EXPECT_EQ(SettledActiveWindow(&form1, w.preview), &form1);

  // Closed with Enter once it has the keyboard, as a user's Enter can only
  // close it then. (Closed sooner, before weston has given it the keyboard,
  // weston takes the keyboard from the main window to give it to the window
  // just gone, and only then back.)
  ModalWatchdog watchdog;
  auto connection = QObject::connect(&w.windows.form2, &TForm2::RunEnded, &w.windows.form2, [&] {
    QTimer::singleShot(0, &w.windows.form2, [&] {
      EXPECT_TRUE(WaitForWindowActive(&w.windows.form2));
      QTest::keyClick(w.windows.form2.BitBtn1, Qt::Key_Return);
    });
  });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  QObject::disconnect(connection);
  ASSERT_EQ(dir.Names(), (Names{"a_b", "c_d"}));
  EXPECT_TRUE(WaitForWindowActive(&form1)) << "not the main window's after an undo";
  EXPECT_EQ(SettledActiveWindow(&form1, w.preview), &form1);
}

// F5 goes from one window to the other, each taking the keyboard.
TEST(WindowKeyboard, F5GoesToThePreviewAndBack) {
  if (const std::string why = NoWindowSystemKeyboard(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  PreviewWindows w(dir);
  ASSERT_TRUE(WaitForWindowActive(&w.windows.form1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  ASSERT_TRUE(WaitForWindowActive(&w.preview));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  EXPECT_TRUE(WaitForWindowActive(&w.windows.form1));
}

// A user who never touches the mouse, with the preview open: every key goes
// through the window system (and on Wayland through the compositor).
TEST(WindowKeyboard, KeyboardUserTypesAPathTicksConvertsClosesConvertsAgainAndUndoes) {
  if (const std::string why = NoRealKeys(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  dir.AddFiles({"a_b", "c_d"});
  TempDir other;
  MemoryJournalStore store;
  PreviewWindows w(other);
  TForm1& form1 = w.windows.form1;
  form1.Journal = &store;
  form1.Edit6->clear();
  ASSERT_TRUE(WaitForWindowActive(&form1));
  EXPECT_EQ(SettledActiveWindow(&form1, w.preview), &form1);
  const auto tab_to = [&](QWidget* target, const char* key) {
    for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i) {
      QWidget* before = QApplication::focusWidget();
      if (!Key(key)) return false;
      (void)QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 2000);
    }
    return QApplication::focusWidget() == target;
  };
  ASSERT_TRUE(tab_to(form1.Edit6, "shift+Tab"));
  ASSERT_TRUE(Type({QStringLiteral("type"), QString::fromStdString(dir.path())}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.DirectoryText() == dir.path(); }));
  ASSERT_TRUE(tab_to(form1.CheckBox1, "Tab"));
  ASSERT_TRUE(Key("space"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.CheckBox1->isChecked(); }));

  // The progress window's loop runs inside the key that opened it: it is
  // closed from there, with Enter, once it has the keyboard.
  int runs = 0;
  auto connection = QObject::connect(&w.windows.form2, &TForm2::RunEnded, &w.windows.form2, [&] {
    QTimer::singleShot(0, &w.windows.form2, [&] {
      ++runs;
      EXPECT_TRUE(WaitForWindowActive(&w.windows.form2));
      EXPECT_TRUE(Key("Return"));
    });
  });
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ModalWatchdog watchdog(20000);
    ASSERT_TRUE(Key("alt+c"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runs == run && !w.windows.form2.isVisible(); }, 10000));
    ASSERT_TRUE(WaitForWindowActive(&form1)) << "the next Alt+C would go elsewhere";
  }
  EXPECT_EQ(dir.Names(), (Names{"a b", "c d"}));
  // Ctrl+Z takes the first run back (the second renamed nothing; the test
  // answers the question), shown as a run, and the keyboard comes back.
  {
    ModalWatchdog watchdog(20000);
    ASSERT_TRUE(Key("ctrl+z"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3 && !w.windows.form2.isVisible(); }, 10000));
    EXPECT_TRUE(WaitForWindowActive(&form1)) << "not the main window's after the undo";
  }
  QObject::disconnect(connection);
  EXPECT_EQ(dir.Names(), (Names{"a_b", "c_d"}));
}

// The frame a window manager is asked for and gives, read from the X server.
struct FrameOnX {
  explicit FrameOnX(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    connection = x11 ? x11->connection() : nullptr;
    id = xcb_window_t(window.winId());
  }

  std::vector<std::uint32_t> Property(const char* name, std::uint32_t length = 64) const {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    std::vector<std::uint32_t> values;
    if (!atom) return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, length),
        nullptr);
    std::free(atom);
    if (!reply) return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    std::free(reply);
    return values;
  }

  std::set<std::string> AllowedActions() const {
    std::set<std::string> names;
    for (const std::uint32_t atom : Property("_NET_WM_ALLOWED_ACTIONS")) {
      xcb_get_atom_name_reply_t* reply =
          xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
      if (!reply) continue;
      names.emplace(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
      std::free(reply);
    }
    return names;
  }

  xcb_connection_t* connection = nullptr;
  xcb_window_t id = 0;
};

// Moved and closed only: no resize handle, no minimise or maximise button.
// Under openbox its own list of what it allows shows what it makes of that.
// Openbox 3.6 takes resizing away for the fixed size, and maximising with
// it (the button stays drawn, greyed, beside the minimise button); from the
// Motif functions it takes only resizing and moving, never the minimise or
// maximise button, and it offers full screen to every normal window and
// dialog. Only a toolbar or menu window loses minimising there, and such a
// window is not given the keyboard when it is mapped: the windows keep
// openbox's minimise button.
void ExpectFixedDialogFrame(QWidget& window) {
  SCOPED_TRACE(window.windowTitle().toStdString());
  const FrameOnX frame(window);
  ASSERT_NE(frame.connection, nullptr);
  // Flags (functions, decorations); functions: move, close; decorations:
  // border, title, menu.
  const std::vector<std::uint32_t> motif = frame.Property("_MOTIF_WM_HINTS", 5);
  ASSERT_GE(motif.size(), 3u);
  EXPECT_EQ(motif[0], 0x3u);
  EXPECT_EQ(motif[1], 0x04u | 0x20u);
  EXPECT_EQ(motif[2], 0x02u | 0x08u | 0x10u);
  if (qEnvironmentVariableIsEmpty("ZAV_TEST_WM")) return;
  std::set<std::string> allowed;
  (void)QTest::qWaitFor([&] { return !(allowed = frame.AllowedActions()).empty(); });
  for (const char* action : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"})
    EXPECT_TRUE(allowed.count(action)) << action;
  for (const char* action :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
    EXPECT_FALSE(allowed.count(action)) << action;
}

TEST(WindowFrame, BothWindowsAskForTheFixedDialogFrame) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    GTEST_SKIP() << "on Wayland the frame is Qt's own decoration (weston 10 draws none), which "
                    "draws minimise, maximise and close on every window whatever it asks";
  TempDir dir;
  Windows windows;
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  ASSERT_NO_FATAL_FAILURE(ExpectFixedDialogFrame(windows.form1));
  windows.Convert([&] { ExpectFixedDialogFrame(windows.form2); });
}

// Maximised as a title bar's button asks (Qt's decoration on Wayland draws
// one on every window), both windows are back at their own size and state
// (on Wayland after the compositor's maximised size, for a moment; on X11
// the window manager refuses), and the program is still connected.
TEST(WindowFrame, BothWindowsAreBackAtTheirSizeWhenAskedToMaximise) {
  TempDir dir;
  Windows windows;
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  const auto expect_back = [](QWidget& window) {
    SCOPED_TRACE(window.windowTitle().toStdString());
    const QSize size = window.size();
    QWindow* handle = window.windowHandle();
    handle->setWindowStates(handle->windowStates() | Qt::WindowMaximized);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return !(handle->windowStates() & Qt::WindowMaximized) && window.size() == size &&
             window.minimumSize() == size && window.maximumSize() == size;
    }));
    // The window still answers the window system (a client weston cut off
    // would have ended here).
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  };
  ASSERT_NO_FATAL_FAILURE(expect_back(windows.form1));
  windows.Convert([&] { expect_back(windows.form2); });
}

// A file manager that starts the program on a folder among the files chosen
// has no terminal to show what is wrong: a window says it too, Enter closes
// it, and the program ends as a usage error does.
TEST(WindowKeyboard, AFolderAmongTheFilesChosenIsToldInAWindowThatEnterCloses) {
  if (const std::string why = NoRealKeys(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  dir.AddFiles({"a.jpg"});
  dir.AddDirectory("B");
  QProcess program;
  program.start(QStringLiteral(ZAV_PROGRAM),
                {QString::fromStdString(dir / "a.jpg"), QString::fromStdString(dir / "B")});
  ASSERT_TRUE(program.waitForStarted(10000));
  // Still there: it waits for the window to be closed.
  ASSERT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
  // The window takes the keyboard once it is mapped: Enter until it is closed.
  for (int tries = 0; tries < 40 && program.state() != QProcess::NotRunning; ++tries) {
    ASSERT_TRUE(Key("Return"));
    (void)program.waitForFinished(500);
  }
  ASSERT_EQ(program.state(), QProcess::NotRunning) << "the window was not closed by Enter";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 2);
  EXPECT_NE(program.readAllStandardError().indexOf("is not a file"), -1);
}

// A screen reader is told that the windows are windows, what the bar is and
// what it shows, and the name of the preview's status line while it is empty.
TEST(WindowAccessible, WindowsAreFramesAndTheBarIsNamed) {
  TempDir dir;
  dir.AddFiles({"a_1", "b_2", "c_3"});
  PreviewWindows w(dir);
  TForm2& form2 = w.windows.form2;
  for (QWidget* window : std::vector<QWidget*>{&w.windows.form1, &form2, &w.preview})
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window)
        << window->windowTitle().toStdString();
  EXPECT_FALSE(w.preview.Panel->PresetStatus->accessibleName().isEmpty());

  ClickIndicator(w.windows.form1.CheckBox1);
  w.windows.Convert([&] {
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form2.ProgressBar1);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Avanzamento"));
    // The run's last place, back at 0 after the run; the percentage beside it.
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 0);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 2);
    EXPECT_EQ(bar->text(QAccessible::Description), QStringLiteral("100%"));
  });
}

}  // namespace
}  // namespace zav::testing
