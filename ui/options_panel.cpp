// SPDX-License-Identifier: MIT
#include "options_panel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <charconv>

#include "field_text.h"
#include "reason_text.h"

namespace zav {

namespace {

// The caption of the option `field`, from the option table, in the window's
// language (the build lists the table's captions for lupdate in this context).
QString Caption(std::string_view field) {
  // The field must be in the option table, since the result is used without a check. The caption
  // is copied into a std::string because translate() needs a null-terminated text; the copy lives
  // until the call returns.
  return QCoreApplication::translate("Options", std::string(OptionNamed(field)->caption).c_str());
}

// The number in `edit`, at most the option's largest; its default when empty.
std::uint64_t NumberIn(const QLineEdit* edit, const OptionInfo& option, std::uint64_t fallback) {
  // A character outside Latin-1 turns into a non-digit here, so the parse below stops at it and
  // the fallback is taken.
  const QByteArray text = edit->text().toLatin1();
  std::uint64_t value = 0;
  // from_chars takes no sign "+" and skips no spaces, so the whole text must be digits: "12a"
  // stops at "a" and gives the fallback. A number too large for 64 bits still moves `end` past its
  // last digit, so it passes the next test and becomes option.max through the error code; `value`
  // is left untouched in that case.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.isEmpty() || end != text.data() + text.size()) return fallback;
  return error == std::errc::result_out_of_range ? option.max : std::min(value, option.max);
}

// The preview options whose controls are made by hand above the others.
constexpr std::string_view kOwnControls[] = {"FromTags",    "NumberStart", "NumberStep",
                                             "NumberWidth", "OrderBy",     "NaturalOrder",
                                             "Include",     "Exclude",     "FilterIgnoreCase"};

// MakeSteps passes over these fields, so none of them gets a second control.
bool HasOwnControl(std::string_view field) {
  return std::find(std::begin(kOwnControls), std::end(kOwnControls), field) !=
         std::end(kOwnControls);
}

}  // namespace

QString JoinPatterns(const std::vector<std::string>& patterns) {
  std::string text;
  for (const std::string& pattern : patterns) {
    if (!text.empty()) text += ' ';
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '\\' && i + 1 < pattern.size()) {
        text.append(pattern, i++, 2);
      } else {
        if (pattern[i] == ' ') text += '\\';
        text += pattern[i];
      }
    }
  }
  return FieldText(text);
}

// Splits at unescaped spaces, working on bytes so that the patterns compare with file names as the
// file system has them. Runs of spaces, and those at either end, make no empty patterns; an empty
// field gives an empty list.
std::vector<std::string> SplitPatterns(const QString& text) {
  const std::string bytes = FieldBytes(text);
  std::vector<std::string> patterns;
  std::string pattern;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == ' ') {
      // The clear() below is needed after the move, which leaves the string in an unspecified
      // state.
      if (!pattern.empty()) patterns.push_back(std::move(pattern));
      pattern.clear();
      continue;
    }
    // "\ " stays in the pattern, where it matches a space.
    if (bytes[i] == '\\' && i + 1 < bytes.size()) pattern += bytes[i++];
    // Adds either a plain character or the one after a backslash, which i has just stepped onto;
    // that one is never tested as a separator. A backslash at the very end of the text has nothing
    // to escape and is kept as it is.
    pattern += bytes[i];
  }
  // The last pattern has no space after it to end it.
  if (!pattern.empty()) patterns.push_back(std::move(pattern));
  return patterns;
}

// The order matters. LayOutFields places what MakeWidgets made; MakeSteps ends by filling all the
// controls, so it needs those widgets too; LayOutSteps, OrderTabs and Connect walk the Steps it
// made. Connect comes last, so filling the controls with the defaults tells the main window
// nothing.
OptionsPanel::OptionsPanel(TForm1& form1, QWidget* parent) : QWidget(parent), form1_(form1) {
  MakeWidgets();
  QGridLayout* grid = LayOutFields();
  MakeSteps();
  LayOutSteps(grid);
  OrderTabs();
  Connect();
}

void OptionsPanel::MakeWidgets() {
  // {0,%1} also accepts no digits, so a field can be emptied to go back to its default.
  const auto digits = [this](int most) {
    return new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(most)), this);
  };
  StartEdit = new QLineEdit(this);
  // The largest number of 19 digits, 9999999999999999999, still fits in 64 unsigned bits, whose
  // limit is 18446744073709551615.
  StartEdit->setValidator(digits(19));
  StartEdit->setPlaceholderText(QStringLiteral("0"));
  StepEdit = new QLineEdit(this);
  StepEdit->setValidator(digits(13));
  StepEdit->setPlaceholderText(QStringLiteral("1"));
  WidthBox = new QSpinBox(this);
  // -1 stands for the automatic width: a spin box shows its special text at its minimum, so "auto"
  // appears there. Read and ShowOptions translate between -1 and kAutoWidth.
  WidthBox->setRange(-1, int(OptionNamed("NumberWidth")->max));
  WidthBox->setSpecialValueText(tr("auto"));
  WidthBox->setValue(0);
  FromTags = new TagPatternField(this);
  OrderBox = new QComboBox(this);
  // Added in the table's order, because Read and ShowOptions use the box's index as the number of
  // the choice.
  for (const ChoiceValue& value : OptionNamed("OrderBy")->choices)
    OrderBox->addItem(QCoreApplication::translate("Options", std::string(value.caption).c_str()));
  NaturalBox = new QCheckBox(Caption("NaturalOrder"), this);
  IncludeEdit = new QLineEdit(this);
  IncludeEdit->setPlaceholderText(tr("tutti i file, per esempio *.mp3 *.flac"));
  ExcludeEdit = new QLineEdit(this);
  ExcludeEdit->setPlaceholderText(tr("nessuno, per esempio *bozza*"));
  IgnoreCaseBox = new QCheckBox(Caption("FilterIgnoreCase"), this);
  PresetBox = new QComboBox(this);
  PresetBox->setEditable(true);
  // Enter on a typed name must add no entry: entry i of the box has to stay names_[i], which the
  // lookup by index in Connect and ChosenName rely on.
  PresetBox->setInsertPolicy(QComboBox::NoInsert);
  // The width comes from the minimum length below, not from the longest entry, so a long preset
  // name doesn't widen the panel.
  PresetBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  PresetBox->setMinimumContentsLength(8);
  SaveButton = new QPushButton(tr("&Salva"), this);
  DeleteButton = new QPushButton(tr("E&limina"), this);
  PresetStatus = new QLabel(this);
  PresetStatus->setWordWrap(true);
  PresetStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Selectable, so a screen reader can land on it while it is still empty.
  PresetStatus->setAccessibleName(tr("Esito delle impostazioni"));
}

// The "&" in the caption gives the label a shortcut that moves the focus to `buddy`. A screen
// reader gets the same caption without the mark; remove() works in place, hence the copy.
QLabel* OptionsPanel::BuddyLabel(const QString& caption, QWidget* buddy) {
  auto* l = new QLabel(caption, this);
  l->setBuddy(buddy);
  buddy->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
  return l;
}

// Fills rows 0 to 4 of a grid of two columns, captions in the first and fields in the second; the
// rows that hold several controls span both. LayOutSteps goes on from row 5.
QGridLayout* OptionsPanel::LayOutFields() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  auto* numbers = new QHBoxLayout;
  numbers->addWidget(BuddyLabel(Caption("NumberStart"), StartEdit));
  numbers->addWidget(StartEdit, 2);
  numbers->addWidget(BuddyLabel(Caption("NumberStep"), StepEdit));
  numbers->addWidget(StepEdit, 1);
  numbers->addWidget(BuddyLabel(Caption("NumberWidth"), WidthBox));
  numbers->addWidget(WidthBox);
  grid->addLayout(numbers, 0, 0, 1, 2);
  // Under the numbers, which the names from tags often carry.
  grid->addWidget(FromTags, 1, 0, 1, 2);
  grid->addWidget(BuddyLabel(Caption("Include"), IncludeEdit), 2, 0);
  grid->addWidget(IncludeEdit, 2, 1);
  grid->addWidget(BuddyLabel(Caption("Exclude"), ExcludeEdit), 3, 0);
  grid->addWidget(ExcludeEdit, 3, 1);
  auto* checks = new QHBoxLayout;
  checks->addWidget(BuddyLabel(Caption("OrderBy"), OrderBox));
  checks->addWidget(OrderBox);
  checks->addWidget(NaturalBox);
  checks->addWidget(IgnoreCaseBox);
  checks->addStretch(1);
  grid->addLayout(checks, 4, 0, 1, 2);
  return grid;
}

void OptionsPanel::LayOutSteps(QGridLayout* grid) {
  // The flags two a row, the mistake of the pattern under them; then each
  // value with its caption beside it, as the fields above.
  auto* flags = new QGridLayout;
  flags->setContentsMargins(0, 0, 0, 0);
  flags->setVerticalSpacing(2);
  // Row 5 is the first that LayOutFields leaves free: a row added there moves this number too.
  int row = 5, placed = 0;
  for (const StepControl& step : Steps) {
    if (!step.check) continue;
    // Filled left to right: the third flag, with `placed` at 2, goes to row 1, column 0.
    flags->addWidget(step.check, placed / 2, placed % 2);
    ++placed;
  }
  grid->addLayout(flags, row++, 0, 1, 2);
  // Hidden while there is no mistake, and a hidden widget takes no room in the layout.
  grid->addWidget(RegexMistake, row++, 0, 1, 2);
  for (const StepControl& step : Steps) {
    // The control that leads the row and takes the caption's shortcut. A step that is only a flag
    // has none of the three, so `first` is null and the step is passed over, having been placed
    // above.
    QWidget* first = step.edit     ? static_cast<QWidget*>(step.edit)
                     : step.choice ? static_cast<QWidget*>(step.choice)
                                   : step.start;
    if (!first) continue;
    grid->addWidget(BuddyLabel(Caption(step.option->field), first), row, 0);
    auto* value = new QHBoxLayout;
    // A text field takes all the width; a choice or a range keeps its own size, pushed to the left
    // by the stretch added below.
    value->addWidget(first, step.edit ? 1 : 0);
    if (step.count) value->addWidget(step.count);
    if (!step.edit) value->addStretch(1);
    grid->addLayout(value, row++, 1);
  }
  auto* presets = new QHBoxLayout;
  presets->addWidget(PresetBox, 1);
  presets->addWidget(SaveButton);
  presets->addWidget(DeleteButton);
  grid->addWidget(BuddyLabel(tr("Imposta&zioni"), PresetBox), row, 0);
  grid->addLayout(presets, row++, 1);
  grid->addWidget(PresetStatus, row, 0, 1, 2);
}

void OptionsPanel::OrderTabs() {
  // Tab follows the rows: the flags, the values, then the presets.
  std::vector<QWidget*> order = {IgnoreCaseBox};
  for (const StepControl& step : Steps)
    if (step.check) order.push_back(step.check);
  for (const StepControl& step : Steps)
    for (QWidget* widget : {static_cast<QWidget*>(step.edit), static_cast<QWidget*>(step.choice),
                            static_cast<QWidget*>(step.start), static_cast<QWidget*>(step.count)})
      if (widget) order.push_back(widget);
  order.push_back(PresetBox);
  // Each call puts the second widget right after the first, so the pairs must be chained from the
  // front. SaveButton and DeleteButton need no entry, as they were made just after PresetBox and
  // follow it already.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  DeleteButton->setAccessibleName(tr("Elimina l'impostazione"));
  SaveButton->setAccessibleName(tr("Salva l'impostazione"));
}

// Whichever control changes, Changed reads the whole panel again, so a new control needs only a
// connection here and its lines in Read and ShowOptions.
void OptionsPanel::Connect() {
  for (QLineEdit* edit : {StartEdit, StepEdit, IncludeEdit, ExcludeEdit})
    connect(edit, &QLineEdit::textChanged, this, &OptionsPanel::Changed);
  connect(WidthBox, &QSpinBox::valueChanged, this, &OptionsPanel::Changed);
  connect(FromTags, &TagPatternField::Changed, this, &OptionsPanel::Changed);
  // Options set on the main window, a preset's among them, show here too.
  connect(&form1_, &TForm1::OptionsShown, this, &OptionsPanel::ShowOptions);
  for (QCheckBox* box : {NaturalBox, IgnoreCaseBox})
    connect(box, &QCheckBox::toggled, this, &OptionsPanel::Changed);
  connect(OrderBox, &QComboBox::currentIndexChanged, this, &OptionsPanel::Changed);
  // A step holds only the controls of its option's type; the others are null and must be tested.
  for (const StepControl& step : Steps) {
    if (step.check) connect(step.check, &QCheckBox::toggled, this, &OptionsPanel::Changed);
    if (step.edit) connect(step.edit, &QLineEdit::textChanged, this, &OptionsPanel::Changed);
    if (step.choice)
      connect(step.choice, &QComboBox::currentIndexChanged, this, &OptionsPanel::Changed);
    for (QSpinBox* box : {step.start, step.count})
      if (box) connect(box, &QSpinBox::valueChanged, this, &OptionsPanel::Changed);
  }
  // The pattern is in the main window's "Sostituisci": judged at each change.
  connect(&form1_, &TForm1::OptionsChanged, this, &OptionsPanel::CheckPattern);
  // activated is sent only for a choice the user makes, so ListPresets can clear and refill the
  // box without loading a preset. ChoosePreset receives a reference into names_, and so must not
  // refill the list while it still uses the name.
  connect(PresetBox, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && std::size_t(index) < names_.size()) ChoosePreset(names_[std::size_t(index)]);
  });
  connect(SaveButton, &QPushButton::clicked, this, &OptionsPanel::SavePreset);
  connect(DeleteButton, &QPushButton::clicked, this, &OptionsPanel::DeletePreset);
}

// Makes one step for each preview option of the table without a control of its own, so a new flag,
// text, choice or range option there gets its control, layout and connections with no change here.
void OptionsPanel::MakeSteps() {
  for (const OptionInfo& option : kOptionTable) {
    if (option.window != OptionInfo::Window::kPreview || HasOwnControl(option.field)) continue;
    StepControl step;
    // `option` is a reference into the table, so this pointer outlives the loop; a copy would
    // leave it dangling.
    step.option = &option;
    const QString caption = Caption(option.field);
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        step.check = new QCheckBox(caption, this);
        break;
      case OptionInfo::Type::kText:
        step.edit = new QLineEdit(this);
        // A replacement of --portable holds nothing --portable would replace.
        if (&option == OptionNamed("PortableReplacement"))
          step.edit->setValidator(new QRegularExpressionValidator(
              QRegularExpression(QStringLiteral("[^<>:\"/\\\\|?*\\x00-\\x1f\\x7f-\\x9f]*")), this));
        break;
      case OptionInfo::Type::kChoice:
        step.choice = new QComboBox(this);
        for (const ChoiceValue& value : option.choices)
          step.choice->addItem(
              QCoreApplication::translate("Options", std::string(value.caption).c_str()));
        break;
      case OptionInfo::Type::kRange: {
        const int most = int(option.max);
        step.start = new QSpinBox(this);
        // The range runs through 0, which is no position: Read takes it as 1.
        step.start->setRange(-most, most);
        step.start->setToolTip(tr("Dal carattere: 1 è il primo, -1 l'ultimo"));
        step.count = new QSpinBox(this);
        step.count->setRange(0, most);
        // Shown at the minimum, 0, which removes no characters.
        step.count->setSpecialValueText(tr("nessuno"));
        step.count->setToolTip(tr("Quanti caratteri"));
        step.count->setAccessibleName(tr("Quanti caratteri rimuovere"));
        break;
      }
      case OptionInfo::Type::kNumber:
      case OptionInfo::Type::kList:
        // Goes on with the next option, not just out of the switch, so no step without controls is
        // pushed.
        continue;  // each of these has a control of its own
    }
    // The copy shares the widgets, which belong to the panel as their parent.
    Steps.push_back(step);
  }
  RegexMistake = new QLabel(this);
  RegexMistake->setStyleSheet(QStringLiteral("color: #b00000"));
  RegexMistake->setWordWrap(true);
  RegexMistake->setTextInteractionFlags(Qt::TextSelectableByMouse);
  RegexMistake->hide();
  // Must follow the loop, since it fills the steps' controls as well as those of MakeWidgets.
  ShowOptions(RenameOptions{});
}

// Null when the field has no step, as for those with a control of their own.
const OptionsPanel::StepControl* OptionsPanel::Step(std::string_view field) const {
  for (const StepControl& step : Steps)
    if (step.option->field == field) return &step;
  return nullptr;
}

void OptionsPanel::CheckPattern() {
  // Judges the main window's options as a whole, not this panel's controls, because the texts to
  // find and replace are there. With substitution or regular expressions off, or nothing to find,
  // there is no mistake and the label is hidden.
  const RenameOptions o = form1_.Options();
  // Qualified because the label RegexMistake, a member, hides the type of the same name.
  const zav::RegexMistake mistake = o.Substitute && o.Regex && !o.FindText.empty()
                                        ? CheckRegex(o.FindText, o.ReplaceText)
                                        : zav::RegexMistake{};
  RegexMistake->setText(mistake ? RegexMistakeText(mistake) : QString());
  RegexMistake->setVisible(bool(mistake));
}

void OptionsPanel::showEvent(QShowEvent* event) {
  // Listed again at each showing, so presets added or removed meanwhile appear; a name typed but
  // not yet used is kept.
  ListPresets();
  QWidget::showEvent(event);
}

// Writes the controls over the options given and returns them; a field with no control here keeps
// the value it came with. ShowOptions is the reverse, and the two must cover the same fields.
RenameOptions OptionsPanel::Read(RenameOptions o) const {
  const RenameOptions defaults;
  o.NumberStart = NumberIn(StartEdit, *OptionNamed("NumberStart"), defaults.NumberStart);
  o.NumberStep = NumberIn(StepEdit, *OptionNamed("NumberStep"), defaults.NumberStep);
  o.NumberWidth =
      WidthBox->value() < 0 ? RenameOptions::kAutoWidth : std::uint64_t(WidthBox->value());
  o.FromTags = FromTags->Pattern();
  // A box with nothing selected has index -1, taken as the first choice.
  OptionNamed("OrderBy")->set_choice(o, std::max(0, OrderBox->currentIndex()));
  o.NaturalOrder = NaturalBox->isChecked();
  o.Include = SplitPatterns(IncludeEdit->text());
  o.Exclude = SplitPatterns(ExcludeEdit->text());
  o.FilterIgnoreCase = IgnoreCaseBox->isChecked();
  for (const StepControl& step : Steps) {
    const OptionInfo& option = *step.option;
    if (step.check) o.*option.flag = step.check->isChecked();
    if (step.edit) o.*option.text = FieldBytes(step.edit->text());
    if (step.choice) option.set_choice(o, std::max(0, step.choice->currentIndex()));
    // 0 is no place: the first character.
    if (step.start)
      o.*option.range = {step.start->value() == 0 ? 1 : step.start->value(),
                         std::uint64_t(step.count->value())};
  }
  return o;
}

void OptionsPanel::ShowOptions(const RenameOptions& o) {
  // Each setter below may send a change signal. Without this flag the first one would make Changed
  // read a panel half filled, the new start number beside the old filters, and send that mixture
  // to the main window.
  showing_ = true;
  const RenameOptions defaults;
  // A default is shown as an empty field, with its placeholder; NumberIn turns the empty field
  // back into the default.
  StartEdit->setText(o.NumberStart == defaults.NumberStart ? QString()
                                                           : QString::number(o.NumberStart));
  StepEdit->setText(o.NumberStep == defaults.NumberStep ? QString()
                                                        : QString::number(o.NumberStep));
  // The width is capped before it is narrowed to int, where a large value could come out negative
  // and be shown as "auto".
  WidthBox->setValue(o.NumberWidth == RenameOptions::kAutoWidth
                         ? -1
                         : int(std::min<std::uint64_t>(o.NumberWidth, 64)));
  FromTags->SetPattern(o.FromTags);
  OrderBox->setCurrentIndex(OptionNamed("OrderBy")->get_choice(o));
  NaturalBox->setChecked(o.NaturalOrder);
  IncludeEdit->setText(JoinPatterns(o.Include));
  ExcludeEdit->setText(JoinPatterns(o.Exclude));
  IgnoreCaseBox->setChecked(o.FilterIgnoreCase);
  for (const StepControl& step : Steps) {
    const OptionInfo& option = *step.option;
    if (step.check) step.check->setChecked(o.*option.flag);
    if (step.edit) step.edit->setText(FieldText(o.*option.text));
    if (step.choice) step.choice->setCurrentIndex(option.get_choice(o));
    if (step.start) {
      // Clamped in 64 bits first, so that the conversions to int can't overflow. A range beyond
      // the option's largest is shown at the limit, and the next Read returns that limit.
      const auto most = std::int64_t(option.max);
      step.start->setValue(int(std::clamp<std::int64_t>((o.*option.range).start, -most, most)));
      step.count->setValue(
          int(std::min<std::uint64_t>((o.*option.range).count, std::uint64_t(option.max))));
    }
  }
  showing_ = false;
}

void OptionsPanel::Changed() {
  // Read starts from default options, so what has no control on this panel goes out at its
  // default.
  if (!showing_) form1_.SetPreviewOptions(Read(RenameOptions{}));
}

void OptionsPanel::ListPresets() {
  // Saved first, because clear() also empties the text being typed.
  const QString typed = PresetBox->currentText();
  names_.clear();
  PresetBox->clear();
  // Presets may be null: the list then stays empty and both buttons are disabled.
  if (form1_.Presets) {
    if (const std::error_code error = form1_.Presets->List(names_))
      PresetStatus->setText(tr("Impossibile leggere le impostazioni salvate: %1.")
                                .arg(ReasonText(error, form1_.Presets->Folder())));
  }
  // One entry for each name, in the same order, which keeps the box's indexes valid for names_.
  for (const std::string& name : names_) PresetBox->addItem(FieldText(name));
  // The first entry added to an empty box becomes the current one and fills the text, so the
  // selection is undone before the typed text is put back.
  PresetBox->setCurrentIndex(-1);
  PresetBox->setEditText(typed);
  SaveButton->setEnabled(form1_.Presets != nullptr);
  DeleteButton->setEnabled(!names_.empty());
}

// A listed name is returned as its stored bytes, not encoded from the text: a name that isn't
// valid text may not come back the same from what the box shows. Of two names shown alike, the
// first is taken. Text that matches no entry is a new name.
std::string OptionsPanel::ChosenName() const {
  const QString typed = PresetBox->currentText();
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (PresetBox->itemText(int(i)) == typed) return names_[i];
  return FieldBytes(typed);
}

bool OptionsPanel::ChoosePreset(const std::string& name) {
  if (!form1_.Presets) return false;
  RenameOptions options;
  // Loaded into options of its own, so a fault leaves the main window's as they were. A line above
  // 0 tells of a preset with a mistake in its contents; otherwise it couldn't be read, and the
  // reason is given with the folder.
  if (const PresetFault fault = LoadPreset(*form1_.Presets, name, options)) {
    PresetStatus->setText(
        fault.line > 0
            ? tr("L'impostazione \"%1\" è danneggiata alla riga %2 (%3) e non è stata "
                 "applicata.")
                  .arg(FieldText(name), QString::number(fault.line), ReasonText(fault.error))
            : tr("Impossibile leggere l'impostazione \"%1\": %2.")
                  .arg(FieldText(name), ReasonText(fault.error, form1_.Presets->Folder())));
    return false;
  }
  // The main window hands them on to this panel (OptionsShown).
  form1_.SetOptions(options);
  PresetBox->setEditText(FieldText(name));
  PresetStatus->setText(tr("Impostazione \"%1\" applicata.").arg(FieldText(name)));
  return true;
}

void OptionsPanel::SavePreset() {
  if (!form1_.Presets) return;
  // A copy, not a reference into names_, which ListPresets clears before the name is used for the
  // last message.
  const std::string name = ChosenName();
  if (!IsPresetName(name)) {
    // What a name must be, in the terms IsPresetName checks.
    const QString rule =
        tr("un nome di al più %1 byte, senza \"/\" né caratteri di controllo, che non "
           "cominci con \".\"")
            .arg(kLongestPresetName);
    PresetStatus->setText(
        name.empty()
            ? tr("Scrivi nel campo \"Impostazioni\" il nome con cui salvarla: %1.").arg(rule)
            : tr("\"%1\" non può essere il nome di un'impostazione: serve %2.")
                  .arg(FieldText(name), rule));
    return;
  }
  // Saves all the main window's options, not just those shown here. Qualified because this method
  // hides the free function of the same name.
  if (const std::error_code error = zav::SavePreset(*form1_.Presets, name, form1_.Options())) {
    PresetStatus->setText(tr("Impossibile salvare l'impostazione \"%1\": %2.")
                              .arg(FieldText(name), ReasonText(error, form1_.Presets->Folder())));
    return;
  }
  // Puts the new name among the entries and enables DeleteButton, which is off while there are
  // none.
  ListPresets();
  PresetBox->setEditText(FieldText(name));
  PresetStatus->setText(tr("Impostazione \"%1\" salvata.").arg(FieldText(name)));
}

void OptionsPanel::DeletePreset() {
  if (!form1_.Presets) return;
  const std::string name = ChosenName();
  if (!form1_.Questions().ConfirmWarning(
          tr("Eliminare l'impostazione \"%1\"?").arg(FieldText(name))))
    return;
  // Reached only after "Yes"; if it fails, the list and the typed name stay as they are.
  if (const std::error_code error = form1_.Presets->Remove(name)) {
    PresetStatus->setText(tr("Impossibile eliminare l'impostazione \"%1\": %2.")
                              .arg(FieldText(name), ReasonText(error, form1_.Presets->Folder())));
    return;
  }
  // Emptied before listing, or ListPresets would put the deleted name back as text being typed.
  PresetBox->setEditText(QString());
  ListPresets();
  PresetStatus->setText(tr("Impostazione \"%1\" eliminata.").arg(FieldText(name)));
}

}  // namespace zav
