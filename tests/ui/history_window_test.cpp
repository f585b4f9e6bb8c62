// SPDX-License-Identifier: MIT
// The history window: every kept run listed, newest first; the chosen one's
// undo shown as the dry run gives it, or the later runs in its way; taken
// back on confirmation in the progress window, from the mouse or the
// keyboard alone.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/journal/internal/record_format.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/step_options.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Cronologia.h"

namespace zav::testing {
namespace {

using Names = std::set<std::string>;

// The windows wired as the start-up wires them, the history beside them,
// the journals in memory.
struct HistoryWindows {
  HistoryWindows() {
    form1.Journal = &store;
    history.Journal = &store;
    history.OnTakeBack = [this](UndoTarget& target) {
      form2.Run(PosixFileSystem(), dialogs,
                RunRequest{form1.FileListBox1, &store,
                           RunRequest::TakeBack{&target, target.run.record.directory}});
    };
    form1.OnHistory = [this] { history.ShowHistory(); };
  }

  // A run of the engine on `dir`, journalled: run 1, 2 ... in turn.
  void RunOn(const TempDir& dir, const RenameOptions& options) {
    DirectoryListing listing;
    ProgressObserver quiet;
    ASSERT_FALSE(
        ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), quiet, &store).error);
  }

  // The row of run `number`, -1 when none.
  int RowOf(int number) const {
    for (int row = 0; row < history.ListView1->topLevelItemCount(); ++row)
      if (history.ListView1->topLevelItem(row)->text(Cronologia::kNumber) ==
          QString::number(number))
        return row;
    return -1;
  }
  QString Cell(int number, int column) const {
    const int row = RowOf(number);
    return row < 0 ? QStringLiteral("<no row>")
                   : history.ListView1->topLevelItem(row)->text(column);
  }

  // Chooses run `number` and waits for what taking it back would do.
  void Choose(int number) {
    QSignalSpy shown(&history, &Cronologia::PreviewShown);
    history.ListView1->setCurrentItem(history.ListView1->topLevelItem(RowOf(number)));
    ASSERT_TRUE(shown.wait(5000));
  }

  // Presses "&Annulla la conversione", closing the progress window with
  // "Esci" once its run has ended.
  void TakeBack() {
    ModalWatchdog watchdog;
    auto connection = QObject::connect(&form2, &TForm2::RunEnded, &form2, [&] {
      QTimer::singleShot(0, &form2, [&] { QTest::mouseClick(form2.BitBtn1, Qt::LeftButton); });
    });
    QTest::mouseClick(history.Button1, Qt::LeftButton);
    QObject::disconnect(connection);
  }

  // The preview's rows, "now > before: outcome".
  std::vector<std::string> PreviewRows() const {
    std::vector<std::string> rows;
    const QAbstractItemModel& m = *history.ListView2->model();
    for (int r = 0; r < m.rowCount(); ++r)
      rows.push_back((m.index(r, 0).data().toString() + " > " + m.index(r, 1).data().toString() +
                      ": " + m.index(r, 2).data().toString())
                         .toStdString());
    return rows;
  }

  TempDir d, e;
  MemoryJournalStore store;
  Windows windows;
  TForm1& form1 = windows.form1;
  TForm2& form2 = windows.form2;
  FakeDialogs& dialogs = windows.dialogs;
  Cronologia history{windows.dialogs, PosixFileSystem(), DryRunFileSystem(), &windows.form1};
};

struct HistoryWindow : ::testing::Test, HistoryWindows {};

TEST_F(HistoryWindow, ListsEveryRunNewestFirstAndOnlyThoseThatCanGoBackAreChosen) {
  d.AddFiles({"a_1", "b-2", "c_3", "c 3"});
  e.AddFiles({"x_1", "Y"});
  RunOn(d, Underscores());  // 1: "c_3" refused, "c 3" taken
  RunOn(d, Hyphens());      // 2
  RunOn(d, Underscores());  // 3: "c_3" refused again, nothing renamed
  RunOn(e, Underscores());  // 4
  RunOn(e, Lower());        // 5: "Y", its header then damaged
  std::string& damaged = store.files.at(JournalName(5));
  damaged[damaged.find("\ntime ") + 6] ^= 0x01;
  store.files.at(JournalName(4)) += EncodePartlyUndone(0, 0, 1);  // an undo of it stopped

  history.Refresh();
  ASSERT_EQ(history.ListView1->topLevelItemCount(), 5);
  for (int row = 0; row < 5; ++row)
    EXPECT_EQ(history.ListView1->topLevelItem(row)->text(Cronologia::kNumber),
              QString::number(5 - row))
        << "newest first";
  const QString path_d = QString::fromStdString(d.path());
  const struct {
    int run;
    QString folder, options, files, state;
    bool choosable;
  } rows[] = {
      {1, path_d, "Cambia '_' in spazi", "rinominati: 1, non rinominati: 1", "", true},
      {2, path_d, "Cambia '-' in spazi", "rinominati: 1", "", true},
      {3, path_d, "Cambia '_' in spazi", "rinominati: 0, non rinominati: 1", "nulla da annullare",
       false},
      {4, QString::fromStdString(e.path()), "Cambia '_' in spazi", "rinominati: 1",
       "annullata in parte (restituiti: 0, rimasti: 1)", true},
      {5, QStringLiteral("/state/zavfiles/run-00000000000000000005.journal"), "", "",
       "registro danneggiato: il registro della conversione è danneggiato", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.run);
    EXPECT_EQ(Cell(row.run, Cronologia::kFolder), row.folder);
    EXPECT_EQ(Cell(row.run, Cronologia::kOptions), row.options);
    EXPECT_EQ(Cell(row.run, Cronologia::kFiles), row.files);
    EXPECT_EQ(Cell(row.run, Cronologia::kState), row.state);
    EXPECT_EQ(history.Choosable(RowOf(row.run)), row.choosable);
    const Qt::ItemFlags flags = history.ListView1->topLevelItem(RowOf(row.run))->flags();
    EXPECT_EQ(bool(flags & Qt::ItemIsSelectable), row.choosable);
    EXPECT_TRUE(flags & Qt::ItemIsEnabled) << "reached with the keys, and read out";
    Choose(row.run);
    if (!row.choosable) {
      EXPECT_FALSE(history.Button1->isEnabled());
      EXPECT_TRUE(history.Label2->text().startsWith("Questa conversione non può essere annullata"))
          << history.Label2->text().toStdString();
    }
  }
  EXPECT_EQ(d.Names(), (Names{"a 1", "b 2", "c 3", "c_3"})) << "no preview renames";
}

// A table of histories, each chosen run taken back through the window or
// refused with the later runs in its way named, nothing renamed.
TEST_F(HistoryWindow, AChosenRunGoesBackOrTheLaterRunsInItsWayAreNamed) {
  struct Step {
    int run;               // chosen
    const char* preview;   // the start of what taking it back would do
    bool confirm = false;  // then "&Annulla la conversione", answered "&Yes"
  };
  const struct {
    const char* name;
    std::vector<std::string> d_files, e_files;
    std::function<void(HistoryWindows&)> runs;
    std::vector<Step> steps;
    Names end;
  } cases[] = {
      {"three runs on different files: the middle one",
       {"a_1", "b-2", "C"},
       {},
       [](HistoryWindows& h) {
         h.RunOn(h.d, Underscores());
         h.RunOn(h.d, Hyphens());
         h.RunOn(h.d, Lower());
       },
       {{2, "1 file tornerebbe al nome precedente.", true},
        {3, "1 file tornerebbe", true},
        {1, "1 file tornerebbe", true}},
       {"a_1", "b-2", "C"}},
      {"two runs on the same files: the older refused until the newer is undone",
       {"A_1"},
       {},
       [](HistoryWindows& h) {
         h.RunOn(h.d, Underscores());
         h.RunOn(h.d, Lower());
       },
       {{1, "Prima vanno annullate le conversioni successive che ne hanno toccato i file:\nN. 2 ("},
        {2, "1 file tornerebbe", true},
        {1, "1 file tornerebbe", true}},
       {"A_1"}},
      {"two runs on two folders",
       {"a_1"},
       {"b_2"},
       [](HistoryWindows& h) {
         h.RunOn(h.d, Underscores());
         h.RunOn(h.e, Underscores());
       },
       {{1, "1 file tornerebbe", true}},
       {"a_1"}},
      {"a damaged journal among them",
       {"a_1", "b-2"},
       {},
       [](HistoryWindows& h) {
         h.RunOn(h.d, Underscores());
         h.RunOn(h.d, Hyphens());
         std::string& bytes = h.store.files.at(JournalName(2));
         bytes[bytes.find('\n', bytes.find("slice ")) + 3] ^= 0x01;  // in its files
       },
       {{1,
         "Prima vanno annullate le conversioni successive che ne hanno toccato i file:\nN. 2: il "
         "registro della conversione è danneggiato"}},
       {"a 1", "b 2"}},
      {"a run that renamed nothing",
       {"a_1", "b_2", "b 2"},
       {},
       [](HistoryWindows& h) {
         h.RunOn(h.d, Underscores());
         h.RunOn(h.d, Underscores());
       },
       {{2, "Questa conversione non può essere annullata: nulla da annullare."},
        {1, "1 file tornerebbe", true}},
       {"a_1", "b_2", "b 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryWindows h;
    h.d.AddFiles(c.d_files);
    h.e.AddFiles(c.e_files);
    c.runs(h);
    h.history.show();
    h.history.Refresh();
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.run);
      const Names before = h.d.Names();
      h.Choose(step.run);
      EXPECT_TRUE(h.history.Label2->text().startsWith(QString::fromUtf8(step.preview)))
          << h.history.Label2->text().toStdString();
      EXPECT_EQ(h.d.Names(), before) << "the preview renames nothing";
      EXPECT_EQ(h.history.Button1->isEnabled(), step.confirm);
      if (!step.confirm) continue;
      h.TakeBack();
      ASSERT_FALSE(h.dialogs.confirmations.empty());
      EXPECT_TRUE(h.dialogs.confirmations.back().startsWith(
          QStringLiteral("Annullare la conversione %1 in \"").arg(step.run)));
      EXPECT_EQ(h.Cell(step.run, Cronologia::kState), "annullata");
    }
    EXPECT_EQ(h.d.Names(), c.end);
  }
}

TEST_F(HistoryWindow, ThePreviewShowsEachFileAsTheUndoWouldMeetIt) {
  d.AddFiles({"a_1", "b_2", "c_3"});
  RunOn(d, Underscores());
  d.AddFile("b_2");  // the old name taken again
  history.Refresh();
  Choose(1);
  EXPECT_EQ(PreviewRows(),
            (std::vector<std::string>{
                "c 3 > c_3: torna al nome precedente",
                "b 2 > b_2: resterebbe così: il nome precedente è preso da un altro file",
                "a 1 > a_1: torna al nome precedente"}));
  EXPECT_EQ(history.Label2->text(),
            "2 file tornerebbero al nome precedente. File che resterebbero come sono: 1.");
  dialogs.confirm_answer = false;
  QTest::mouseClick(history.Button1, Qt::LeftButton);
  EXPECT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_EQ(d.Names(), (Names{"a 1", "b 2", "b_2", "c 3"})) << "\"&No\" renames nothing";
}

// Every control a user reaches has a name a screen reader reads, and no two
// share one.
TEST_F(HistoryWindow, EveryFocusableControlHasAName) {
  history.Refresh();
  std::set<QString> names;
  for (QWidget* control : history.findChildren<QWidget*>()) {
    if (control->window() != &history || control->focusPolicy() == Qt::NoFocus ||
        !control->isVisibleTo(&history) || control->parentWidget() != &history)
      continue;
    const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    SCOPED_TRACE(control->metaObject()->className());
    EXPECT_FALSE(name.trimmed().isEmpty());
    EXPECT_TRUE(names.insert(name).second) << name.toStdString();
  }
  EXPECT_EQ(names.size(), 5u);
}

// "Cronologia" in Italian, "History" in English, on the window, its button
// in the main window and its words.
TEST(HistoryWindowLanguage, TheHistoryIsCronologiaInItalianAndHistoryInEnglish) {
  const struct {
    Language language;
    const char *title, *tooltip, *take_back, *state;
  } cases[] = {
      {Language::kOwn, "Cronologia", "Cronologia (Ctrl+H)", "&Annulla la conversione",
       "nulla da annullare"},
      {Language::kEnglish, "History", "History (Ctrl+H)", "Take &back the run", "nothing to undo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const InLanguage in(c.language);
    TempDir d;
    d.AddFiles({"a_1", "a 1"});
    HistoryWindows h;
    h.RunOn(d, Underscores());  // renames nothing: "a 1" is taken
    h.history.Refresh();
    EXPECT_EQ(h.history.windowTitle().toStdString(), c.title);
    EXPECT_EQ(h.form1.SpeedButton2->toolTip().toStdString(), c.tooltip);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(h.form1.SpeedButton2)
                  ->text(QAccessible::Name)
                  .toStdString(),
              c.title);
    EXPECT_EQ(h.history.Button1->text().toStdString(), c.take_back);
    EXPECT_EQ(h.history.ListView1->topLevelItem(0)->text(Cronologia::kState).toStdString(),
              c.state);
  }
}

// Pictures of the history, to be looked at: a run chosen whose undo would
// go through, in each language (zavfiles-history.png, zavfiles-history-en.png).
TEST(Screenshots, HistoryWindow) {
  for (const auto& [language, tag] :
       {std::pair(Language::kOwn, ""), std::pair(Language::kEnglish, "-en")}) {
    SCOPED_TRACE(tag);
    const InLanguage in(language);
    HistoryWindows h;
    h.d.AddFiles({"01_intro.mp3", "02_song-two.mp3", "03_The_End.mp3", "03 The End.mp3"});
    h.RunOn(h.d, Underscores());
    h.RunOn(h.d, Hyphens());
    h.RunOn(h.d, Underscores());  // nothing left to rename but the one refused
    h.history.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.history));
    h.history.Refresh();
    h.Choose(2);
    ASSERT_TRUE(h.history.grab().save(PicturePath("history", h.history.devicePixelRatioF(), tag)));
  }
}

// With the keyboard alone: Ctrl+H in the main window, the arrow keys to the
// run, Tab to "&Annulla la conversione", Space, "&Yes", Enter on "Esci",
// the next run the same way, Escape; the folder is back as it was.
TEST_F(HistoryWindow, CtrlHChooseConfirmAndTheFolderIsBackAsItWas) {
  d.AddFiles({"a_1", "b-2", "plain"});
  RunOn(d, Underscores());
  RunOn(d, Hyphens());
  ASSERT_EQ(d.Names(), (Names{"a 1", "b 2", "plain"}));
  form1.activateWindow();
  ASSERT_TRUE(WaitForWindowActive(&form1));
  form1.CheckBox1->setFocus();

  ModalWatchdog watchdog(30000);
  auto progress = QObject::connect(&form2, &TForm2::RunEnded, &form2, [&] {
    QTimer::singleShot(0, &form2, [&] {
      EXPECT_TRUE(WaitForWindowActive(&form2));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
  });
  bool inside = false;
  QTimer::singleShot(0, &history, [&] {
    inside = true;
    ASSERT_TRUE(WaitForWindowActive(&history));
    // The keyboard comes with the window's activation, which the window
    // system may tell a moment after the window is active.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == history.ListView1; }));
    const auto take_back = [&](int run, Qt::Key to_it) {
      QSignalSpy shown(&history, &Cronologia::PreviewShown);
      if (to_it != Qt::Key_unknown) QTest::keyClick(history.ListView1, to_it);
      ASSERT_TRUE(shown.wait(5000));
      EXPECT_EQ(history.ChosenJournal(), JournalName(run));
      for (int i = 0; i < 6 && QApplication::focusWidget() != history.Button1; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), history.Button1);
      QTest::keyClick(history.Button1, Qt::Key_Space);
      EXPECT_TRUE(WaitForWindowActive(&history)) << "the keyboard back after the progress window";
      EXPECT_EQ(Cell(run, Cronologia::kState), "annullata");
    };
    // Run 2 is the newest, chosen at first; then run 1, one row down.
    take_back(2, Qt::Key_unknown);
    EXPECT_EQ(d.Names(), (Names{"a 1", "b-2", "plain"}));
    history.ListView1->setFocus();
    take_back(1, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  QTest::keyClick(form1.CheckBox1, Qt::Key_H, Qt::ControlModifier);
  QObject::disconnect(progress);
  EXPECT_TRUE(inside) << "Ctrl+H opened the history";
  EXPECT_FALSE(history.isVisible());
  EXPECT_EQ(dialogs.confirmations.size(), 2u);
  EXPECT_EQ(d.Names(), (Names{"a_1", "b-2", "plain"}));
  EXPECT_TRUE(WaitForWindowActive(&form1));
  EXPECT_EQ(QApplication::focusWidget(), form1.CheckBox1) << "the keyboard back where it was";
}

}  // namespace
}  // namespace zav::testing
