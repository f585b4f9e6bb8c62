// SPDX-License-Identifier: MIT
// The windows in the locale's language: English captions under an English
// locale, the windows' own Italian, to the pixel, under an Italian one and under C;
// the reasons and the standard buttons from their catalogues.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <functional>
#include <map>
#include <string>

#include "engine/names/option_table.h"
#include "engine/names/preset_format.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Anteprima.h"
#include "ui/options_panel.h"
#include "ui/reason_text.h"

namespace zav::testing {
namespace {

// One row of the caption table. `text` reads a caption out of windows that are already built, so
// the same row can be run again under each locale; `english` and `italian` are what it must then
// return. `control` serves to name the row in the trace of a failure.
struct Shown {
  const char* control;
  // The reader gets both the main and progress windows and the preview, and a row leaves unnamed
  // the one it does not need. The ReasonText rows use neither: they just have to run while the
  // language is in force.
  std::function<QString(Windows&, Anteprima&)> text;
  const char* english;
  const char* italian;
};

// Captions are compared whole, mnemonics and outer blanks included: " Position " without its
// blanks or "E&xit" without its "&" is a failure, so a new row must copy the string exactly.
const Shown kShown[] = {
    {"main window's Button1", [](Windows& w, Anteprima&) { return w.form1.Button1->text(); },
     "&Convert", "&Converti"},
    {"main window's Button2", [](Windows& w, Anteprima&) { return w.form1.Button2->text(); },
     "E&xit", "&Esci"},
    {"main window's Label2", [](Windows& w, Anteprima&) { return w.form1.Label2->text(); },
     "Select the Directory", "Seleziona la Directory"},
    {"main window's CheckBox1", [](Windows& w, Anteprima&) { return w.form1.CheckBox1->text(); },
     "Change '_' to spaces", "Cambia '_' in spazi"},
    {"CheckBox1's hint", [](Windows& w, Anteprima&) { return w.form1.CheckBox1->toolTip(); },
     "changes the _ symbol to a space", "cambia il simbolo _ in uno spazio"},
    {"main window's RadioGroup2",
     [](Windows& w, Anteprima&) { return w.form1.RadioGroup2->title(); }, " Position ",
     " Posizione "},
    {"RadioGroup2's first item",
     [](Windows& w, Anteprima&) { return w.form1.RadioGroup2->Button(0)->text(); }, "Start",
     "Inizio"},
    {"progress window's title", [](Windows& w, Anteprima&) { return w.form2.windowTitle(); },
     "Renaming", "Conversione"},
    {"progress window's GroupBox1",
     [](Windows& w, Anteprima&) { return w.form2.GroupBox1->title(); }, "Renaming from ",
     "Conversione da "},
    {"progress window's BitBtn1", [](Windows& w, Anteprima&) { return w.form2.BitBtn1->text(); },
     "Exit", "Esci"},
    {"preview's filter label", [](Windows&, Anteprima& p) { return p.FilterLabel->text(); },
     "&Show:", "&Mostra:"},
    {"preview's old name column",
     [](Windows&, Anteprima& p) {
       // The heading is asked of the model rather than of a table widget, so the preview need not
       // be shown first.
       return p.Model->headerData(PreviewModel::kOldName, Qt::Horizontal, Qt::DisplayRole)
           .toString();
     },
     "Old name", "Vecchio nome"},
    {"preview's left-out filter", [](Windows&, Anteprima& p) { return p.FilterBox->itemText(3); },
     "Left out by the filters only", "Solo esclusi dai filtri"},
    // The options the preview window holds take their captions from the table.
    {"preview's natural order", [](Windows&, Anteprima& p) { return p.Panel->NaturalBox->text(); },
     "Natural order", "Ordine naturale"},
    // Keys of their own, apart from the preview's "&Show:" (S).
    {"preset's save button", [](Windows&, Anteprima& p) { return p.Panel->SaveButton->text(); },
     "Sa&ve", "&Salva"},
    {"preset's delete button", [](Windows&, Anteprima& p) { return p.Panel->DeleteButton->text(); },
     "&Delete", "E&limina"},
    {"a damaged preset's reason",
     [](Windows&, Anteprima&) { return ReasonText(PresetError::kBadValue); },
     "a value the option does not take", "un valore che l'opzione non accetta"},
    {"a refusal's reason",
     [](Windows&, Anteprima&) { return ReasonText(EngineError::kHiddenName); },
     "New name starts with \".\" and would hide the file",
     "il nuovo nome comincia con \".\" e nasconderebbe il file"},
    {"a system error's reason",
     [](Windows&, Anteprima&) { return ReasonText(std::make_error_code(std::errc::file_exists)); },
     "a file with that name already exists", "esiste già un file con quel nome"},
};

// Builds a fresh set of windows for each language and runs the whole table over it. Two of the
// three languages expect the Italian column: the Italian locale and the windows' own texts must
// read the same.
TEST(WindowLanguage, EachLocaleShowsItsLanguage) {
  const struct {
    Language language;
    bool english;
  } languages[] = {
      {Language::kEnglish, true}, {Language::kItalian, false}, {Language::kOwn, false}};
  for (const auto& [language, english] : languages) {
    // `english` is false for both Italian cases, so the language itself is looked at to tell them
    // apart in the trace.
    SCOPED_TRACE(english ? "English" : language == Language::kOwn ? "C" : "Italian");
    // Declared before the windows, so it is made before them and destroyed after them: their
    // captions are built and read with the language in place.
    const InLanguage in(language);
    Windows windows;
    Anteprima preview(windows.form1, windows.form2);
    for (const Shown& shown : kShown) {
      SCOPED_TRACE(shown.control);
      // toStdString() gives UTF-8, the encoding of the accented literals in the table, and with a
      // std::string on one side the comparison is by content, not by pointer.
      EXPECT_EQ(shown.text(windows, preview).toStdString(),
                english ? shown.english : shown.italian);
    }
  }
}

// Qt's own buttons, and the dialogs' English, follow an Italian locale only:
// under C the windows keep their own "OK", "&Yes" and "Browse For Folder".
TEST(WindowLanguage, StandardButtonsAndDialogsFollowAnItalianLocale) {
  const struct {
    Language language;
    const char* yes;
    const char* cancel;
    const char* browse;
  } cases[] = {{Language::kItalian, "&Sì", "Annulla", "Scegli una cartella"},
               {Language::kEnglish, "&Yes", "Cancel", "Browse For Folder"},
               {Language::kOwn, "&Yes", "Cancel", "Browse For Folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yes);
    const InLanguage in(c.language);
    // Asks for the text directly under Qt's own context. translate() returns its source text when
    // no installed translator knows it, so "&Yes" coming back unchanged under C means that nothing
    // translates it.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), c.yes);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), c.cancel);
    // The title is read straight after construction; the browser is neither shown nor run, so
    // nothing waits for a user.
    FolderBrowser browser(QStringLiteral("x"), {});
    EXPECT_EQ(browser.windowTitle().toStdString(), c.browse);
  }
}

// The Italian windows stand exactly where they stood without a catalogue:
// every control's place and text under an Italian locale is the C locale's.
TEST(WindowLanguage, ItalianLocaleKeepsEveryControlInPlace) {
  // Builds the two windows under one language and returns their layout as text, keyed by control.
  // The map holds plain strings, so it can be compared after the windows are gone.
  auto layout = [](Language language) {
    const InLanguage in(language);
    Windows windows;
    std::map<std::string, std::string> places;
    for (QWidget* window :
         {static_cast<QWidget*>(&windows.form1), static_cast<QWidget*>(&windows.form2)}) {
      int i = 0;
      // The key is the window's class name plus the child's place in this walk: the third child
      // gets the suffix 2. Both languages build the same tree in the same order, so equal keys
      // mean the same control.
      for (QWidget* child : window->findChildren<QWidget*>()) {
        // property() on a widget without that property gives an invalid value, which becomes an
        // empty string. One expression thus covers labels and buttons, which have a text, and
        // group boxes, which have a title.
        const QString text = child->property("text").toString() +
                             child->property("title").toString() + child->toolTip();
        places[window->metaObject()->className() + std::to_string(i++)] =
            Text(child->geometry()) + " " + text.toStdString();
      }
      // The window itself goes under the bare class name, which no child's key can equal because
      // those end in a number.
      places[window->metaObject()->className()] = Text(window->geometry());
    }
    return places;
  };
  const auto own = layout(Language::kOwn);
  const auto italian = layout(Language::kItalian);
  // The loop below walks `own` alone, so an extra control in the Italian map would go unseen
  // there. Equal sizes, together with at() throwing on a missing key, make the two sets of keys
  // the same.
  ASSERT_EQ(own.size(), italian.size());
  for (const auto& [control, place] : own) EXPECT_EQ(italian.at(control), place) << control;
}

// A fault of the user's own folders is worded once for the journals' folder
// and the presets': the windows name the folder beside it, in each language.
TEST(WindowLanguage, OwnFolderFaultsSayWhichFolder) {
  const struct {
    Language language;
    const char* undo;  // each with %1 for the folder
    const char* unrecorded;
    const char* presets;
  } cases[] = {
      {Language::kOwn,
       "Impossibile annullare la conversione: altri utenti possono scrivere nella cartella "
       "(\"%1\").",
       "Questa conversione non potrà essere annullata: impossibile scriverne il registro (altri "
       "utenti possono scrivere nella cartella (\"%1\")).",
       "Impossibile leggere le impostazioni salvate: altri utenti possono scrivere nella cartella "
       "(\"%1\")."},
      {Language::kEnglish, "Cannot undo the run: Other users can write in the folder (\"%1\").",
       "This run cannot be undone: its journal could not be written (Other users can write in the "
       "folder (\"%1\")).",
       "Cannot read the saved presets: Other users can write in the folder (\"%1\")."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language == Language::kOwn ? "Italian" : "English");
    const InLanguage in(c.language);
    TempDir home, dir;
    dir.AddFiles({"a_b"});
    home.AddDirectory("zavfiles");
    // chmod ignores the umask, so others really can write in the folder afterwards. That is the
    // fault which all three messages report, hence the ASSERT.
    ASSERT_EQ(::chmod((home / "zavfiles").c_str(), 0777), 0);
    const QString folder = QString::fromStdString(home / "zavfiles");
    // Both stores are given the same folder, so one fault has to come out through the journal and
    // through the presets.
    const auto journal = MakePosixJournalStore(home / "zavfiles");
    const auto presets = MakePosixPresetStore(home / "zavfiles");
    Windows windows;
    TForm1& form1 = windows.form1;
    // The form takes plain pointers and does not own the stores. They are declared before
    // `windows`, so they outlive it.
    form1.Journal = journal.get();
    form1.Presets = presets.get();
    form1.Edit6->setText(QString::fromStdString(dir.path()));

    // Asked before any run: the fault of the folder must be reported even though there is nothing
    // in it to undo.
    form1.UndoLastRun();
    ASSERT_EQ(windows.dialogs.messages.size(), 1u);
    EXPECT_EQ(windows.dialogs.messages.back().text, QString::fromUtf8(c.undo).arg(folder));
    // With CheckBox1 ticked "a_b" is to become "a b", so the run has a rename to record and meets
    // the same folder. Its message is the second, since the fake dialogs keep the first.
    form1.CheckBox1->setChecked(true);
    windows.Convert();
    ASSERT_EQ(windows.dialogs.messages.size(), 2u);
    EXPECT_EQ(windows.dialogs.messages.back().text, QString::fromUtf8(c.unrecorded).arg(folder));
    Anteprima preview(form1, windows.form2);
    ShowPreview(preview);
    // Here the fault shows in the panel's status label and not in a dialog, so the text is read
    // from there.
    preview.Panel->ListPresets();
    EXPECT_EQ(preview.Panel->PresetStatus->text(), QString::fromUtf8(c.presets).arg(folder));
  }
}

// The preview in each language, with a rename, an unchanged name and a
// refusal, into the build folder (zavfiles-preview-refused.png, -en for
// English).
TEST(Screenshots, PreviewInEachLanguage) {
  const struct {
    Language language;
    const char* tag;
    const char* counts;
    const char* refused;
  } cases[] = {{Language::kOwn, "", "1 da rinominare, 1 invariati, 1 rifiutati",
                "rifiutato: esiste già un file con quel nome"},
               {Language::kEnglish, "-en", "1 to rename, 1 unchanged, 1 refused",
                "refused: a file with that name already exists"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const InLanguage in(c.language);
    TempDir dir;
    // One file for each outcome once CheckBox1 is ticked: "01_intro.mp3" can become "01
    // intro.mp3", "a b" has no underscore and stays, and "a_b" is refused because "a b" is already
    // there.
    dir.AddFiles({"01_intro.mp3", "a_b", "a b"});
    PreviewWindows w(dir);
    w.windows.form1.CheckBox1->setChecked(true);
    Anteprima& preview = w.preview;
    // The counts are not there at once, so the event loop runs until they read as expected; after
    // a timeout the text actually found is printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview.Counts->text().toStdString() == c.counts; }))
        << preview.Counts->text().toStdString();
    // The states are gathered from all rows and searched for a whole match, so the test does not
    // depend on the order in which the files are listed.
    QStringList states;
    for (int row = 0; row < preview.Model->rowCount({}); ++row)
      states << preview.Model->index(row, PreviewModel::kState).data().toString();
    EXPECT_TRUE(states.contains(QString::fromUtf8(c.refused))) << states.join('|').toStdString();
    // save() returns false when the picture cannot be written, which fails the test. The tag goes
    // into the name, so the second language does not overwrite the first one's picture.
    EXPECT_TRUE(
        preview.grab().save(PicturePath("preview-refused", preview.devicePixelRatioF(), c.tag)));
  }
}

// Every caption of the option table has its English: a new option without
// one would show Italian on an English desktop.
TEST(WindowLanguage, EveryOptionCaptionHasItsEnglish) {
  // Loaded by hand and asked directly, without being installed. QTranslator::translate() gives an
  // empty string for a text it lacks, whereas QCoreApplication::translate() would fall back to the
  // Italian source and hide the gap.
  QTranslator english;
  ASSERT_TRUE(
      english.load(QStringLiteral("zavfiles_en.qm"),
                   QString::fromStdString(CatalogueFolder("translations", "zavfiles_en.qm"))));
  for (const OptionInfo& option : kOptionTable) {
    SCOPED_TRACE(std::string(option.spelling));
    // translate() takes a terminated C string, hence the std::string copy, which lives until the
    // end of the statement.
    EXPECT_FALSE(english.translate("Options", std::string(option.caption).c_str()).isEmpty());
    // An option without choices passes through this loop without a check; its own caption has been
    // checked above.
    for (const ChoiceValue& value : option.choices)
      EXPECT_FALSE(english.translate("Options", std::string(value.caption).c_str()).isEmpty())
          << value.spelling;
  }
}

}  // namespace
}  // namespace zav::testing
