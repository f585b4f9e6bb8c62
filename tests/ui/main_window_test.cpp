// SPDX-License-Identifier: MIT
// The main window: layout, initial states, enabling rules, the options a run
// gets, and the checks before a run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

// Shown when "&Converti" is pressed and the field does not name an existing folder. Like the other
// texts here it is in the windows' own Italian and is compared whole, so a change of wording in
// the form must be repeated here.
const QString kNoDirectory =
    QStringLiteral("La directory selezionata non esiste. Scegline un'altra");
// The question asked when CheckBox12 is ticked. Taking the tick away asks nothing.
const QString kRenameAllWarning =
    QStringLiteral("Con questa opzione perderai i nomi dei file originali, sei sicuro?");
// The refusal given when the second item of RadioGroup1 is picked while CheckBox12 is ticked.
const QString kNoFixedText = QStringLiteral(
    "Non puoi attivare questa opzione se vuoi rinominare tutti i file allo stesso modo");

// Reads the visible text of a widget by trying the Qt base classes in turn: check boxes, radio
// buttons and push buttons all answer as QAbstractButton, and a radio group answers with its
// title. A widget of another kind gives an empty string.
QString Caption(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

// Clicks near the left edge at half height, where the round indicator is: an item 17 pixels high
// is hit at (6, 8). It is a real mouse event, so the handlers run as for a user, and a disabled
// group does not react: tests tick CheckBox11 or CheckBox12 first.
void ClickItem(ZavRadioGroup* group, int index) {
  QRadioButton* button = group->Button(index);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// googletest makes a new fixture for each test, so no state passes from one to the next. `windows`
// must stay the first member: members are initialised in the order of declaration, and the two
// references bind to parts of it.
struct MainWindow : ::testing::Test {
  Windows windows;
  TForm1& form = windows.form1;
  FakeDialogs& dialogs = windows.dialogs;
};

// Compares the drawn table with the live widgets. Position, height, caption and hint must match
// exactly; the width has a rule of its own further down.
TEST_F(MainWindow, ControlsStandAsDrawnWithTheirCaptionsAndHints) {
  struct Row {
    QWidget* widget;
    // Left, top, width and height, counted from the parent widget. The radio groups, Edit3 and
    // Edit4 sit inside GroupBox1, so their small coordinates are not places in the form.
    QRect rect;
    QString caption;
    QString hint;
  };
  const Row rows[] = {
      {form.Label2, {16, 8, 102, 13}, "Seleziona la Directory", ""},
      {form.Edit6, {16, 32, 297, 21}, "", ""},
      {form.SpeedButton1, {320, 32, 25, 25}, "", "Scegli la directory (F4)"},
      {form.SpeedButton2, {352, 32, 25, 25}, "", "Cronologia (Ctrl+H)"},
      {form.CheckBox1,
       {16, 64, 113, 17},
       "Cambia '_' in spazi",
       "cambia il simbolo _ in uno spazio"},
      {form.CheckBox2,
       {16, 88, 121, 17},
       "Converti in minuscole",
       "cambia tutte le lettere in minuscole"},
      {form.CheckBox3, {16, 112, 105, 17}, "Maiuscola iniziale", "capolettera maiuscola"},
      {form.CheckBox4,
       {16, 136, 105, 17},
       "Cambia '-' in spazi",
       "cambia il simbolo - in uno spazio"},
      {form.CheckBox5, {16, 160, 73, 17}, "Sostituisci", "sostituisce gruppi di lettere"},
      {form.edit1, {88, 160, 41, 21}, "", ""},
      {form.Label1, {136, 160, 18, 13}, "con", ""},
      {form.edit2, {160, 160, 41, 21}, "", ""},
      {form.CheckBox6,
       {216, 64, 105, 17},
       "Converti nd in nD",
       "cambia 2d in 2D, 3d in 3D e 4d in 4D"},
      {form.CheckBox7,
       {216, 88, 145, 17},
       "Maiuscola numeri romani",
       "cambia ii in II, iii in III"},
      {form.CheckBox8,
       {216, 112, 177, 17},
       "Maiuscola l'iniziale di ogni parola",
       "Maiuscola tutte le iniziali delle parole"},
      {form.CheckBox9,
       {216, 136, 161, 17},
       "Maiuscola parole tra parentesi",
       "maiuscola tutte le parole tra parentesi tonde"},
      {form.CheckBox10,
       {216, 160, 113, 17},
       "Elimina doppi spazi",
       "Rimuove uno spazio nel caso ce ne siano due"},
      {form.CheckBox12,
       {16, 184, 105, 17},
       "Rinomina tutto in",
       "Rinomina tutti i file allo stesso modo, aggiungendo un numero d'ordine"},
      {form.Edit5, {120, 184, 81, 21}, "Track", ""},
      {form.CheckBox14, {216, 184, 129, 17}, "Inverti separazione da", ""},
      {form.Edit7, {352, 184, 25, 21}, " - ", ""},
      {form.CheckBox11,
       {16, 224, 57, 17},
       "Inserisci",
       "Aggiunge una stringa o un numero d'ordine all'inizio o alla fine del nome del file, "
       "usando il separatore specificato"},
      {form.CheckBox13, {216, 224, 161, 17}, "Considera anche l'estensione", ""},
      {form.GroupBox1, {8, 240, 369, 97}, "", ""},
      {form.RadioGroup1, {16, 16, 137, 73}, " Stringa da inserire ", ""},
      {form.Edit3, {40, 61, 105, 21}, "", ""},
      {form.RadioGroup2, {168, 16, 73, 73}, " Posizione ", ""},
      {form.RadioGroup3, {256, 16, 105, 73}, "Separatore", ""},
      {form.Edit4, {280, 65, 73, 21}, "", ""},
      {form.Button1, {24, 344, 129, 25}, "&Converti", ""},
      {form.Button2, {296, 344, 57, 25}, "&Esci", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption.toStdString() + " " + row.widget->metaObject()->className());
    EXPECT_EQ(Caption(row.widget), row.caption);
    EXPECT_EQ(row.widget->toolTip(), row.hint);
    EXPECT_EQ(row.widget->pos(), row.rect.topLeft());
    EXPECT_EQ(row.widget->height(), row.rect.height());
    // Captions a little wider in this font widen their control to the right,
    // never clipped.
    EXPECT_GE(row.widget->width(), row.rect.width());
    // Check boxes and labels may grow but must have room for their whole text; everything else
    // keeps the drawn width. CheckBox8, drawn 177 wide, may be wider, while Button1 has to be 129.
    if (qobject_cast<QCheckBox*>(row.widget) || qobject_cast<QLabel*>(row.widget))
      EXPECT_GE(row.widget->width(), row.widget->sizeHint().width());
    else
      EXPECT_EQ(row.widget->width(), row.rect.width());
  }
  // Captions of items, which the table above does not cover. The blank one in RadioGroup1 and the
  // empty one in RadioGroup3 are the items beside which Edit3 and Edit4 stand.
  EXPECT_EQ(form.RadioGroup1->Button(0)->text(), "Numero d'ordine");
  EXPECT_EQ(form.RadioGroup1->Button(1)->text(), " ");
  EXPECT_EQ(form.RadioGroup2->Button(1)->text(), "Fine");
  EXPECT_EQ(form.RadioGroup3->Button(1)->text(), "Spazio-Spazio");
  EXPECT_EQ(form.RadioGroup3->Button(2)->text(), "");
}

// The state straight after construction, before any input. The empty lists of messages and
// confirmations show that setting the initial states asked the user nothing.
TEST_F(MainWindow, StartsWithTheInitialStatesAndNoHandlerRun) {
  // The two literals are joined at compile time, so ZAV_VERSION has to be a string literal.
  EXPECT_EQ(form.windowTitle(), "ZAV Files v" ZAV_VERSION);
  EXPECT_EQ(form.size(), QSize(399, 373));
  // Equal minimum and maximum sizes are what keeps the window from being resized.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  // Wayland does not tell a client where its window stands, so the position can be checked on
  // other platforms only.
  if (!OnWayland()) {
    EXPECT_EQ(form.pos(), QPoint(100, 303));
  }
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  // The mask joins several bits, and the result is zero only if none of the minimise, maximise and
  // help buttons is there.
  EXPECT_FALSE(form.windowFlags() &
               (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
  EXPECT_EQ(form.font().family(), "Liberation Sans");
  EXPECT_EQ(form.font().pointSize(), 8);
  for (ZavRadioGroup* group : {form.RadioGroup1, form.RadioGroup2, form.RadioGroup3}) {
    EXPECT_EQ(group->ItemIndex(), 0);
    EXPECT_FALSE(group->isEnabled());
  }
  EXPECT_FALSE(form.Edit3->isEnabled());
  EXPECT_TRUE(form.Edit4->isEnabled());
  // Ties the window's defaults to those of the struct: "Track" in Edit5 and " - " in Edit7 must
  // also be what a fresh RenameOptions holds. A change to one side needs the same change on the
  // other.
  EXPECT_EQ(form.Options(), RenameOptions{});
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.confirmations.empty());
  EXPECT_FALSE(windows.form2.isVisible());
}

// The expected list ends with the control it starts with, so the walk has to wrap around. The
// radio groups and Edit3 are absent because they start disabled, and SpeedButton1 because it takes
// no focus; Edit4 starts enabled and so has its place.
TEST_F(MainWindow, TabGoesThroughTheControlsInTheirOrder) {
  // Keyboard focus belongs to the active window, so the form is activated and waited for before
  // any key is sent.
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(WaitForWindowActive(&form));
  const std::vector<QWidget*> expected = {
      form.CheckBox1,  form.CheckBox3,  form.CheckBox2, form.CheckBox4,  form.CheckBox5,
      form.edit1,      form.CheckBox6,  form.Button1,   form.Button2,    form.edit2,
      form.CheckBox7,  form.CheckBox8,  form.CheckBox9, form.CheckBox10, form.CheckBox11,
      form.Edit4,      form.CheckBox12, form.Edit5,     form.Edit6,      form.SpeedButton2,
      form.CheckBox13, form.CheckBox14, form.Edit7,     form.CheckBox1};
  ExpectTabOrder(expected);
}

// A mnemonic animates the click: the button is released a moment later.
TEST_F(MainWindow, AcceleratorsPressTheButtons) {
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(WaitForWindowActive(&form));
  // Alt+C is the mnemonic of "&Converti". The directory field is still empty, so the press shows
  // up as the refusal, and the wait must succeed before messages[0] may be read.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.empty(); }));
  EXPECT_EQ(dialogs.messages[0].text, kNoDirectory);
  // Alt+E is the mnemonic of "&Esci", which closes the form; again the effect is waited for.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
}

// Enter presses the push button that has the focus and nothing else.
TEST(MainWindowKeyboard, ReturnPressesOnlyAFocusedPushButton) {
  struct Row {
    const char* focus;
    // A function rather than a widget, because each row builds windows of its own and the control
    // does not exist yet when the table is made.
    QWidget* (*control)(TForm1&);
    // Key_Return is the key of the main block and Key_Enter that of the keypad; Qt reports them as
    // different keys, so both are tried.
    Qt::Key key;
    int runs;  // "&Converti" pressed: the empty directory field is refused
    bool closed;
  };
  const Row rows[] = {
      {"Converti", [](TForm1& f) -> QWidget* { return f.Button1; }, Qt::Key_Return, 1, false},
      {"Converti", [](TForm1& f) -> QWidget* { return f.Button1; }, Qt::Key_Enter, 1, false},
      {"Esci", [](TForm1& f) -> QWidget* { return f.Button2; }, Qt::Key_Return, 0, true},
      {"Edit6", [](TForm1& f) -> QWidget* { return f.Edit6; }, Qt::Key_Return, 0, false},
      {"CheckBox1", [](TForm1& f) -> QWidget* { return f.CheckBox1; }, Qt::Key_Return, 0, false},
      {"CheckBox11", [](TForm1& f) -> QWidget* { return f.CheckBox11; }, Qt::Key_Enter, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.focus);
    Windows windows;
    TForm1& form = windows.form1;
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(WaitForWindowActive(&form));
    row.control(form)->setFocus();
    // Without this check a control that refused the focus would let the key go elsewhere, and the
    // rows expecting nothing would pass for the wrong reason.
    ASSERT_EQ(QApplication::focusWidget(), row.control(form));
    QTest::keyClick(QApplication::focusWidget(), row.key);
    EXPECT_EQ(windows.dialogs.messages.size(), std::size_t(row.runs));
    EXPECT_EQ(form.isVisible(), !row.closed);
    // Two rows have one of these check boxes focused: Enter must not toggle it.
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_FALSE(form.CheckBox11->isChecked());
    EXPECT_EQ(form.Edit6->text(), "");
  }
}

// Only the selected item of a radio group is a tab stop, also after a handler
// moved the selection; every item and the field standing in for one lie
// inside the frame of their group.
TEST_F(MainWindow, RadioGroupsTakeTabOnTheSelectedItemAndHoldTheirItems) {
  // Ticking CheckBox11 enables the three groups; without it the clicks on their items would do
  // nothing.
  ClickIndicator(form.CheckBox11);
  ClickItem(form.RadioGroup1, 1);
  ClickItem(form.RadioGroup2, 1);
  ClickItem(form.RadioGroup3, 2);
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(WaitForWindowActive(&form));
  form.CheckBox11->setFocus();
  // Each group gives one stop, its selected item. Edit3 and Edit4 follow theirs because the items
  // chosen above have enabled them.
  ExpectTabOrder({form.CheckBox11, form.RadioGroup1->Button(1), form.Edit3,
                  form.RadioGroup2->Button(1), form.RadioGroup3->Button(2), form.Edit4,
                  form.CheckBox12});

  // "&Yes" to "Rinomina tutto in" moves the first group back to its first item.
  ClickIndicator(form.CheckBox12);
  ASSERT_EQ(form.RadioGroup1->ItemIndex(), 0);
  form.CheckBox11->setFocus();
  // With the first item selected again Edit3 is disabled, so Tab goes from the first group
  // straight to the second.
  ExpectTabOrder({form.CheckBox11, form.RadioGroup1->Button(0), form.RadioGroup2->Button(1)});
  // The walk has ended on the second group's item, so one step back must land on the selected item
  // of the first group, not on its last one.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), form.RadioGroup1->Button(0));

  struct Row {
    ZavRadioGroup* group;
    // The field that takes the place of an item's caption, or null for a group without one.
    QWidget* stand_in;
  };
  for (const Row& row : {Row{form.RadioGroup1, form.Edit3}, Row{form.RadioGroup2, nullptr},
                         Row{form.RadioGroup3, form.Edit4}}) {
    SCOPED_TRACE(row.group->title().toStdString());
    // The rectangle inside the frame and below the title as the current style draws them, in the
    // group's own coordinates.
    const QRect contents = GroupBoxPart(row.group, QStyle::SC_GroupBoxContents);
    for (int i = 0; i < int(row.group->findChildren<QRadioButton*>().size()); ++i)
      EXPECT_TRUE(contents.contains(row.group->Button(i)->geometry()))
          << i << ": " << Text(contents) << " " << Text(row.group->Button(i)->geometry());
    if (row.stand_in) {
      // The field is a child of GroupBox1 and not of the group, so its position is carried over
      // before the comparison: Edit3 at (40, 61), with the group at (16, 16), lies at (24, 45)
      // inside it.
      const QRect field(row.group->mapFrom(form.GroupBox1, row.stand_in->pos()),
                        row.stand_in->size());
      EXPECT_TRUE(contents.contains(field)) << Text(contents) << " " << Text(field);
    }
  }
}

// Closing the main window while the browser is open takes the browser with it.
TEST_F(MainWindow, ClosingWhileBrowsingCancelsTheBrowser) {
  // Runs from within the browse call, while the click on SpeedButton1 has not returned yet. The
  // form is thus closed with the browser still open, and the count must go from 0 to 1.
  dialogs.while_browsing = [&] {
    EXPECT_EQ(dialogs.browsing_cancelled, 0);
    QTest::mouseClick(form.Button2, Qt::LeftButton);
  };
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(dialogs.browsing_cancelled, 1);
  EXPECT_FALSE(form.isVisible());
}

// Every control a user can reach has a name a screen reader can read, its
// role says what it is, and no two of a window share both.
TEST_F(MainWindow, EveryFocusableControlHasANameAndItsRole) {
  // The role expected from the widget's class. Whatever is not a radio button, a check box or a
  // line edit is expected to call itself a button.
  auto role_of = [](QWidget* widget) {
    if (qobject_cast<QRadioButton*>(widget)) return QAccessible::RadioButton;
    if (qobject_cast<QCheckBox*>(widget)) return QAccessible::CheckBox;
    if (qobject_cast<QLineEdit*>(widget)) return QAccessible::EditableText;
    return QAccessible::Button;
  };
  for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&windows.form2)}) {
    SCOPED_TRACE(window->windowTitle().toStdString());
    // Role and name are kept as a pair and per window: a check box and a field may share a name,
    // two check boxes of one window may not.
    std::set<std::pair<int, QString>> seen;
    int focusable = 0;
    for (QWidget* control : window->findChildren<QWidget*>()) {
      // findChildren() goes down the whole tree and also finds widgets inside other top-level
      // windows that are children of this one; those are left out.
      if (control->window() != window) continue;
      // SpeedButton1 takes no focus but can be clicked, so it is kept in although the policy would
      // drop it.
      if (control->focusPolicy() == Qt::NoFocus && control != form.SpeedButton1) continue;
      ++focusable;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(accessible, nullptr);
      const QString name = accessible->text(QAccessible::Name);
      SCOPED_TRACE(name.toStdString() + " " + control->metaObject()->className());
      EXPECT_FALSE(name.trimmed().isEmpty());
      EXPECT_EQ(accessible->role(), role_of(control));
      EXPECT_TRUE(seen.insert({accessible->role(), name}).second);
    }
    // A lower bound on the controls seen, so that the loop cannot pass by skipping nearly
    // everything.
    EXPECT_GE(focusable, window == &form ? 30 : 5);
  }
  // The shortcut belongs to the hint, "Scegli la directory (F4)", and must not be part of the
  // name.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.SpeedButton1)->text(QAccessible::Name),
            "Scegli la directory");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.SpeedButton2)->text(QAccessible::Name),
            "Cronologia");
}

// CheckBox12 depends on CheckBox11: taking the tick off the latter also takes it off the former
// and disables the groups again.
TEST_F(MainWindow, InsertEnablesTheGroupsAndItsUncheckUnchecksRenameAll) {
  ClickIndicator(form.CheckBox11);
  for (ZavRadioGroup* group : {form.RadioGroup1, form.RadioGroup2, form.RadioGroup3})
    EXPECT_TRUE(group->isEnabled());
  ClickIndicator(form.CheckBox12);
  ASSERT_TRUE(form.CheckBox12->isChecked());

  ClickIndicator(form.CheckBox11);
  EXPECT_FALSE(form.CheckBox12->isChecked());
  EXPECT_EQ(dialogs.confirmations.size(), 1u);  // none for the uncheck
  for (ZavRadioGroup* group : {form.RadioGroup1, form.RadioGroup2, form.RadioGroup3})
    EXPECT_FALSE(group->isEnabled());
}

TEST_F(MainWindow, ConfirmedRenameAllGoesBackToTheRunningNumber) {
  // A fixed text chosen, then "Inserisci" unchecked: the choice stays behind.
  ClickIndicator(form.CheckBox11);
  // Picks the item for a fixed text, which enables Edit3.
  ClickItem(form.RadioGroup1, 1);
  EXPECT_TRUE(form.Edit3->isEnabled());
  ClickIndicator(form.CheckBox11);
  EXPECT_EQ(form.RadioGroup1->ItemIndex(), 1);
  EXPECT_TRUE(form.Edit3->isEnabled());

  // One click, several effects, once the question is answered with yes: CheckBox11 is ticked
  // again, the left-over choice of a fixed text goes back to item 0, Edit3 is disabled and the
  // groups are enabled.
  ClickIndicator(form.CheckBox12);
  EXPECT_EQ(dialogs.confirmations, std::vector<QString>{kRenameAllWarning});
  EXPECT_TRUE(form.CheckBox12->isChecked());
  EXPECT_TRUE(form.CheckBox11->isChecked());
  EXPECT_EQ(form.RadioGroup1->ItemIndex(), 0);
  EXPECT_FALSE(form.Edit3->isEnabled());
  for (ZavRadioGroup* group : {form.RadioGroup1, form.RadioGroup2, form.RadioGroup3})
    EXPECT_TRUE(group->isEnabled());
  // Moving the selection back from code must not bring up the refusal meant for a user who picks a
  // fixed text.
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindow, DeclinedRenameAllIsUncheckedAndNothingElseChanges) {
  // Set before the click, because the question is asked and answered while the click is being
  // handled.
  dialogs.confirm_answer = false;
  ClickIndicator(form.CheckBox12);
  EXPECT_EQ(dialogs.confirmations.size(), 1u);
  EXPECT_FALSE(form.CheckBox12->isChecked());
  EXPECT_FALSE(form.CheckBox11->isChecked());
  EXPECT_FALSE(form.RadioGroup1->isEnabled());
  // Comparing the whole struct with the defaults catches a change in a control not looked at
  // above.
  EXPECT_EQ(form.Options(), RenameOptions{});
}

TEST_F(MainWindow, FixedTextWhileRenamingAllIsRefusedOnce) {
  ClickIndicator(form.CheckBox12);
  ClickItem(form.RadioGroup1, 1);
  // Exactly one message: the handler puts the selection back on item 0, and that second change
  // must not raise the refusal again.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, kNoFixedText);
  EXPECT_EQ(form.RadioGroup1->ItemIndex(), 0);
  // The group's index and the button's own mark are both read, since a group could report one item
  // while another is shown as selected.
  EXPECT_TRUE(form.RadioGroup1->Button(0)->isChecked());
  EXPECT_FALSE(form.Edit3->isEnabled());
}

TEST_F(MainWindow, CustomSeparatorFieldFollowsTheSeparatorOnceItChanges) {
  ClickIndicator(form.CheckBox11);
  EXPECT_TRUE(form.Edit4->isEnabled());  // enabled from the start although "Spazio" is chosen
  ClickItem(form.RadioGroup3, 1);
  EXPECT_FALSE(form.Edit4->isEnabled());
  ClickItem(form.RadioGroup3, 0);
  // The same item as at the start, yet the field is now disabled: after the first change of the
  // separator only the third item, index 2, enables it.
  EXPECT_FALSE(form.Edit4->isEnabled());
  ClickItem(form.RadioGroup3, 2);
  EXPECT_TRUE(form.Edit4->isEnabled());
  // Taking the tick off CheckBox11 disables the group but leaves Edit4 as the last choice set it.
  ClickIndicator(form.CheckBox11);
  EXPECT_TRUE(form.Edit4->isEnabled());
}

// Each control reaches its own field of the options, as the user sets it.
TEST(MainWindowOptions, EveryControlReachesItsField) {
  struct Row {
    const char* control;
    // Works the control as a user would, on new windows; `expect` makes the matching change on
    // default options. The structs are compared whole, so a control that also touches a second
    // field fails too.
    std::function<void(TForm1&)> act;
    std::function<void(RenameOptions&)> expect;
  };
  // Typed key by key; QTest::keyClicks knows ASCII only.
  auto type = [](QLineEdit* edit, const QString& text) {
    // The selection makes the first character typed replace the initial text, such as "Track" in
    // Edit5, instead of being added to it.
    edit->selectAll();
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, c, {});
  };
  // Takes a pointer to member because the form is not built until the row runs. `box` is captured
  // by value: the parameter is gone by the time the inner function is called.
  auto tick = [](ZavCheckBox* TForm1::*box) {
    return [box](TForm1& form) { ClickIndicator(form.*box); };
  };
  const Row rows[] = {
      {"CheckBox1", tick(&TForm1::CheckBox1), [](auto& o) { o.UnderscoresToSpaces = true; }},
      {"CheckBox2", tick(&TForm1::CheckBox2), [](auto& o) { o.LowerCase = true; }},
      {"CheckBox3", tick(&TForm1::CheckBox3), [](auto& o) { o.FirstUpper = true; }},
      {"CheckBox4", tick(&TForm1::CheckBox4), [](auto& o) { o.HyphensToSpaces = true; }},
      {"CheckBox5", tick(&TForm1::CheckBox5), [](auto& o) { o.Substitute = true; }},
      {"CheckBox6", tick(&TForm1::CheckBox6), [](auto& o) { o.NdToUpper = true; }},
      {"CheckBox7", tick(&TForm1::CheckBox7), [](auto& o) { o.RomanToUpper = true; }},
      {"CheckBox8", tick(&TForm1::CheckBox8), [](auto& o) { o.WordInitials = true; }},
      {"CheckBox9", tick(&TForm1::CheckBox9), [](auto& o) { o.UpperInParentheses = true; }},
      {"CheckBox10", tick(&TForm1::CheckBox10), [](auto& o) { o.CollapseSpaces = true; }},
      {"CheckBox11", tick(&TForm1::CheckBox11), [](auto& o) { o.Insert = true; }},
      {"CheckBox12", tick(&TForm1::CheckBox12),
       [](auto& o) {
         // Confirming "Rinomina tutto in" also ticks CheckBox11, so two fields change with this
         // one click.
         o.RenameAll = true;
         o.Insert = true;
       }},
      {"CheckBox13", tick(&TForm1::CheckBox13), [](auto& o) { o.IncludeExtension = true; }},
      {"CheckBox14", tick(&TForm1::CheckBox14), [](auto& o) { o.Swap = true; }},
      {"edit1", [&](TForm1& f) { type(f.edit1, " da "); }, [](auto& o) { o.FindText = " da "; }},
      {"edit2", [&](TForm1& f) { type(f.edit2, "à "); },
       [](auto& o) { o.ReplaceText = "\xc3\xa0 "; }},
      {"Edit5", [&](TForm1& f) { type(f.Edit5, "Brano "); },
       [](auto& o) { o.BaseName = "Brano "; }},
      {"Edit7", [&](TForm1& f) { type(f.Edit7, "_"); }, [](auto& o) { o.SwapSeparator = "_"; }},
      {"Edit4", [&](TForm1& f) { type(f.Edit4, " ~ "); },
       [](auto& o) { o.CustomSeparator = " ~ "; }},
      {"RadioGroup1 and Edit3",
       [&](TForm1& f) {
         // The order matters: the tick enables the group, and its second item then enables Edit3,
         // which could not be typed in before.
         ClickIndicator(f.CheckBox11);
         ClickItem(f.RadioGroup1, 1);
         type(f.Edit3, "CD1 ");
       },
       [](auto& o) {
         o.Insert = true;
         o.InsertKind = RenameOptions::Kind::kText;
         o.InsertText = "CD1 ";
       }},
      {"RadioGroup2",
       [](TForm1& f) {
         ClickIndicator(f.CheckBox11);
         ClickItem(f.RadioGroup2, 1);
       },
       [](auto& o) {
         o.Insert = true;
         o.InsertPosition = RenameOptions::Position::kEnd;
       }},
      {"RadioGroup3",
       [](TForm1& f) {
         ClickIndicator(f.CheckBox11);
         ClickItem(f.RadioGroup3, 2);
       },
       [](auto& o) {
         o.Insert = true;
         o.SeparatorKind = RenameOptions::Separator::kCustom;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    Windows windows;
    row.act(windows.form1);
    RenameOptions expected;
    row.expect(expected);
    EXPECT_EQ(windows.form1.Options(), expected);
  }
}

// Every option of the table has exactly one control in the window, and that
// control reaches it: an option added to the table without a control, or a
// row naming the wrong field, fails here.
TEST(MainWindowOptions, EveryOptionOfTheTableHasOneControlThatSetsIt) {
  // A text with a character outside ASCII and a blank, so that a wrong conversion or a trimming on
  // the way to the option is noticed.
  const QString typed = QStringLiteral("à b");
  for (const OptionInfo& option : kOptionTable) {
    // Options held by another window than the main one have no control here.
    if (option.window != OptionInfo::Window::kMain) continue;
    SCOPED_TRACE(std::string(option.field));
    const auto named = [&](const OptionControl& row) { return row.field == option.field; };
    // An ASSERT, because the next line dereferences the row it finds. A count of 2 would mean two
    // controls competing for one field.
    ASSERT_EQ(std::count_if(kOptionControls.begin(), kOptionControls.end(), named), 1);
    const OptionControl& row = *std::find_if(kOptionControls.begin(), kOptionControls.end(), named);
    Windows windows;
    TForm1& form = windows.form1;
    std::string expected;
    // A row names its control through one of three pointers to member. A null one tests as false,
    // so the radio group is what remains when the other two are null.
    if (row.check_box) {
      ClickIndicator(form.*row.check_box);
      expected = "on";
    } else if (row.edit) {
      (form.*row.edit)->setText(typed);
      // The same text as `typed`, as the UTF-8 bytes the option holds. The blank also ends the
      // escape: a "b" right after a0 would be read as a further hexadecimal digit.
      expected = "\xc3\xa0 b";
    } else {
      // The last item, which no option starts on.
      (form.*row.radio_group)->SetItemIndex(int(option.choices.size()) - 1);
      // Items and choices are matched by position, so the last item must give the spelling of the
      // last choice.
      expected = option.choices.back().spelling;
    }
    // If the value set were also the default, a control that does nothing would pass the
    // comparison below.
    ASSERT_NE(OptionValue(option, RenameOptions{}), expected);
    EXPECT_EQ(OptionValue(option, form.Options()), expected);
  }
}

TEST_F(MainWindow, DirectoryThatDoesNotExistIsRefused) {
  TempDir dir;
  dir.AddFile("file.txt");
  // Nothing typed, a path that is not there, and a path that exists but is a file: all three get
  // the same refusal.
  const std::string cases[] = {"", "/no/such/directory", dir / "file.txt"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The form is shared by the three cases, so the message of the previous one is dropped before
    // counting.
    dialogs.messages.clear();
    form.Edit6->setText(QString::fromStdString(text));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, kNoDirectory);
    EXPECT_EQ(dialogs.messages[0].over, nullptr);  // centred on the screen
    EXPECT_FALSE(windows.form2.isVisible());
  }
}

TEST_F(MainWindow, DirectoryWithATrailingSlashIsAccepted) {
  TempDir dir;
  QTest::keyClicks(form.Edit6, QString::fromStdString(dir.path() + "/"));
  bool shown = false;
  // The progress window is looked at during the run, through the callback. If the folder were
  // refused the flag would stay false.
  windows.Convert([&] { shown = windows.form2.isVisible(); });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(MainWindow, BrowsingFillsTheDirectoryAndCancellingChangesNothing) {
  form.Edit6->setText(QStringLiteral("/typed/before"));
  // No answer stands for a cancelled browser; the path typed before must remain, both in the field
  // and in what DirectoryText() returns.
  dialogs.browse_answer.reset();
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(form.Edit6->text(), "/typed/before");
  EXPECT_EQ(form.DirectoryText(), "/typed/before");

  dialogs.browse_answer = "/home/chi/Musica";
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(form.Edit6->text(), "/home/chi/Musica");
  // Two prompts, because the cancelled browser was opened as well.
  EXPECT_EQ(dialogs.browse_prompts,
            std::vector<QString>(2, QStringLiteral("Scegli la directory contenente i files")));
}

// The window stays enabled while the browser is open: a second click opens
// no second browser and does not touch the field.
TEST_F(MainWindow, SecondClickWhileBrowsingDoesNothing) {
  dialogs.browse_answer = "/chosen";
  // Called while the first browser is still open. The field is still empty then, so a second
  // browser that was answered at once would show up as "/chosen" too early.
  dialogs.while_browsing = [&] {
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(form.Edit6->text(), "");
  };
  QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(dialogs.browse_prompts.size(), 1u);
  EXPECT_EQ(form.Edit6->text(), "/chosen");
}

// A folder whose name is not valid text, given on the command line or chosen
// in the browser: shown as text, used as its bytes until the field is edited.
TEST_F(MainWindow, FolderWhoseNameIsNotTextIsUsedByItsBytes) {
  struct Case {
    const char* how;
    std::function<void(const std::string&)> choose;
  };
  const Case cases[] = {
      {"command line", [&](const std::string& path) { form.SetDirectory(path); }},
      {"browser",
       [&](const std::string& path) {
         dialogs.browse_answer = path;
         QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir dir;
    // The byte e9 followed by "t" or by the end of the name is not valid UTF-8. Each such byte is
    // shown as one U+FFFD, so the field reads differently from the name on disk.
    const std::string folder = dir / "My Music \xe9t\xe9";
    dir.AddDirectory("My Music \xe9t\xe9");
    dir.AddFile("My Music \xe9t\xe9/a_1.txt");
    // A different text first, so that a choice which leaves the field alone is noticed.
    form.Edit6->setText(QStringLiteral("/typed/before"));
    c.choose(folder);
    EXPECT_EQ(form.Edit6->text(),
              QString::fromStdString(dir.path()) + QString::fromUtf8("/My Music \uFFFDt\uFFFD"));
    EXPECT_EQ(form.DirectoryText(), folder);
    // Typing and taking it back leaves the field as shown: still those bytes.
    form.Edit6->setFocus();
    QTest::keyClick(form.Edit6, Qt::Key_X);
    QTest::keyClick(form.Edit6, Qt::Key_Backspace);
    EXPECT_EQ(form.DirectoryText(), folder);

    // Ticked for this run and cleared after it, because both cases use the same form and must
    // start alike.
    ClickIndicator(form.CheckBox1);
    windows.Convert();
    ClickIndicator(form.CheckBox1);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    // "a_1.txt" became "a 1.txt" inside the folder, which can only be reached by its bytes: the
    // text shown in the field names no folder on disk.
    EXPECT_EQ(dir.Names("My Music \xe9t\xe9"), std::set<std::string>{"a 1.txt"});
    dialogs.messages.clear();

    // A path typed in its place is used as typed.
    form.Edit6->setText(QString::fromStdString(dir.path()));
    EXPECT_EQ(form.DirectoryText(), dir.path());
  }
}

// The picture button takes no focus, so F4 reaches it, and says so.
TEST_F(MainWindow, F4OpensTheFolderBrowserAndTheButtonSaysSo) {
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(WaitForWindowActive(&form));
  dialogs.browse_answer = "/chosen";
  form.CheckBox5->setFocus();
  // The key goes to the focused check box, not to the button, so this tests the window's shortcut.
  // Afterwards the focus must still be there.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.browse_prompts.empty(); }));
  EXPECT_EQ(form.Edit6->text(), "/chosen");
  EXPECT_EQ(QApplication::focusWidget(), form.CheckBox5);
  EXPECT_TRUE(form.SpeedButton1->toolTip().contains("F4"))
      << form.SpeedButton1->toolTip().toStdString();
  EXPECT_TRUE(form.SpeedButton1->accessibleDescription().contains("F4"));
}

// After the progress window closes the keyboard is the main window's again,
// where it was: Ctrl+Z reaches it at once.
TEST_F(MainWindow, AfterARunTheMainWindowHasTheKeyboardBack) {
  TempDir dir;
  dir.AddFile("a_1");
  // Keeps the record of the run in memory, so that there is a run to undo when Ctrl+Z is pressed
  // at the end.
  MemoryJournalStore store;
  form.Journal = &store;
  form.Edit6->setText(QString::fromStdString(dir.path()));
  ClickIndicator(form.CheckBox1);
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(WaitForWindowActive(&form));
  form.CheckBox5->setFocus();
  {
    ModalWatchdog watchdog;
    // Closes the progress window as a user would once the run has ended. The zero timer puts the
    // click off until the event loop is reached, so it does not arrive in the middle of the
    // signal.
    auto connection = QObject::connect(&windows.form2, &TForm2::RunEnded, &windows.form2, [&] {
      QTimer::singleShot(0, &windows.form2,
                         [&] { QTest::mouseClick(windows.form2.BitBtn1, Qt::LeftButton); });
    });
    // Started by keyboard and not by a mouse click, which leaves the focus on CheckBox5. The
    // mnemonic presses the button a moment later, hence the wait for the renamed file.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dir.Names() == std::set<std::string>{"a 1"}; }));
    QObject::disconnect(connection);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !windows.form2.isVisible(); }));
  EXPECT_TRUE(WaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.CheckBox5);

  // Declining the question leaves the files as they are; that it was asked at all shows that the
  // shortcut reached the main window.
  dialogs.confirm_answer = false;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(dialogs.confirmations.size(), 1u);
}

}  // namespace
}  // namespace zav::testing
