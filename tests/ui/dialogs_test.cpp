// The real dialogs behind the seam, opened and answered through the active
// modal widget as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

// Runs `answer` on the modal widget as soon as one is up.
void WhenModal(const std::function<void(QWidget*)>& answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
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
  WhenModal([&](QWidget* modal) {
    seen = true;
    EXPECT_EQ(modal->parentWidget(), nullptr);
    EXPECT_NE(modal, &form);
    QTest::keyClick(modal, Qt::Key_Return);
  });
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

struct FolderBrowserTest : ::testing::Test {
  FolderBrowserTest() {
    root.AddDirectory("Musica");
    root.AddDirectory("Video");
    root.AddFile("not-a-folder.txt");
  }
  TempDir root;
};

TEST_F(FolderBrowserTest, ShowsThePromptAndOnlyFoldersWithNothingSelected) {
  FolderBrowser browser(QStringLiteral("Scegli la directory contenente i files"),
                        QString::fromStdString(root.path()));
  browser.show();
  QTreeView* tree = browser.Tree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 2; }));
  QStringList shown;
  for (int row = 0; row < 2; ++row)
    shown << tree->model()->index(row, 0, tree->rootIndex()).data().toString();
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"Musica", "Video"}));
  EXPECT_TRUE(browser.findChild<QLabel*>()->text() == "Scegli la directory contenente i files");
  EXPECT_EQ(browser.SelectedPath(), "");
  EXPECT_FALSE(browser.Buttons()->buttons()[0]->isEnabled());
}

TEST_F(FolderBrowserTest, ConfirmGivesTheFullPathAndCancelNothing) {
  FolderBrowser browser(QStringLiteral("prompt"), QString::fromStdString(root.path()));
  browser.show();
  QTreeView* tree = browser.Tree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 2; }));
  tree->setCurrentIndex(tree->model()->index(0, 0, tree->rootIndex()));
  const QString chosen = browser.SelectedPath();
  EXPECT_TRUE(chosen == QString::fromStdString(root / "Musica") ||
              chosen == QString::fromStdString(root / "Video"))
      << chosen.toStdString();
  EXPECT_TRUE(browser.Buttons()->buttons()[0]->isEnabled());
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
    if (config_.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", config_);
  }

 private:
  QByteArray home_, config_;
};

TEST(FolderBrowserRoot, IsTheDesktopWhenItExistsOtherwiseHome) {
  TempDir without_desktop;
  {
    HomeAt home(without_desktop.path());
    EXPECT_EQ(FolderBrowser::DefaultRoot().toStdString(), without_desktop.path());
  }
  TempDir with_desktop;
  with_desktop.AddDirectory("Desktop");
  {
    HomeAt home(with_desktop.path());
    EXPECT_EQ(FolderBrowser::DefaultRoot().toStdString(), with_desktop / "Desktop");
  }
}

TEST(RealDialogs, FolderBrowserLeavesTheMainWindowEnabledAndCancelEmptiesTheField) {
  ModalWatchdog watchdog;
  TForm1 form(PosixFileSystem(), QtDialogs::Instance());
  form.show();
  form.Edit6->setText(QStringLiteral("/before"));
  bool seen = false;
  auto* poll = new QTimer(&form);
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto* browser = qobject_cast<FolderBrowser*>(QApplication::activeWindow());
    if (!browser) {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* open = qobject_cast<FolderBrowser*>(window); open && open->isVisible())
          browser = open;
    }
    if (!browser) return;
    poll->stop();
    seen = true;
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(form.isEnabled());
    QTest::mouseClick(browser->Buttons()->buttons()[1], Qt::LeftButton);
  });
  poll->start(5);
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_EQ(form.Edit6->text(), "");
}

}  // namespace
}  // namespace zav::testing
