// SPDX-License-Identifier: MIT
// New names typed in the preview window: a cell edited from the keyboard,
// a column of names pasted over rows, rows copied as old and new names,
// restored to the options, run and undone; each wrong row marked and
// "&Converti" refusing until it is mended; the typed names kept while the
// options change and dropped, with a question, with the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Anteprima.h"
#include "ui/preview_model.h"

namespace zav::testing {
namespace {

using Names = std::set<std::string>;

// The row of `old_name` under the current filter; -1 when none.
int RowOf(const Anteprima& preview, const std::string& old_name) {
  for (int r = 0; r < preview.Model->rowCount(); ++r)
    if (preview.Model->Shown(r).old_name == old_name) return r;
  return -1;
}

PreviewRow Row(const Anteprima& preview, const std::string& old_name) {
  const int r = RowOf(preview, old_name);
  return r < 0 ? PreviewRow{} : preview.Model->Shown(r);
}

// Selects the rows of `old_names`, the first of them current.
void Select(Anteprima& preview, const std::vector<std::string>& old_names) {
  QItemSelection selection;
  for (const std::string& name : old_names) {
    const int r = RowOf(preview, name);
    ASSERT_GE(r, 0) << name;
    selection.select(preview.Model->index(r, 0),
                     preview.Model->index(r, PreviewModel::kColumns - 1));
  }
  preview.Rows->selectionModel()->setCurrentIndex(
      preview.Model->index(RowOf(preview, old_names.front()), PreviewModel::kNewName),
      QItemSelectionModel::NoUpdate);
  preview.Rows->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Waits until the rows show the typed names the main window holds.
bool Settled(PreviewWindows& w) {
  return QTest::qWaitFor([&] {
    return w.preview.Model->Typed() == w.windows.form1.TypedByHand() &&
           !w.preview.Rows->indexWidget(w.preview.Rows->currentIndex());
  });
}

// Presses `key` on the widget with the focus of `window`, whether or not
// the window system has made that window active yet.
void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focused = window.focusWidget();
  ASSERT_NE(focused, nullptr);
  QTest::keyClick(focused, key, modifiers);
}

// The whole road on a real display: a cell typed, Escape dropping an edit,
// three lines pasted over three rows, the rows copied, one restored, the
// run, and its undo giving every old name back.
TEST(PreviewTyping, ACellTypedNamesPastedCopiedRestoredRunAndUndone) {
  TempDir dir;
  dir.AddFiles({"a_1", "b_2", "c_3", "d_4"});
  MemoryJournalStore store;
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  form1.Journal = &store;
  form1.CheckBox1->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_1") == "a 1"; }));
  QApplication::setActiveWindow(&w.preview);
  ASSERT_TRUE(WaitForWindowActive(&w.preview));
  w.preview.Rows->setFocus();

  // F2 opens the new name of the row; Enter keeps what was typed.
  Select(w.preview, {"a_1"});
  Press(w.preview, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(w.preview.focusWidget());
  ASSERT_NE(editor, nullptr) << "F2 opened no editor";
  EXPECT_EQ(editor->text(), "a 1");
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("zero.ogg"));
  Press(w.preview, Qt::Key_Return);
  ASSERT_TRUE(Settled(w));
  EXPECT_EQ(w.NewNameOf("a_1"), "zero.ogg");
  EXPECT_TRUE(Row(w.preview, "a_1").typed);
  EXPECT_EQ(PreviewModel::StateText(Row(w.preview, "a_1")), "scritto a mano, da rinominare");

  // A key typed on a row starts its name afresh; Escape drops it.
  w.preview.Rows->setFocus();
  Select(w.preview, {"b_2"});
  Press(w.preview, Qt::Key_Q);
  editor = qobject_cast<QLineEdit*>(w.preview.focusWidget());
  ASSERT_NE(editor, nullptr) << "typing opened no editor";
  EXPECT_EQ(editor->text(), "q");
  Press(w.preview, Qt::Key_Escape);
  ASSERT_TRUE(Settled(w));
  EXPECT_EQ(w.NewNameOf("b_2"), "b 2");
  EXPECT_FALSE(Row(w.preview, "b_2").typed);
  // A double click opens it too.
  const QRect cell = w.preview.Rows->visualRect(w.preview.Model->index(RowOf(w.preview, "b_2"), 2));
  // As a user's: a press and a release, then the second press.
  QTest::mouseClick(w.preview.Rows->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::mouseDClick(w.preview.Rows->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(w.preview.focusWidget()); }));
  Press(w.preview, Qt::Key_Escape);

  // Three lines over three rows, the names in their order.
  w.preview.Rows->setFocus();
  QGuiApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\nthree"));
  Select(w.preview, {"b_2", "c_3", "d_4"});
  Press(w.preview, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(Settled(w));
  EXPECT_EQ(w.NewNameOf("b_2"), "one");
  EXPECT_EQ(w.NewNameOf("c_3"), "two");
  EXPECT_EQ(w.NewNameOf("d_4"), "three");

  // The rows copied as old and new names, a TAB between.
  Select(w.preview, {"a_1", "b_2", "c_3", "d_4"});
  Press(w.preview, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "a_1\tzero.ogg\nb_2\tone\nc_3\ttwo\nd_4\tthree\n");

  // "&Ripristina" gives a row back to the options.
  Select(w.preview, {"d_4"});
  ASSERT_TRUE(w.preview.RestoreButton->isEnabled());
  // A shortcut of the window that has the keyboard.
  QApplication::setActiveWindow(&w.preview);
  ASSERT_TRUE(WaitForWindowActive(&w.preview));
  w.preview.Rows->setFocus();
  Press(w.preview, Qt::Key_R, Qt::AltModifier);
  // The button is pressed as a click, a moment later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.TypedByHand().size() == 3; }));
  ASSERT_TRUE(Settled(w));
  EXPECT_EQ(w.NewNameOf("d_4"), "d 4");
  EXPECT_FALSE(Row(w.preview, "d_4").typed);
  EXPECT_EQ(w.preview.Counts->text(),
            "4 da rinominare, 0 invariati, 0 rifiutati\n"
            "3 nomi scritti a mano: non gli si applicano Cambia '_' in spazi");

  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (Names{"zero.ogg", "one", "two", "d 4"}));
  EXPECT_EQ(dir.Read("zero.ogg"), "a_1");
  EXPECT_TRUE(form1.TypedByHand().empty()) << "the names typed stayed after the run";

  // Ctrl+Z takes the run back.
  ModalWatchdog watchdog;
  auto connection = QObject::connect(&w.windows.form2, &TForm2::RunEnded, &w.windows.form2, [&] {
    QTimer::singleShot(0, &w.windows.form2,
                       [&] { QTest::mouseClick(w.windows.form2.BitBtn1, Qt::LeftButton); });
  });
  ASSERT_TRUE(WaitForWindowActive(&form1));
  form1.CheckBox1->setFocus();
  QTest::keyClick(form1.CheckBox1, Qt::Key_Z, Qt::ControlModifier);
  QObject::disconnect(connection);
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2", "c_3", "d_4"}));
  EXPECT_EQ(dir.Read("a_1"), "a_1");
}

// Each wrong row is marked, said by a screen reader, and "&Converti"
// refuses until it is mended; a row the filters leave out cannot keep a
// typed name either.
TEST(PreviewTypingLogic, WrongRowsAreMarkedAndConvertiRefusesUntilMended) {
  TempDir dir;
  dir.AddFiles({"a", "b", "c", "d.txt"});
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  form1.TypeNames({{"a", "x"}, {"b", "x"}, {"c", "sub/y"}, {"d.txt", "e.txt"}});
  ASSERT_TRUE(Settled(w));
  EXPECT_EQ(w.preview.Model->Mistakes(), 3u);
  EXPECT_EQ(Row(w.preview, "a").mistake, NameListError::kSameName);
  EXPECT_EQ(Row(w.preview, "b").mistake, NameListError::kSameName);
  EXPECT_EQ(Row(w.preview, "c").mistake, NameListError::kSlash);
  EXPECT_FALSE(Row(w.preview, "d.txt").mistake);
  EXPECT_EQ(PreviewModel::StateText(Row(w.preview, "c")),
            "da correggere: il nuovo nome contiene \"/\" (un nome scritto a mano resta nella "
            "cartella)");
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.preview.Rows);
  ASSERT_NE(table, nullptr);
  QAccessibleInterface* name =
      table->tableInterface()->cellAt(RowOf(w.preview, "c"), PreviewModel::kNewName);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(QAccessible::Name), "Nuovo nome: sub/y (scritto a mano)");

  const auto refused = [&] {
    const std::size_t said = w.windows.dialogs.messages.size();
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    return w.windows.dialogs.messages.size() == said + 1;
  };
  ASSERT_TRUE(refused());
  EXPECT_EQ(w.windows.dialogs.messages.back().text,
            "3 nomi scritti a mano sono da correggere: sono segnati nell'anteprima. Correggili, "
            "o ripristina i nomi delle opzioni, prima di convertire.");
  EXPECT_EQ(dir.Names(), (Names{"a", "b", "c", "d.txt"}));

  // A filter leaving a typed row out marks it too.
  form1.TypeName("b", "y");
  form1.RestoreNames({"c"});
  w.preview.Panel->ExcludeEdit->setText(QStringLiteral("*.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(Row(w.preview, "d.txt").mistake); }));
  EXPECT_EQ(Row(w.preview, "d.txt").mistake, NameListError::kNotInRun);
  EXPECT_EQ(w.preview.Model->Mistakes(), 1u);
  ASSERT_TRUE(refused());
  EXPECT_EQ(w.windows.dialogs.messages.back().text,
            "Un nome scritto a mano è da correggere: è segnato nell'anteprima. Correggilo, o "
            "ripristina il nome delle opzioni, prima di convertire.");

  w.preview.Panel->ExcludeEdit->clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.preview.Model->Mistakes() == 0; }));
  ASSERT_TRUE(Settled(w));
  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (Names{"x", "y", "c", "e.txt"}));
}

// The typed names stay while the options change, go with the folder once
// the user agrees (and stay, the folder with them, when not), and a file
// another program removes takes its typed name with it.
TEST(PreviewTypingLogic, TypedNamesStayWithTheOptionsAndGoWithTheFolderOnlyWhenAsked) {
  TempDir dir, other;
  dir.AddFiles({"a_1", "b_2"});
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  form1.TypeName("a_1", "first");
  ASSERT_TRUE(Settled(w));
  form1.CheckBox1->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("b_2") == "b 2"; }));
  EXPECT_EQ(w.NewNameOf("a_1"), "first");

  const QString folder = form1.Edit6->text();
  w.windows.dialogs.confirm_answer = false;
  form1.Edit6->setText(QString::fromStdString(other.path()));
  ASSERT_EQ(w.windows.dialogs.confirmations.size(), 1u);
  EXPECT_EQ(w.windows.dialogs.confirmations.back(),
            "Un nome è stato scritto a mano per un file di questa directory: cambiando directory "
            "va perso. Cambiare directory?");
  EXPECT_EQ(form1.Edit6->text(), folder);
  EXPECT_EQ(form1.TypedByHand().size(), 1u);
  // The folder browser asks the same.
  w.windows.dialogs.browse_answer = other.path();
  form1.SpeedButton1Click();
  EXPECT_EQ(w.windows.dialogs.confirmations.size(), 2u);
  EXPECT_EQ(form1.Edit6->text(), folder);

  // Gone with the file it was typed for.
  ASSERT_EQ(::unlink((dir / "a_1").c_str()), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1.TypedByHand().empty(); }));

  form1.TypeName("b_2", "second");
  w.windows.dialogs.confirm_answer = true;
  form1.Edit6->setText(QString::fromStdString(other.path()));
  EXPECT_EQ(w.windows.dialogs.confirmations.size(), 3u);
  EXPECT_EQ(form1.Edit6->text().toStdString(), other.path());
  EXPECT_TRUE(form1.TypedByHand().empty());
}

// A paste that does not fit the rows types nothing, and says why; old and
// new names go onto the rows of their old names; one row selected takes
// the names from it on.
TEST(PreviewTypingLogic, APasteTypesWhatFitsTheRowsAndNothingElse) {
  TempDir dir;
  dir.AddFiles({"a", "b", "c", "d"});
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  FakeDialogs& dialogs = w.windows.dialogs;

  QGuiApplication::clipboard()->setText(QStringLiteral("x\ny\n"));
  Select(w.preview, {"a", "b", "c"});
  w.preview.PasteNames();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages.back().text,
            "Nessun nome è stato incollato: i nomi sono 2 e le righe 3. Scegli tante righe "
            "quanti sono i nomi, o la riga da cui cominciare.");
  EXPECT_TRUE(form1.TypedByHand().empty());

  Select(w.preview, {"c"});
  w.preview.PasteNames();
  EXPECT_EQ(form1.TypedByHand(), (TypedNameMap{{"c", "x"}, {"d", "y"}}));

  QGuiApplication::clipboard()->setText(QStringLiteral("a\tfirst\nmissing\tz\n"));
  w.preview.PasteNames();
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages.back().list, QStringList{"missing"});
  QGuiApplication::clipboard()->setText(QStringLiteral("b\tsecond\na\tfirst"));
  Select(w.preview, {"d"});
  w.preview.PasteNames();
  EXPECT_EQ(form1.TypedByHand(),
            (TypedNameMap{{"a", "first"}, {"b", "second"}, {"c", "x"}, {"d", "y"}}));
  ASSERT_TRUE(Settled(w));
  EXPECT_EQ(w.NewNameOf("b"), "second");
}

}  // namespace
}  // namespace zav::testing
