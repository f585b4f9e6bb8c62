// SPDX-License-Identifier: MIT
// The real dialogs behind the seam, opened and answered through the active
// modal widget as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

// Runs `answer` on the modal widget as soon as one is up.
void WhenModal(const std::function<void(QWidget*)>& answer) {
  // Must be called before the code that opens the dialog, because that call blocks until the
  // dialog closes. The timer fires inside the dialog's own event loop and looks every 5 ms for a
  // visible modal widget. It lives on the heap because it outlasts this function, and `answer` is
  // copied into the lambda for the same reason; what `answer` captures by reference must still be
  // alive when it runs.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // Stopped before answering: the answer may process events, and another tick would answer a
    // second time.
    poll->stop();
    poll->deleteLater();
    answer(modal);
  });
  poll->start(5);
}

TEST(RealDialogs, PlainMessageHasOneOkButtonThatEnterAndEscapePress) {
  ModalWatchdog watchdog;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    // Set inside the callback, so that a ShowMessage that returns without opening a box fails the
    // test instead of passing with none of the checks run.
    bool seen = false;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->text(), "La directory selezionata non esiste. Scegline un'altra");
      EXPECT_EQ(box->windowTitle(), QGuiApplication::applicationDisplayName());
      EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
      ASSERT_EQ(box->buttons().size(), 1);
      EXPECT_EQ(box->buttons()[0]->text(), "OK");
      QTest::keyClick(box, key);
    });
    QtDialogs::Instance().ShowMessage(
        QStringLiteral("La directory selezionata non esiste. Scegline un'altra"));
    EXPECT_TRUE(seen);
  }
}

TEST(RealDialogs, WarningAnswersYesOnEnterAndNoOnEscape) {
  ModalWatchdog watchdog;
  struct Row {
    Qt::Key key;
    bool answer;
  };
  // Enter presses the default button and Escape the escape button, so the two keys reach both
  // answers without a click.
  for (const Row& row : {Row{Qt::Key_Return, true}, Row{Qt::Key_Escape, false}}) {
    SCOPED_TRACE(row.key);
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Warning");
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      ASSERT_EQ(box->buttons().size(), 2);
      EXPECT_EQ(box->defaultButton()->text(), "&Yes");
      EXPECT_EQ(box->escapeButton()->property("text").toString(), "&No");
      QTest::keyClick(box, row.key);
    });
    EXPECT_EQ(QtDialogs::Instance().ConfirmWarning(QStringLiteral("sei sicuro?")), row.answer);
  }
}

// The main window's handler, through the real dialogs, as the program runs it.
TEST(RealDialogs, MainWindowShowsItsMessageBoxCentredOnTheScreen) {
  ModalWatchdog watchdog;
  TForm1 form(PosixFileSystem(), QtDialogs::Instance());
  form.show();
  bool seen = false;
  // Set up before the click on Button1, since that click returns only after the message box has
  // closed.
  WhenModal([&](QWidget* modal) {
    seen = true;
    // Qt centres a dialog over its parent if it has one, so a box centred on the screen must have
    // none.
    EXPECT_EQ(modal->parentWidget(), nullptr);
    EXPECT_NE(modal, &form);
    QTest::keyClick(modal, Qt::Key_Return);
  });
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The names shown under `parent` (the top level when null), in order.
QStringList Shown(QTreeWidget* tree, QTreeWidgetItem* parent = nullptr) {
  QStringList names;
  const int count = parent ? parent->childCount() : tree->topLevelItemCount();
  for (int i = 0; i < count; ++i)
    names << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
  return names;
}

struct FolderBrowserTest : ::testing::Test {
  // The browser is a member and so already constructed, over a still empty root, when this body
  // adds the folders. The tests thus depend on an item's folders being read later than that. The
  // hidden folder and the plain file are there to be left out.
  FolderBrowserTest() {
    root.AddDirectory("video");
    root.AddDirectory("Musica");
    root.AddDirectory(".nascosta");
    root.AddFile("not-a-folder.txt");
    root.AddDirectory("Musica/Album");
    browser.show();
  }
  // Declared before `browser`, whose initialiser uses its path, and `tree` comes after both;
  // members are initialised in this order.
  TempDir root;
  FolderBrowser browser{QStringLiteral("Scegli la directory contenente i files"),
                        {{QStringLiteral("Radice"), QString::fromStdString(root.path())}}};
  QTreeWidget* tree = browser.Tree();
};

TEST_F(FolderBrowserTest, OpensIntoVisibleFoldersOnlyWithNothingSelected) {
  EXPECT_EQ(browser.findChild<QLabel*>()->text(), "Scegli la directory contenente i files");
  ASSERT_EQ(Shown(tree), QStringList{"Radice"});
  QTreeWidgetItem* top = tree->topLevelItem(0);
  tree->expandItem(top);
  EXPECT_EQ(Shown(tree, top), (QStringList{"Musica", "video"}));
  tree->expandItem(top->child(0));
  EXPECT_EQ(Shown(tree, top->child(0)), QStringList{"Album"});
  EXPECT_EQ(browser.SelectedPath(), "");
  EXPECT_TRUE(tree->selectedItems().isEmpty());
  // Button 0 confirms. Expanding items has selected nothing, so there is no path to confirm yet.
  EXPECT_FALSE(browser.Buttons()->buttons()[0]->isEnabled());
}

TEST_F(FolderBrowserTest, ConfirmGivesTheFullPathOfTheChosenFolder) {
  tree->expandItem(tree->topLevelItem(0));
  tree->setCurrentItem(tree->topLevelItem(0)->child(1));
  EXPECT_EQ(browser.SelectedPath(), root / "video");
  EXPECT_TRUE(browser.Buttons()->buttons()[0]->isEnabled());
}

// A folder whose name is not valid text is offered, shown as text, and
// chosen as its bytes.
TEST_F(FolderBrowserTest, FolderWhoseNameIsNotTextIsOfferedByItsBytes) {
  // In UTF-8 the byte E9 cannot stand before a "t" or at the end, so each of the two is shown as
  // U+FFFD. The folder is added after the browser is shown but before its parent is expanded.
  root.AddDirectory("Musica/\xe9t\xe9");
  QTreeWidgetItem* top = tree->topLevelItem(0);
  tree->expandItem(top);
  tree->expandItem(top->child(0));
  ASSERT_EQ(Shown(tree, top->child(0)), (QStringList{"Album", QString::fromUtf8("\uFFFDt\uFFFD")}));
  tree->setCurrentItem(top->child(0)->child(1));
  // The path has to keep the original bytes: converting the shown text back would give EF BF BD
  // for each E9, which names no existing folder.
  EXPECT_EQ(browser.SelectedPath(), root / "Musica/\xe9t\xe9");
}

// More lines than a message holds: all of them in a list that scrolls and
// can be copied, under the message; Enter and Escape close it.
TEST(RealDialogs, MessageWithListShowsEveryLineToScrollAndCopy) {
  QStringList lines;
  for (int i = 0; i < 40; ++i) lines << QStringLiteral("f_%1 → f %1: accesso negato").arg(i);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    MessageWithList box(QStringLiteral("40 file non sono stati rinominati:"), lines);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle(), QGuiApplication::applicationDisplayName());
    EXPECT_EQ(box.Text()->text(), "40 file non sono stati rinominati:");
    EXPECT_TRUE(box.Text()->isVisible());
    EXPECT_TRUE(box.List()->isVisible());
    EXPECT_TRUE(box.List()->isReadOnly());
    EXPECT_EQ(box.List()->toPlainText(), lines.join('\n'));
    EXPECT_GT(box.List()->verticalScrollBar()->maximum(), 0) << "the list does not scroll";
    box.List()->selectAll();
    box.List()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines.join('\n'));
    EXPECT_EQ(box.Ok()->text(), "OK");
    box.activateWindow();
    ASSERT_TRUE(WaitForWindowActive(&box));
    // The key goes to the widget that has the focus, as a real key press would, so the window must
    // be active first.
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_FALSE(box.isVisible());
  }
}

// The home folder as the browser sees it, for the life of the object.
class HomeAt {
 public:
  explicit HomeAt(const std::string& path)
      : home_(qgetenv("HOME")), config_(qgetenv("XDG_CONFIG_HOME")) {
    qputenv("HOME", QByteArray::fromStdString(path));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(path + "/.config"));
  }
  ~HomeAt() {
    qputenv("HOME", home_);
    // qgetenv returns an empty array for an unset variable, so an empty saved value is restored by
    // unsetting; the XDG rules treat both alike.
    if (config_.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", config_);
  }

 private:
  QByteArray home_, config_;
};

// Home, the standard folders the user-dirs configuration names and that
// exist (not home itself), the mounted volumes and the root, in that order.
TEST(FolderBrowserPlaces, AreHomeTheStandardFoldersTheVolumesAndTheRoot) {
  TempDir home, elsewhere, media;
  elsewhere.AddDirectory("Foto");
  for (const char* name : {"Scrivania", "Musica", "Video", "Desktop", "Music", ".config"})
    home.AddDirectory(name);
  // Two entries must yield no place: Documenti was never created, and "$HOME/" is home itself.
  // Foto lies outside home and is given by an absolute path. The folders Desktop and Music exist
  // but are not named here, so they must not appear either, which shows that the configuration
  // decides and not the usual English names.
  const std::string dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Scrivania\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Musica\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Documenti\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
      "XDG_PICTURES_DIR=\"" +
      (elsewhere / "Foto") +
      "\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Video\"\n";
  home.AddFile(".config/user-dirs.dirs", &dirs);
  media.AddDirectory("CHIAVETTA");
  media.AddDirectory("Disco esterno");
  // The hidden folder and the file below are not volumes to offer; only the two visible folders
  // are expected.
  media.AddDirectory(".nascosto");
  media.AddFile("file");

  // Declared after `home`, so it is destroyed first and the environment is restored before the
  // directory goes.
  HomeAt at(home.path());
  auto place = [](const QString& name, const std::string& path) {
    return FolderBrowser::Place{name, QString::fromStdString(path)};
  };
  const std::vector<FolderBrowser::Place> expected = {
      place("Home", home.path()),
      place("Scrivania", home / "Scrivania"),
      place("Musica", home / "Musica"),
      place("Foto", elsewhere / "Foto"),
      place("Video", home / "Video"),
      place("CHIAVETTA", media / "CHIAVETTA"),
      place("Disco esterno", media / "Disco esterno"),
      place("File System", "/"),
  };
  const auto places = FolderBrowser::Places(
      {QString::fromStdString(media.path()), QString::fromStdString(media / "absent")});
  // Fatal on a mismatch, because the loop below indexes both lists.
  ASSERT_EQ(places.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(places[i].name, expected[i].name);
    EXPECT_EQ(places[i].path, expected[i].path);
  }

  FolderBrowser browser(QStringLiteral("prompt"), places);
  EXPECT_EQ(Shown(browser.Tree()), (QStringList{"Home", "Scrivania", "Musica", "Foto", "Video",
                                                "CHIAVETTA", "Disco esterno", "File System"}));
  EXPECT_TRUE(browser.Tree()->selectedItems().isEmpty());
  QTreeWidgetItem* home_item = browser.Tree()->topLevelItem(0);
  browser.Tree()->expandItem(home_item);
  // Inside Home the folders come from the disk, not the configuration: Desktop and Music now
  // appear, while .config stays hidden.
  EXPECT_EQ(Shown(browser.Tree(), home_item),
            (QStringList{"Desktop", "Music", "Musica", "Scrivania", "Video"}));
}

TEST(FolderBrowserPlaces, VolumesAreLookedForWhereTheDesktopMountsThem) {
  // A null value means the variable was unset, as opposed to empty, which decides below how it is
  // put back.
  const QByteArray user = qgetenv("USER");
  qputenv("USER", "chi");
  EXPECT_EQ(FolderBrowser::VolumeParents(), (QStringList{"/media/chi", "/run/media/chi", "/mnt"}));
  if (user.isNull())
    qunsetenv("USER");
  else
    qputenv("USER", user);
}

// The open browser, wherever it is.
FolderBrowser* OpenBrowser() {
  // Looks through all top-level windows because the browser is not modal and may not be the active
  // window. One that is closed but not yet destroyed is skipped.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* browser = qobject_cast<FolderBrowser*>(window); browser && browser->isVisible())
      return browser;
  return nullptr;
}

// The program's own event loop, as the start-up runs it: closing the main
// window while the browser is open closes the browser and ends the loop.
TEST(RealDialogs, ClosingTheMainWindowWhileBrowsingEndsTheProgram) {
  struct Row {
    const char* how;
    void (*close)(TForm1&);
  };
  const Row rows[] = {
      {"Esci", [](TForm1& form) { QTest::mouseClick(form.Button2, Qt::LeftButton); }},
      {"close box", [](TForm1& form) { form.windowHandle()->close(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    TForm1 form(PosixFileSystem(), QtDialogs::Instance());
    form.show();
    bool browsed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!OpenBrowser()) return;
      poll.stop();
      browsed = true;
      row.close(form);
    });
    poll.start(5);
    // Queued so that the click happens once exec is running. The click blocks while the browser is
    // open, and `poll` fires inside that inner loop to close the form from there.
    QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.SpeedButton1, Qt::LeftButton); });
    QTimer time_limit;
    time_limit.setSingleShot(true);
    // Turns a hang into a failure. The browser is rejected first so that the blocked click can
    // return, and the exit code 1 also fails the check on exec.
    QObject::connect(&time_limit, &QTimer::timeout, [] {
      ADD_FAILURE() << "the program was still running at the time limit";
      if (FolderBrowser* browser = OpenBrowser()) browser->reject();
      QApplication::exit(1);
    });
    time_limit.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(browsed);
    EXPECT_EQ(OpenBrowser(), nullptr);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST(RealDialogs, FolderBrowserLeavesTheMainWindowEnabledAndCancelLeavesTheField) {
  ModalWatchdog watchdog;
  TForm1 form(PosixFileSystem(), QtDialogs::Instance());
  form.show();
  form.Edit6->setText(QStringLiteral("/before"));
  bool seen = false;
  // WhenModal cannot be used here, as it waits for a modal widget and this test expects none. The
  // form owns the timer and deletes it with itself.
  auto* poll = new QTimer(&form);
  QObject::connect(poll, &QTimer::timeout, [&] {
    // The browser may be open without having become the active window, so the search through the
    // top-level windows follows.
    auto* browser = qobject_cast<FolderBrowser*>(QApplication::activeWindow());
    if (!browser) {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* open = qobject_cast<FolderBrowser*>(window); open && open->isVisible())
          browser = open;
    }
    // Clicked once shown: on Wayland its buttons move when the compositor
    // first sizes it.
    if (!browser || !browser->windowHandle() || !browser->windowHandle()->isExposed()) return;
    poll->stop();
    seen = true;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(form.isEnabled());
    QTest::mouseClick(browser->Buttons()->buttons()[1], Qt::LeftButton);
  });
  poll->start(5);
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(seen);
  // Button 1 cancelled the browser, so the path typed beforehand must still be in the field.
  EXPECT_EQ(form.Edit6->text(), "/before");
}

}  // namespace
}  // namespace zav::testing
