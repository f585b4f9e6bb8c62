// SPDX-License-Identifier: MIT
// The preview window's own options: each change shows in the rows at once
// and "&Converti" renames as the rows said; a chosen preset shows on the
// controls of both windows, asks nothing, and a damaged one changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/names/name_filter.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Anteprima.h"
#include "ui/options_panel.h"

namespace zav::testing {
namespace {

// Both windows on `dir`, the preview shown, the presets kept in `config`.
struct PanelWindows {
  // The folder goes into Edit6 before ShowPreview, so the preview opens on `dir` and not on an
  // empty field. A test must therefore have its files on disk before it builds this struct, or
  // rely on the preview noticing them later.
  PanelWindows(const TempDir& dir, const TempDir& config)
      : presets(MakePosixPresetStore(config / "zavfiles")) {
    windows.form1.Presets = presets.get();
    windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
    ShowPreview(preview);
  }

  // "<no row>" for a file the run leaves out, shown as a row of its own.
  QString NewNameOf(const std::string& old_name) const {
    // Reads what the user would see: the text comes from the model's display role, not from the
    // row's stored data. A row in the kLeftOut state gives "<left out>", and a name with no row at
    // all gives "<no row>", so a failed expectation tells the two apart.
    const PreviewModel& m = *preview.Model;
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.Shown(r).old_name == old_name && m.Shown(r).state == PreviewRow::State::kLeftOut)
        return QStringLiteral("<left out>");
      else if (m.Shown(r).old_name == old_name)
        return m.data(m.index(r, PreviewModel::kNewName), Qt::DisplayRole).toString();
    return QStringLiteral("<no row>");
  }

  // Declared first, so destroyed last: form1 holds only a raw pointer to this store, which has to
  // outlive both windows and the preview.
  std::unique_ptr<PresetStore> presets;
  Windows windows;
  // Built from the two forms inside `windows`, so it must stay declared after it. `panel` in turn
  // is bound through `preview.Panel` and must come after both.
  Anteprima preview{windows.form1, windows.form2};
  OptionsPanel& panel = *preview.Panel;
};

// The steps run on one pair of windows and pile up: each starts from the options the earlier ones
// left, so moving or dropping a step changes the numbers expected after it.
TEST(PreviewOptions, EachControlChangesTheRowsAndTheRun) {
  TempDir dir, config;
  // In plain name order these are draft 3, notes, track 1, track 10, track 2, numbered 0 to 4.
  // With start 1 and step 10 they get 1, 11, 21, 31, 41. Automatic width pads to the longest
  // number, here two digits. Natural order puts track 2 before track 10, so they swap 31 and 41. A
  // file the filters leave out uses up no number: with "*.mp3" alone, track 1 becomes 01.
  dir.AddFiles({"track 10.mp3", "track 2.mp3", "track 1.mp3", "draft 3.MP3", "notes.txt"});
  PanelWindows w(dir, config);
  ClickIndicator(w.windows.form1.CheckBox11);  // "Inserisci": the running number
  OptionsPanel& p = w.panel;
  // Each row lists only the names that tell the step apart from the one before, not the whole
  // folder.
  const struct {
    const char* what;
    std::function<void()> change;
    std::map<std::string, const char*> rows;  // old name: the new one shown
  } steps[] = {
      {"as the main window leaves it",
       [] {},
       {{"draft 3.MP3", "0 draft 3.MP3"}, {"track 2.mp3", "4 track 2.mp3"}}},
      {"start",
       [&] { QTest::keyClicks(p.StartEdit, QStringLiteral("1")); },
       {{"draft 3.MP3", "1 draft 3.MP3"}, {"track 2.mp3", "5 track 2.mp3"}}},
      {"step",
       [&] { QTest::keyClicks(p.StepEdit, QStringLiteral("10")); },
       {{"notes.txt", "11 notes.txt"}, {"track 2.mp3", "41 track 2.mp3"}}},
      {"width",
       [&] { p.WidthBox->setValue(3); },
       {{"draft 3.MP3", "001 draft 3.MP3"}, {"track 2.mp3", "041 track 2.mp3"}}},
      {"auto width",
       [&] { p.WidthBox->setValue(p.WidthBox->minimum()); },
       {{"draft 3.MP3", "01 draft 3.MP3"}, {"track 2.mp3", "41 track 2.mp3"}}},
      {"natural order",
       [&] { ClickIndicator(p.NaturalBox); },
       {{"track 2.mp3", "31 track 2.mp3"}, {"track 10.mp3", "41 track 10.mp3"}}},
      {"include",
       [&] { QTest::keyClicks(p.IncludeEdit, QStringLiteral("*.mp3")); },
       {{"draft 3.MP3", "<left out>"},
        {"notes.txt", "<left out>"},
        {"track 1.mp3", "01 track 1.mp3"},
        {"track 10.mp3", "21 track 10.mp3"}}},
      {"case ignored",
       [&] { ClickIndicator(p.IgnoreCaseBox); },
       {{"draft 3.MP3", "01 draft 3.MP3"}, {"track 10.mp3", "31 track 10.mp3"}}},
      {"exclude",
       [&] { QTest::keyClicks(p.ExcludeEdit, QStringLiteral("*DRAFT*")); },
       {{"draft 3.MP3", "<left out>"},
        {"track 1.mp3", "01 track 1.mp3"},
        {"track 2.mp3", "11 track 2.mp3"},
        {"track 10.mp3", "21 track 10.mp3"}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (const auto& [old_name, new_name] : step.rows) {
      SCOPED_TRACE(old_name);
      // The rows may be refreshed after the change returns, so the name is read again while events
      // are processed, until it matches or the wait times out. The text streamed after it is the
      // name shown at the end.
      EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf(old_name) == new_name; }))
          << w.NewNameOf(old_name).toStdString();
    }
  }
  // What is typed in the panel must reach the main window's options, since the run is started from
  // there.
  EXPECT_EQ(w.windows.form1.Options().Exclude, std::vector<std::string>{"*DRAFT*"});

  w.windows.Convert();
  // Files shown as left out keep their old names on disk, and the others carry the numbers last
  // shown.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"01 track 1.mp3", "11 track 2.mp3",
                                                "21 track 10.mp3", "draft 3.MP3", "notes.txt"}));
}

// "Ordina per" numbers the rows by the key chosen, ties by name, and
// "&Converti" renames as they said.
TEST(PreviewOptions, TheOrderChosenNumbersTheRowsAndTheRun) {
  TempDir dir, config;
  const struct {
    const char* name;
    std::size_t size;
    std::time_t modified;
  } files[] = {{"a", 3, 300}, {"b", 1, 900}, {"c", 2, 600}, {"d", 1, 100}};
  for (const auto& f : files) {
    const std::string contents(f.size, 'x');
    dir.AddFile(f.name, &contents);
    // The first entry is the access time, the second the modification time. They are set after the
    // contents are written, because writing would move the modification time to now.
    const struct timespec times[2] = {{f.modified, 0}, {f.modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / f.name).c_str(), times, 0), 0);
  }
  PanelWindows w(dir, config);
  ClickIndicator(w.windows.form1.CheckBox11);  // "Inserisci": the running number
  OptionsPanel& p = w.panel;
  EXPECT_EQ(p.OrderBox->currentText(), "Nome");
  // By size, b and d tie at 1 byte and fall back to their names, giving b, d, c, a. By time the
  // order is d (100), a (300), c (600), b (900). "Dimensione" comes again at the end so that the
  // checks after the loop start from the size order.
  const struct {
    const char* order;  // the choice's caption
    std::map<std::string, const char*> rows;
  } steps[] = {
      {"Dimensione", {{"b", "0 b"}, {"d", "1 d"}, {"c", "2 c"}, {"a", "3 a"}}},
      {"Data di modifica", {{"d", "0 d"}, {"a", "1 a"}, {"c", "2 c"}, {"b", "3 b"}}},
      {"Nome", {{"a", "0 a"}, {"b", "1 b"}, {"c", "2 c"}, {"d", "3 d"}}},
      {"Dimensione", {{"b", "0 b"}, {"d", "1 d"}, {"c", "2 c"}, {"a", "3 a"}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.order);
    // findText gives -1 for a caption that is not in the list, and setting that index would clear
    // the choice, so the test stops here instead.
    const int index = p.OrderBox->findText(QString::fromUtf8(step.order));
    ASSERT_GE(index, 0);
    p.OrderBox->setCurrentIndex(index);
    for (const auto& [old_name, new_name] : step.rows) {
      SCOPED_TRACE(old_name);
      EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf(old_name) == new_name; }))
          << w.NewNameOf(old_name).toStdString();
    }
  }
  EXPECT_EQ(w.windows.form1.Options().OrderBy, RenameOptions::Order::kSize);
  // A file written to under its own name takes its new place.
  std::ofstream(dir / "b", std::ios::app) << "grown";
  // b grows from 1 to 6 bytes and passes a with its 3, so it moves from first to last. The
  // temporary stream is closed at the end of its statement, so the size is final before the wait
  // begins. No control is touched: the preview has to notice the change in the folder by itself.
  for (const auto& [old_name, new_name] :
       std::map<std::string, const char*>{{"d", "0 d"}, {"c", "1 c"}, {"a", "2 a"}, {"b", "3 b"}}) {
    SCOPED_TRACE(old_name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf(old_name) == new_name; }))
        << w.NewNameOf(old_name).toStdString();
  }
  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"0 d", "1 c", "2 a", "3 b"}));
}

// Every option the main window has no room for has a control here, made
// from the option table with the table's caption.
TEST(PreviewOptions, EveryPreviewOptionOfTheTableHasAControl) {
  TempDir dir, config;
  PanelWindows w(dir, config);
  // These options have controls of their own in the panel, reached through named members such as
  // StartEdit or OrderBox, so they are not looked up through Step().
  const std::set<std::string_view> own = {"FromTags",    "NumberStart", "NumberStep",
                                          "NumberWidth", "OrderBy",     "NaturalOrder",
                                          "Include",     "Exclude",     "FilterIgnoreCase"};
  // Driven by the table, so an option added there for the preview window fails this test until the
  // panel gives it a control with the right caption.
  for (const OptionInfo& option : kOptionTable) {
    if (option.window != OptionInfo::Window::kPreview || own.count(option.field)) continue;
    SCOPED_TRACE(std::string(option.field));
    const OptionsPanel::StepControl* step = w.panel.Step(option.field);
    ASSERT_NE(step, nullptr);
    // The caption is passed with its length, since a string view need not end in a null character.
    const QString caption =
        QString::fromUtf8(option.caption.data(), qsizetype(option.caption.size()));
    // A check box shows the caption as its own text. The other kinds of control have no such text,
    // so the caption is looked for in their accessible name.
    if (step->check) {
      EXPECT_EQ(step->check->text(), caption);
    } else {
      // The casts give the branches one common pointer type. A control with neither edit nor
      // choice is taken to be the one with a start field, as RemoveChars is.
      QWidget* field = step->edit     ? static_cast<QWidget*>(step->edit)
                       : step->choice ? static_cast<QWidget*>(step->choice)
                                      : step->start;
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->accessibleName(), caption);
    }
  }
}

// Each of the name's new steps, ticked in the panel, shows in the rows at
// once, and "&Converti" renames as they said.
TEST(PreviewOptions, EachNameStepChangesTheRowsAndTheRun) {
  TempDir dir, config;
  dir.AddFiles({"track 10.mp3", "ÉTÉ À PARIS.TXT", "a?b.txt"});
  PanelWindows w(dir, config);
  OptionsPanel& p = w.panel;
  TForm1& form1 = w.windows.form1;
  // Returns a copy, but its pointers still lead to the panel's own widgets. The result of Step()
  // is dereferenced unchecked, so the field must be one that has a step control.
  const auto step = [&p](std::string_view field) { return *p.Step(field); };
  // These steps pile up too. With title case alone only the ASCII letters change, so "ÉTÉ" becomes
  // "ÉtÉ"; Unicode case then lowers the last letter as well, and transliteration drops the
  // accents.
  const struct {
    const char* what;
    std::function<void()> change;
    std::map<std::string, const char*> rows;
  } steps[] = {
      {"regular expression",
       [&] {
         ClickIndicator(form1.CheckBox5);
         QTest::keyClicks(form1.edit1, QStringLiteral("(\\w+) (\\d+)"));
         QTest::keyClicks(form1.edit2, QStringLiteral("$2 $1"));
         ClickIndicator(step("Regex").check);
       },
       {{"track 10.mp3", "10 track.mp3"}}},
      {"title case",
       [&] { ClickIndicator(step("TitleCase").check); },
       {{"track 10.mp3", "10 Track.mp3"}, {"ÉTÉ À PARIS.TXT", "ÉtÉ À Paris.txt"}}},
      {"Unicode case",
       [&] { ClickIndicator(step("UnicodeCase").check); },
       {{"ÉTÉ À PARIS.TXT", "Été À Paris.txt"}}},
      {"transliteration",
       [&] { ClickIndicator(step("Transliterate").check); },
       {{"ÉTÉ À PARIS.TXT", "Ete A Paris.txt"}}},
      {"extension's case",
       [&] { step("ExtensionCase").choice->setCurrentIndex(2); },
       {{"track 10.mp3", "10 Track.MP3"}, {"a?b.txt", "A?b.TXT"}}},
      {"characters removed",
       [&] {
         // A start of -1 counts from the end, and the removal acts before the pattern: "track 10"
         // loses its 0, and "track 1" is then turned into "1 Track". Removed after the pattern,
         // the last character would have gone from "Track" instead.
         step("RemoveChars").start->setValue(-1);
         step("RemoveChars").count->setValue(1);
       },
       {{"track 10.mp3", "1 Track.MP3"},
        {"ÉTÉ À PARIS.TXT", "Ete A Pari.TXT"},
        {"a?b.txt", "A?.TXT"}}},
      {"portable",
       [&] {
         ClickIndicator(step("Portable").check);
         // Whatever the field holds is selected first, so that the "-" typed next replaces it
         // instead of being added to it.
         step("PortableReplacement").edit->selectAll();
         QTest::keyClicks(step("PortableReplacement").edit, QStringLiteral("-"));
       },
       {{"a?b.txt", "A-.TXT"}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    for (const auto& [old_name, new_name] : s.rows) {
      SCOPED_TRACE(old_name);
      EXPECT_TRUE(QTest::qWaitFor([&] {
        return w.NewNameOf(old_name) == QString::fromUtf8(new_name);
      })) << w.NewNameOf(old_name).toStdString();
    }
  }
  // The replacement's field takes nothing --portable would replace.
  QTest::keyClicks(step("PortableReplacement").edit, QStringLiteral("?*"));
  // Both characters are refused as they are typed, and the "-" already there stays.
  EXPECT_EQ(step("PortableReplacement").edit->text(), QStringLiteral("-"));

  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"1 Track.MP3", "Ete A Pari.TXT", "A-.TXT"}));
}

// A pattern with a mistake is told under the panel's "Espressione regolare"
// as it is typed, and "&Converti" refuses it with the same words, renaming
// nothing; put right, the mistake goes.
TEST(PreviewOptions, ABadPatternIsToldUnderItsOptionAndConvertRefusesIt) {
  // The file name contains "a(" literally, so the same text is a good plain search and a broken
  // pattern. Only ticking "Regex" makes it a mistake.
  TempDir dir, config;
  dir.AddFiles({"a(b.txt"});
  PanelWindows w(dir, config);
  TForm1& form1 = w.windows.form1;
  OptionsPanel& p = w.panel;
  ClickIndicator(form1.CheckBox5);
  QTest::keyClicks(form1.edit1, QStringLiteral("a("));
  EXPECT_FALSE(p.RegexMistake->isVisible()) << "a text, not yet a pattern";
  ClickIndicator(p.Step("Regex")->check);
  EXPECT_TRUE(QTest::qWaitFor([&] { return p.RegexMistake->isVisible(); }));
  EXPECT_TRUE(p.RegexMistake->text().contains(QStringLiteral("missing closing parenthesis")))
      << p.RegexMistake->text().toStdString();
  // The rows keep the names the step cannot change.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a(b.txt") == QStringLiteral("a(b.txt"); }));

  QTest::mouseClick(form1.Button1, Qt::LeftButton);
  // Stops the test if no message came, because back() on an empty list is undefined.
  ASSERT_EQ(w.windows.dialogs.messages.size(), 1u);
  EXPECT_EQ(w.windows.dialogs.messages.back().text, p.RegexMistake->text());
  // The refusal comes before the run starts: the second window is not shown and the file keeps its
  // name.
  EXPECT_FALSE(w.windows.form2.isVisible());
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a(b.txt"}));

  // A replacement that names a group the pattern lacks is told as well.
  QTest::keyClicks(form1.edit1, QStringLiteral(")"));
  QTest::keyClicks(form1.edit2, QStringLiteral("$2"));
  // Checked without waiting: the message has to be brought up to date within the edit itself,
  // unlike the rows.
  EXPECT_TRUE(p.RegexMistake->isVisible());
  EXPECT_TRUE(p.RegexMistake->text().contains(QStringLiteral("\"con\"")));
  form1.edit2->clear();
  EXPECT_FALSE(p.RegexMistake->isVisible());
  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"(b.txt"}));  // "a()" took the "a"
}

TEST(PreviewOptions, PatternsWithSpacesComeBackFromTheirField) {
  // Covers an empty list, plain patterns, a space inside a pattern, an escaped space, a pattern
  // ending in a lone backslash, and text outside ASCII.
  const std::vector<std::vector<std::string>> lists = {
      {}, {"*.mp3", "*.flac"}, {"my song*", "a\\ b", "x\\"}, {"caf\xc3\xa9 *"}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    EXPECT_EQ(SplitPatterns(JoinPatterns(list)).size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The pattern that comes back may be spelled differently from the one put in, for example in
      // its escapes, so the two are compared by what they match and not as text.
      const std::string back = SplitPatterns(JoinPatterns(list))[i];
      for (const std::string name : {"my song 1", "a b", "x\\", "caf\xc3\xa9 1", "t.mp3"})
        EXPECT_EQ(MatchesPattern(back, name, false), MatchesPattern(list[i], name, false))
            << list[i] << " / " << back << " ~ " << name;
    }
  }
}

// Chosen from the list with the keyboard, a preset sets the main window's
// controls and the panel's, without the questions its options would ask.
TEST(PreviewOptions, AChosenPresetShowsOnBothWindows) {
  TempDir dir, config;
  dir.AddFiles({"b_1.mp3", "a_2.ogg"});
  PanelWindows w(dir, config);
  RenameOptions saved;
  saved.RenameAll = true;
  saved.BaseName = "Disc";
  saved.LowerCase = true;
  saved.SeparatorKind = RenameOptions::Separator::kCustom;
  saved.CustomSeparator = "_";
  saved.NumberStart = 7;
  saved.NumberWidth = RenameOptions::kAutoWidth;
  saved.Include = {"*.mp3"};
  // SavePreset returns something that is true on failure, so ASSERT_FALSE is the check that the
  // preset was saved.
  ASSERT_FALSE(SavePreset(*w.presets, "disc", saved));
  ASSERT_FALSE(SavePreset(*w.presets, "empty", RenameOptions{}));
  // The second line is valid and the third is not. A loader that applied options as it read them
  // would leave lower case switched on, which the check of CheckBox2 would catch.
  const std::string damaged = "zavfiles-preset 1\nlower-case = on\nswap = maybe\nend\n";
  config.AddFile("zavfiles/broken.preset", &damaged);
  // The damaged file was written straight to the folder, not through the panel, so the list has to
  // be read again to show it.
  w.panel.ListPresets();
  // The key presses below count on exactly these three entries in this order.
  ASSERT_EQ(w.panel.PresetBox->count(), 3);  // broken, disc, empty

  TForm1& f = w.windows.form1;
  // A widget takes the keyboard focus only in the active window, so the window is activated before
  // setFocus.
  QApplication::setActiveWindow(&w.preview);
  w.panel.PresetBox->setFocus();
  QTest::keyClick(w.panel.PresetBox, Qt::Key_Down);  // "broken"
  EXPECT_TRUE(w.panel.PresetStatus->text().contains(
      QStringLiteral("riga 3 (un valore che l'opzione non accetta)")))
      << w.panel.PresetStatus->text().toStdString();
  EXPECT_FALSE(f.CheckBox2->isChecked()) << "half applied";
  // Equal to the defaults although the folder field is filled in: the folder is not one of the
  // options.
  EXPECT_EQ(f.Options(), RenameOptions{});

  QTest::keyClick(w.panel.PresetBox, Qt::Key_Down);  // "disc"
  EXPECT_TRUE(f.CheckBox12->isChecked());
  // `saved` never sets Insert. Renaming all switches it on in the window, which is why the options
  // compared further down differ from `saved` in that one field.
  EXPECT_TRUE(f.CheckBox11->isChecked()) << "the number --rename-all inserts";
  EXPECT_TRUE(f.CheckBox2->isChecked());
  EXPECT_EQ(f.Edit5->text(), "Disc");
  EXPECT_EQ(f.RadioGroup3->ItemIndex(), 2);
  EXPECT_EQ(f.Edit4->text(), "_");
  // The enabled states must follow the preset as they would follow a click, not just the values:
  // the custom separator opens Edit4, while Edit3 stays closed.
  EXPECT_TRUE(f.RadioGroup1->isEnabled() && f.Edit4->isEnabled() && !f.Edit3->isEnabled());
  EXPECT_EQ(w.panel.StartEdit->text(), "7");
  EXPECT_EQ(w.panel.WidthBox->text(), "auto");
  EXPECT_EQ(w.panel.IncludeEdit->text(), "*.mp3");
  EXPECT_TRUE(w.windows.dialogs.confirmations.empty()) << "a question was asked";
  EXPECT_TRUE(w.windows.dialogs.messages.empty());
  RenameOptions shown = saved;
  shown.Insert = true;
  EXPECT_EQ(f.Options(), shown);
  // The number starts at 7, then come the separator "_" and the base name "Disc" in lower case.
  // One file is left to number, so automatic width adds no zeros.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("b_1.mp3") == "7_disc"; }))
      << w.NewNameOf("b_1.mp3").toStdString();
  EXPECT_EQ(w.NewNameOf("a_2.ogg"), "<left out>");

  // And back to a preset of nothing: every control as at the start.
  w.panel.FromTags->SetPattern("%title%");
  QTest::keyClick(w.panel.PresetBox, Qt::Key_Down);  // "empty"
  EXPECT_EQ(f.Options(), RenameOptions{});
  EXPECT_EQ(w.panel.FromTags->Edit->text(), "") << "the tag pattern the preset has not";
  EXPECT_FALSE(f.CheckBox12->isChecked() || f.CheckBox11->isChecked());
  EXPECT_FALSE(f.RadioGroup1->isEnabled());
  // Automatic width is the box's 0, shown as "auto" and not as a number.
  EXPECT_EQ(w.panel.WidthBox->value(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("b_1.mp3") == "b_1.mp3"; }));

  // Options set on the main window show their tag pattern here as well.
  RenameOptions tagged;
  tagged.FromTags = "%artist% - %title%";
  f.SetOptions(tagged);
  EXPECT_EQ(w.panel.FromTags->Edit->text(), "%artist% - %title%");
  EXPECT_EQ(f.Options(), tagged);
}

TEST(PreviewOptions, PresetsAreSavedAndDeletedFromTheList) {
  TempDir dir, config;
  PanelWindows w(dir, config);
  TForm1& f = w.windows.form1;
  // Gives the preset something to hold from each window: this box is UnderscoresToSpaces on the
  // main one, and the filter typed next belongs to the panel.
  ClickIndicator(f.CheckBox1);
  QTest::keyClicks(w.panel.IncludeEdit, QStringLiteral("*.flac"));

  // The refused names are one with a slash, one that begins with a dot and an empty one. The
  // accented name must be accepted.
  const struct {
    QString typed;
    bool saved;
  } names[] = {
      {QStringLiteral("settimanale"), true},
      {QStringLiteral("caff\u00e8"), true},
      {QStringLiteral("a/b"), false},
      {QStringLiteral(".nascosta"), false},
      {QString(), false},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.typed.toStdString());
    w.panel.PresetBox->setEditText(n.typed);
    QTest::mouseClick(w.panel.SaveButton, Qt::LeftButton);
    EXPECT_EQ(w.panel.PresetStatus->text().contains(QStringLiteral("salvata")), n.saved)
        << w.panel.PresetStatus->text().toStdString();
  }
  // A name refused says what a name must be; an empty one asks for one.
  w.panel.PresetBox->setEditText(QString());
  QTest::mouseClick(w.panel.SaveButton, Qt::LeftButton);
  EXPECT_EQ(w.panel.PresetStatus->text(),
            QStringLiteral("Scrivi nel campo \"Impostazioni\" il nome con cui salvarla: un nome "
                           "di al più 200 byte, senza \"/\" né caratteri di controllo, che non "
                           "cominci con \".\"."));
  w.panel.PresetBox->setEditText(QStringLiteral("a/b"));
  QTest::mouseClick(w.panel.SaveButton, Qt::LeftButton);
  EXPECT_TRUE(w.panel.PresetStatus->text().startsWith(QStringLiteral(
      "\"a/b\" non può essere il nome di un'impostazione: serve un nome di al più")));
  // The refused names left no file behind, and the accented one is stored under its UTF-8 bytes.
  EXPECT_EQ(config.Names("zavfiles"),
            (std::set<std::string>{"settimanale.preset", "caff\xc3\xa8.preset"}));
  RenameOptions back;
  ASSERT_FALSE(LoadPreset(*w.presets, "settimanale", back));
  // Equality alone would also hold if both sides were still at their defaults, so the two options
  // set above are checked by value as well.
  EXPECT_EQ(back, f.Options());
  EXPECT_TRUE(back.UnderscoresToSpaces);
  EXPECT_EQ(back.Include, std::vector<std::string>{"*.flac"});
  EXPECT_EQ(w.panel.PresetBox->count(), 2);

  w.panel.PresetBox->setEditText(QStringLiteral("settimanale"));
  // The test's dialogs give this answer to every question and record its text, so no real dialog
  // waits for a click.
  w.windows.dialogs.confirm_answer = false;
  QTest::mouseClick(w.panel.DeleteButton, Qt::LeftButton);
  EXPECT_EQ(config.Names("zavfiles").size(), 2u) << "deleted though the user said no";
  w.windows.dialogs.confirm_answer = true;
  QTest::mouseClick(w.panel.DeleteButton, Qt::LeftButton);
  // Two clicks, two questions: the refused deletion asked as well, and with the same words.
  EXPECT_EQ(w.windows.dialogs.confirmations,
            (std::vector<QString>(2, QStringLiteral("Eliminare l'impostazione \"settimanale\"?"))));
  EXPECT_EQ(config.Names("zavfiles"), std::set<std::string>{"caff\xc3\xa8.preset"});
  // ListPresets is not called in this test: saving and deleting have to keep the list up to date
  // by themselves.
  EXPECT_EQ(w.panel.PresetBox->count(), 1);
  EXPECT_EQ(w.panel.PresetBox->itemText(0), QStringLiteral("caff\u00e8"));
}

}  // namespace
}  // namespace zav::testing
