// SPDX-License-Identifier: MIT
// The main window: the directory, the options of the next run and the
// buttons that start it and leave the program.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs.h"
#include "engine/engine.h"
#include "run_request.h"
#include "widgets.h"

namespace zav {

class TForm1;

// Where a control stands in its parent, in pixels.
struct ControlPlace {
  int left, top, width, height;
};

// One option control of the main window: the member it is (the one of the
// three pointers that fits the field's type: a check box for a flag, an edit
// field for a text, a radio group for a choice), the field of RenameOptions
// it sets, named as in kOptionTable, which gives the caption, and its place.
struct OptionControl {
  ZavCheckBox* TForm1::*check_box = nullptr;
  QLineEdit* TForm1::*edit = nullptr;
  ZavRadioGroup* TForm1::*radio_group = nullptr;
  std::string_view field;
  bool in_group = false;  // inside GroupBox1
  ControlPlace place = {};
  int tab = 0;  // within its parent
  const char* hint = "";
  // An edit field's name for a screen reader, when the caption of its field
  // is not one.
  const char* name = nullptr;
  // A radio group whose last item has an edit field standing beside it in
  // place of its caption: the caption it shows instead, and its name for a
  // screen reader.
  const char* last_item = nullptr;
  const char* last_item_name = nullptr;
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // `preview_fs` answers what a rename on `fs` would do without making it.
  explicit TForm1(FileSystem& fs = PosixFileSystem(), Dialogs& dialogs = QtDialogs::Instance(),
                  FileSystem& preview_fs = DryRunFileSystem());

  // The options of the next run, read from the controls whatever their
  // enabled state; texts as the bytes the file system uses. The options
  // this window has no control for are those last given to SetPreviewOptions.
  RenameOptions Options() const;
  // Takes the options of the preview window's controls (the table's
  // OptionInfo::Window::kPreview ones) from `options` for the next run.
  void SetPreviewOptions(const RenameOptions& options);
  // Shows `options` on the controls, as a chosen preset asks, and keeps the
  // rest for the next run, with no question asked: --rename-all's number
  // is ticked as the run would insert it.
  void SetOptions(RenameOptions options);
  // The directory field as the bytes the file system uses: those last given
  // to SetDirectory while the field still shows them, else its text's.
  std::string DirectoryText() const;
  // Shows the folder `path` (bytes, not necessarily valid text) in Edit6,
  // keeping its exact bytes for as long as the field is not edited.
  void SetDirectory(std::string path);
  // Starts on a selection of files (bytes, in the order given, from one
  // folder or several): the next run renames those alone, as one run. Edit6
  // shows the first one's folder `folder`; the selection holds for as long
  // as it does.
  void SetSelection(std::vector<std::string> files, std::string folder);
  // The files the next run renames; empty: every file of the directory.
  const std::vector<std::string>& Selection() const;
  // A run or an undo renamed files (`moved`: old path to new): the
  // selection follows its files.
  void FollowSelection(const std::map<std::string, std::string>& moved);

  // The names typed in the preview window for the files of the directory
  // field's folder, by old name: kept while the options change, dropped
  // (once the user agrees) when the folder changes, and after a run or an
  // undo, whose files they no longer name.
  const TypedNameMap& TypedByHand() const { return typed_; }
  // Gives the file now named `old_name` the whole new name `new_name`, or
  // (Restore) gives it back to the options.
  void TypeName(const std::string& old_name, std::string new_name);
  void TypeNames(const TypedNameMap& names);
  void RestoreNames(const std::vector<std::string>& old_names);
  // After a run or an undo: the files the names were typed for may have
  // other names now.
  void DropTypedNames();
  // How many typed names the preview last found wrong: "&Converti" refuses
  // while there are any.
  void SetTypedMistakes(std::size_t mistakes) { typed_mistakes_ = mistakes; }

  // Shows the run "&Converti" asks for once the directory exists, returning
  // when the user is done with it; set by the start-up.
  std::function<void(const RunRequest&)> OnConvert;
  // Shows the history of the runs (Ctrl+H, SpeedButton2), returning when the
  // user has closed it; set by the start-up. Without it there is none.
  std::function<void()> OnHistory;
  // Where runs are journalled so that they can be undone; set by the
  // start-up. Runs are not journalled without it.
  JournalStore* Journal = nullptr;
  // Where presets are kept; set by the start-up. None without it.
  PresetStore* Presets = nullptr;
  // The dialogs this window asks its questions with, for the windows beside it.
  Dialogs& Questions() const { return dialogs_; }

  // The kept list of the directory last read, in place of a hidden file list box.
  DirectoryListing FileListBox1;

  QLabel* Label2;
  QLineEdit* Edit6;
  ZavSpeedButton* SpeedButton1;
  ZavSpeedButton* SpeedButton2;  // the history, "Cronologia"; takes the focus
  ZavCheckBox* CheckBox1;
  ZavCheckBox* CheckBox2;
  ZavCheckBox* CheckBox3;
  ZavCheckBox* CheckBox4;
  ZavCheckBox* CheckBox5;
  QLineEdit* edit1;
  QLabel* Label1;
  QLineEdit* edit2;
  ZavCheckBox* CheckBox6;
  ZavCheckBox* CheckBox7;
  ZavCheckBox* CheckBox8;
  ZavCheckBox* CheckBox9;
  ZavCheckBox* CheckBox10;
  ZavCheckBox* CheckBox12;
  QLineEdit* Edit5;
  ZavCheckBox* CheckBox14;
  QLineEdit* Edit7;
  ZavCheckBox* CheckBox11;
  ZavCheckBox* CheckBox13;
  ZavGroupBox* GroupBox1;
  ZavRadioGroup* RadioGroup1;
  QLineEdit* Edit3;
  ZavRadioGroup* RadioGroup2;
  ZavRadioGroup* RadioGroup3;
  QLineEdit* Edit4;
  QPushButton* Button1;
  QPushButton* Button2;

  void SpeedButton1Click();
  // Ctrl+H and SpeedButton2: the history, through OnHistory.
  void SpeedButton2Click();
  void Button1Click();
  void Button2Click();
  void CheckBox11Click();
  void CheckBox12Click();
  void RadioGroup1Click();
  void RadioGroup3Click();
  // Ctrl+Z: asks whether to take back the last run on the directory of
  // Edit6 (with `most_recent`, the most recent run on any directory, whose
  // path then goes into Edit6) and runs the undo through the progress window.
  void UndoLastRun(bool most_recent = false);

 signals:
  // Any option control or the directory field changed, by the user or by code.
  void OptionsChanged();
  // Options were set on this window's controls (SetOptions): the windows
  // beside it show theirs.
  void OptionsShown(const RenameOptions& options);
  // The typed names changed (OptionsChanged follows).
  void TypedNamesChanged();

 protected:
  // Closing the main window ends the program: the folder browser goes with it.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The constructor's steps: the controls made where they stand (each
  // option's from its row), their names for a screen reader, Tab's order,
  // and the handlers.
  void MakeControls();
  void MakeOptionControl(const OptionControl& row, QWidget* parent);
  void NameControls();
  void OrderTabs();
  void Connect();
  void SetRadioGroupsEnabled(bool enabled);
  // Shows `request` through OnConvert, then takes the keyboard back.
  void ShowRun(const RunRequest& request);
  // Runs `show` (a window over this one, shown until the user closes it),
  // then takes the keyboard back where it was.
  void TakeKeyboardBackAfter(const std::function<void()>& show);
  // Sets the option controls to `options`: before the handlers are bound,
  // or with them set aside, as SetOptions does.
  void ShowOptions(const RenameOptions& options);
  // The directory field is about to show another folder: with typed names,
  // asks whether to drop them; false when the user keeps them.
  bool MayLeaveTypedNames();
  // The directory field was edited: the typed names go, or the edit does.
  void DirectoryEdited();

  FileSystem& fs_;
  FileSystem& preview_fs_;
  Dialogs& dialogs_;
  bool browsing_ = false;
  RenameOptions preview_options_;       // what SetPreviewOptions was given
  std::string directory_bytes_;         // what SetDirectory was given
  std::vector<std::string> selection_;  // what SetSelection was given
  QString selection_shown_;             // Edit6 as SetSelection left it
  QString directory_shown_;             // and how Edit6 shows it
  TypedNameMap typed_;
  std::size_t typed_mistakes_ = 0;
  QString directory_typed_for_;  // Edit6 as it was when the typed names were
  bool asking_ = false;          // the question about the typed names is open
};

// The entry of kOptionTable for `field`; null when there is none.
constexpr const OptionInfo* OptionNamed(std::string_view field) {
  for (const OptionInfo& option : kOptionTable)
    if (option.field == field) return &option;
  return nullptr;
}

// The main window's option controls in reading order (left column, then
// right column, then the insertion group); Options() reads them, the
// constructor creates them.
inline constexpr std::array kOptionControls = {
    OptionControl{.check_box = &TForm1::CheckBox1,
                  .field = "UnderscoresToSpaces",
                  .place = {16, 64, 113, 17},
                  .tab = 0,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "cambia il simbolo _ in uno spazio")},
    OptionControl{.check_box = &TForm1::CheckBox2,
                  .field = "LowerCase",
                  .place = {16, 88, 121, 17},
                  .tab = 2,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "cambia tutte le lettere in minuscole")},
    OptionControl{.check_box = &TForm1::CheckBox3,
                  .field = "FirstUpper",
                  .place = {16, 112, 105, 17},
                  .tab = 1,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "capolettera maiuscola")},
    OptionControl{.check_box = &TForm1::CheckBox4,
                  .field = "HyphensToSpaces",
                  .place = {16, 136, 105, 17},
                  .tab = 3,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "cambia il simbolo - in uno spazio")},
    OptionControl{.check_box = &TForm1::CheckBox5,
                  .field = "Substitute",
                  .place = {16, 160, 73, 17},
                  .tab = 4,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "sostituisce gruppi di lettere")},
    OptionControl{
        .edit = &TForm1::edit1, .field = "FindText", .place = {88, 160, 41, 21}, .tab = 5},
    OptionControl{
        .edit = &TForm1::edit2, .field = "ReplaceText", .place = {160, 160, 41, 21}, .tab = 9},
    OptionControl{.check_box = &TForm1::CheckBox6,
                  .field = "NdToUpper",
                  .place = {216, 64, 105, 17},
                  .tab = 6,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "cambia 2d in 2D, 3d in 3D e 4d in 4D")},
    OptionControl{.check_box = &TForm1::CheckBox7,
                  .field = "RomanToUpper",
                  .place = {216, 88, 145, 17},
                  .tab = 10,
                  .hint = QT_TRANSLATE_NOOP("zav::TForm1", "cambia ii in II, iii in III")},
    OptionControl{
        .check_box = &TForm1::CheckBox8,
        .field = "WordInitials",
        .place = {216, 112, 177, 17},
        .tab = 11,
        .hint = QT_TRANSLATE_NOOP("zav::TForm1", "Maiuscola tutte le iniziali delle parole")},
    OptionControl{
        .check_box = &TForm1::CheckBox9,
        .field = "UpperInParentheses",
        .place = {216, 136, 161, 17},
        .tab = 12,
        .hint = QT_TRANSLATE_NOOP("zav::TForm1", "maiuscola tutte le parole tra parentesi tonde")},
    OptionControl{
        .check_box = &TForm1::CheckBox10,
        .field = "CollapseSpaces",
        .place = {216, 160, 113, 17},
        .tab = 13,
        .hint = QT_TRANSLATE_NOOP("zav::TForm1", "Rimuove uno spazio nel caso ce ne siano due")},
    OptionControl{.check_box = &TForm1::CheckBox12,
                  .field = "RenameAll",
                  .place = {16, 184, 105, 17},
                  .tab = 16,
                  .hint = QT_TRANSLATE_NOOP(
                      "zav::TForm1",
                      "Rinomina tutti i file allo stesso modo, aggiungendo un numero d'ordine")},
    OptionControl{
        .edit = &TForm1::Edit5, .field = "BaseName", .place = {120, 184, 81, 21}, .tab = 17},
    OptionControl{
        .check_box = &TForm1::CheckBox14, .field = "Swap", .place = {216, 184, 129, 17}, .tab = 21},
    OptionControl{
        .edit = &TForm1::Edit7, .field = "SwapSeparator", .place = {352, 184, 25, 21}, .tab = 22},
    OptionControl{.check_box = &TForm1::CheckBox11,
                  .field = "Insert",
                  .place = {16, 224, 57, 17},
                  .tab = 14,
                  .hint = QT_TRANSLATE_NOOP(
                      "zav::TForm1",
                      "Aggiunge una stringa o un numero d'ordine all'inizio o alla fine del "
                      "nome del file, usando il separatore specificato")},
    OptionControl{.check_box = &TForm1::CheckBox13,
                  .field = "IncludeExtension",
                  .place = {216, 224, 161, 17},
                  .tab = 20},
    OptionControl{.radio_group = &TForm1::RadioGroup1,
                  .field = "InsertKind",
                  .in_group = true,
                  .place = {16, 16, 137, 73},
                  .tab = 0,
                  .last_item = " ",
                  .last_item_name = QT_TRANSLATE_NOOP("zav::TForm1", "Testo fisso")},
    OptionControl{.edit = &TForm1::Edit3,
                  .field = "InsertText",
                  .in_group = true,
                  .place = {40, 61, 105, 21},
                  .tab = 1,
                  .name = QT_TRANSLATE_NOOP("zav::TForm1", "Testo fisso da inserire")},
    OptionControl{.radio_group = &TForm1::RadioGroup2,
                  .field = "InsertPosition",
                  .in_group = true,
                  .place = {168, 16, 73, 73},
                  .tab = 2},
    OptionControl{.radio_group = &TForm1::RadioGroup3,
                  .field = "SeparatorKind",
                  .in_group = true,
                  .place = {256, 16, 105, 73},
                  .tab = 3,
                  .last_item = "",
                  .last_item_name = QT_TRANSLATE_NOOP("zav::TForm1", "Separatore personalizzato")},
    OptionControl{.edit = &TForm1::Edit4,
                  .field = "CustomSeparator",
                  .in_group = true,
                  .place = {280, 65, 73, 21},
                  .tab = 4,
                  .name = QT_TRANSLATE_NOOP("zav::TForm1", "Testo del separatore personalizzato")},
};

// Each row names a field of the table and the kind of control its type takes.
// (The table is searched here without OptionNamed: a pointer compared with
// null is no constant expression under the undefined-behaviour sanitizer.)
static_assert([] {
  for (const OptionControl& row : kOptionControls) {
    bool fits = false;
    for (const OptionInfo& option : kOptionTable) {
      if (option.field != row.field) continue;
      fits = (option.type == OptionInfo::Type::kFlag && row.check_box && !row.edit &&
              !row.radio_group) ||
             (option.type == OptionInfo::Type::kText && row.edit && !row.check_box &&
              !row.radio_group) ||
             (option.type == OptionInfo::Type::kChoice && row.radio_group && !row.check_box &&
              !row.edit);
    }
    if (!fits) return false;
  }
  return true;
}());

}  // namespace zav
