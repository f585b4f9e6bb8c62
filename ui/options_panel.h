// SPDX-License-Identifier: MIT
// The preview window's own options: the running number's start, step and
// width, the order of the files and the natural order, the files to include and exclude, a control
// for each of the option table's other preview options (made from the table), and the presets to
// choose, save and delete. Every change goes to the main window's next run at once, as its own
// controls' changes do.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <string>
#include <vector>

#include "ZavUnit.h"
#include "engine/engine.h"
#include "tag_pattern_field.h"

namespace zav {

class OptionsPanel : public QWidget {
  Q_OBJECT
 public:
  // The presets are those of `form1.Presets`, read again at each showing.
  OptionsPanel(TForm1& form1, QWidget* parent);

  // Shows the presets kept now.
  void ListPresets();
  // Shows `options` on this panel's controls, without telling anyone.
  void ShowOptions(const RenameOptions& options);
  // Applies the preset `name` to both windows; false, with the reason shown
  // in PresetStatus, when it cannot be read whole.
  bool ChoosePreset(const std::string& name);
  // Saves the options of the next run as the preset named in PresetBox.
  void SavePreset();
  // Deletes the preset named in PresetBox, once the user agrees.
  void DeletePreset();

  QLineEdit* StartEdit;
  QLineEdit* StepEdit;
  QSpinBox* WidthBox;         // its lowest value stands for "auto"
  TagPatternField* FromTags;  // the stem from the files' tags, numbered as the others
  QComboBox* OrderBox;        // "Ordina per": the table's orders, beside NaturalBox
  QCheckBox* NaturalBox;
  QLineEdit* IncludeEdit;  // patterns apart by spaces; "\ " is a space in one
  QLineEdit* ExcludeEdit;
  QCheckBox* IgnoreCaseBox;
  QComboBox* PresetBox;  // editable: a new name is typed in it
  QPushButton* SaveButton;
  QPushButton* DeleteButton;
  QLabel* PresetStatus;

  // A control made from the option table for one of its preview options:
  // a check box for a flag, an edit field for a text, a list for a choice,
  // two spin boxes (from, how many) for a range.
  struct StepControl {
    const OptionInfo* option = nullptr;
    QCheckBox* check = nullptr;
    QLineEdit* edit = nullptr;
    QComboBox* choice = nullptr;
    QSpinBox* start = nullptr;
    QSpinBox* count = nullptr;
  };
  std::vector<StepControl> Steps;
  // The control made for the option `field`; null when it has none of these.
  const StepControl* Step(std::string_view field) const;
  // Under "Espressione regolare": what is wrong with the pattern of
  // "Sostituisci" or with its replacement; hidden while both can be used.
  QLabel* RegexMistake;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The options of this panel's controls, on top of `options`.
  RenameOptions Read(RenameOptions options) const;
  void Changed();
  // Shows, or hides, what is wrong with the regular expression of the next run.
  void CheckPattern();
  // The constructor's steps, in the order the widgets are made in: the
  // fields, their rows, the step controls and their rows, Tab's order, and
  // what each control tells.
  void MakeWidgets();
  QGridLayout* LayOutFields();
  void MakeSteps();
  void LayOutSteps(QGridLayout* grid);
  void OrderTabs();
  void Connect();
  // A label for `buddy` that gives it its accessible name.
  QLabel* BuddyLabel(const QString& caption, QWidget* buddy);
  // The bytes of the preset named in PresetBox.
  std::string ChosenName() const;

  TForm1& form1_;
  std::vector<std::string> names_;  // PresetBox's items, as bytes
  bool showing_ = false;            // ShowOptions is setting the controls
};

// Patterns as the include and exclude fields show them: apart by spaces, a
// space inside a pattern escaped. Splitting gives back patterns that match
// the same names.
QString JoinPatterns(const std::vector<std::string>& patterns);
std::vector<std::string> SplitPatterns(const QString& text);

}  // namespace zav
