// SPDX-License-Identifier: MIT
// Undo from the windows: Ctrl+Z in the main window asks, then takes the last
// run back through the progress window; the end-of-run message says when a
// run cannot be undone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

using Names = std::set<std::string>;

// Drives undo through clicks and key presses on the real windows and checks the file names left in
// a temporary folder. The fixture gives the main window a journal held in memory and points its
// directory field at that folder, so a conversion and the undo that follows meet in the same
// store. Questions and messages go to the fake dialogs, which record them and give the answer a
// test has set.
struct UndoWindow : ::testing::Test {
  UndoWindow() {
    form1.Journal = &store;
    form1.Edit6->setText(QString::fromStdString(dir.path()));
    form1.activateWindow();
    EXPECT_TRUE(WaitForWindowActive(&form1));
  }

  // Presses Ctrl+Z on `on`; `on_finished` runs once the progress window's
  // run has ended, before "Esci" closes it.
  void PressCtrlZ(QWidget* on, const std::function<void()>& on_finished = {}) {
    ModalWatchdog watchdog;
    auto connection = QObject::connect(&form2, &TForm2::RunEnded, &form2, [&] {
      // The zero timer puts the click off until the emission of RunEnded has returned and the
      // event loop is running again.
      QTimer::singleShot(0, &form2, [&] {
        if (on_finished) on_finished();
        QTest::mouseClick(form2.BitBtn1, Qt::LeftButton);
      });
    });
    // The shortcut belongs to the main window: it must be active again after a run.
    on->window()->activateWindow();
    EXPECT_TRUE(WaitForWindowActive(on->window()));
    on->setFocus();
    QTest::keyClick(on, Qt::Key_Z, Qt::ControlModifier);
    // The handler refers to `on_finished`, which lives only as long as this call. Left connected,
    // it would run again at the next run with a dangling reference.
    QObject::disconnect(connection);
  }

  TempDir dir;
  // Declared before `windows`, so it is destroyed after the main window that holds a pointer to
  // it.
  MemoryJournalStore store;
  Windows windows;
  TForm1& form1 = windows.form1;
  TForm2& form2 = windows.form2;
  FakeDialogs& dialogs = windows.dialogs;
};

TEST_F(UndoWindow, CtrlZAsksThenTakesTheLastRunBackAsARun) {
  dir.AddFiles({"a_b.txt", "plain.txt", "c_d.txt"});
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  ASSERT_EQ(dir.Names(), (Names{"a b.txt", "c d.txt", "plain.txt"}));

  dialogs.confirm_answer = false;
  PressCtrlZ(form1.CheckBox1);
  // The question counts renames, not files in the folder: plain.txt has no underscore and kept its
  // name, so it says 2, not 3.
  ASSERT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_EQ(dialogs.confirmations[0], QStringLiteral("Annullare l'ultima conversione in \"%1\"?\n"
                                                     "2 file torneranno al nome precedente.")
                                          .arg(QString::fromStdString(dir.path())));
  EXPECT_EQ(dir.Names(), (Names{"a b.txt", "c d.txt", "plain.txt"})) << "No renames nothing";

  dialogs.confirm_answer = true;
  // The labels still show the last rename at this point. It is "a b.txt" at 2/2, so "c d.txt" was
  // taken back first.
  PressCtrlZ(form1.CheckBox1, [&] {
    EXPECT_EQ(form2.label4->text().toStdString(), dir.path() + "/");
    EXPECT_EQ(form2.label1->text(), "a b.txt");
    EXPECT_EQ(form2.label2->text(), "a_b.txt");
    EXPECT_EQ(form2.label3->text(), "2/2");
  });
  EXPECT_EQ(dir.Names(), (Names{"a_b.txt", "c_d.txt", "plain.txt"}));
  EXPECT_TRUE(dialogs.messages.empty());

  // The listing was read again: the next run meets the old names.
  windows.Convert();
  EXPECT_EQ(dir.Names(), (Names{"a b.txt", "c d.txt", "plain.txt"}));
}

// A second run that renames nothing (its one change refused, the boxes
// closed with Enter and "&Converti" pressed again): Ctrl+Z passes it by and
// takes back the run that renamed.
TEST_F(UndoWindow, CtrlZPassesByARunThatRenamedNothing) {
  dir.AddFiles({"a_1", "b_2", "c_3", "c 3"});
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  windows.Convert();
  ASSERT_EQ(dir.Names(), (Names{"a 1", "b 2", "c 3", "c_3"}));
  dialogs.messages.clear();

  dialogs.confirm_answer = true;
  PressCtrlZ(form1.CheckBox1);
  ASSERT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_EQ(dialogs.confirmations[0], QStringLiteral("Annullare l'ultima conversione in \"%1\"?\n"
                                                     "2 file torneranno al nome precedente.")
                                          .arg(QString::fromStdString(dir.path())));
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2", "c 3", "c_3"}));
}

TEST_F(UndoWindow, ALineEditKeepsItsOwnUndoAndNothingToUndoIsSaid) {
  dir.AddFiles({"a_b"});
  QTest::keyClicks(form1.edit1, "x");
  PressCtrlZ(form1.edit1);
  EXPECT_TRUE(dialogs.confirmations.empty());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(form1.edit1->text(), "") << "the field's own undo";

  // A check box has no undo of its own, so here the key reaches the window's shortcut. No
  // conversion was made, hence a message and no question.
  PressCtrlZ(form1.CheckBox1);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            QStringLiteral("Non c'è nessuna conversione da annullare in \"%1\".")
                .arg(QString::fromStdString(dir.path())));
}

TEST_F(UndoWindow, ARunThatCannotBeRecordedSaysSoAtTheEnd) {
  dir.AddFiles({"a_b"});
  ClickIndicator(form1.CheckBox1);
  // A journal that cannot be created does not stop the conversion: a_b is still renamed, and the
  // message is the only sign.
  store.create_error = std::make_error_code(std::errc::no_space_on_device);
  windows.Convert();
  EXPECT_EQ(dir.Names(), (Names{"a b"}));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(
      QStringLiteral("Questa conversione non potrà essere annullata")))
      << dialogs.messages[0].text.toStdString();
}

// Every file the undo leaves is listed with why, as after a run: one the run
// could not rename is under its old name already.
TEST_F(UndoWindow, TheFilesTheUndoLeavesAreListedWithTheirReason) {
  dir.AddFiles({"a b", "a_b", "c_d"});
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  ASSERT_EQ(dir.Names(), (Names{"a b", "a_b", "c d"}));
  ASSERT_EQ(dialogs.messages.size(), 1u) << "the run's own report of the name taken";

  PressCtrlZ(form1.CheckBox1, [&] { EXPECT_EQ(form2.label3->text(), "1/2"); });
  EXPECT_EQ(dir.Names(), (Names{"a b", "a_b", "c_d"}));
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].over, &form2);
  EXPECT_EQ(dialogs.messages[1].text, QStringLiteral("1 file non è tornato al nome precedente:\n\n"
                                                     "a_b: ha già il nome precedente"));
}

TEST_F(UndoWindow, TheMostRecentRunAnywhereFillsTheDirectoryField) {
  dir.AddFiles({"a_b"});
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  form1.Edit6->setText(QStringLiteral("/elsewhere"));
  ModalWatchdog watchdog;
  auto connection = QObject::connect(&form2, &TForm2::RunEnded, &form2, [&] {
    QTimer::singleShot(0, &form2, [&] { QTest::mouseClick(form2.BitBtn1, Qt::LeftButton); });
  });
  // Called directly, with the field on another directory: the run is found all the same, and the
  // field goes back to its folder.
  form1.UndoLastRun(true);
  QObject::disconnect(connection);
  EXPECT_EQ(form1.Edit6->text().toStdString(), dir.path());
  EXPECT_EQ(dir.Names(), (Names{"a_b"}));
}

}  // namespace
}  // namespace zav::testing
