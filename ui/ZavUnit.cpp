// SPDX-License-Identifier: MIT
#include "ZavUnit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "field_text.h"
#include "pictures/folders.xpm"
#include "pictures/history.xpm"
#include "reason_text.h"

namespace zav {

namespace {

// A caption of the option table in the window's language. The engine's table
// holds the Italian, which lupdate cannot read: the build lists the captions
// for it (i18n/option_captions.cpp), in this context.
QString Caption(std::string_view italian) {
  return QCoreApplication::translate("Options", std::string(italian).c_str());
}

// Labels size themselves to their caption, growing to the right.
QLabel* Label(QWidget* parent, int left, int top, int width, const QString& caption) {
  auto* label = PlaceWidget<QLabel>(parent, left, top, width, 13, caption);
  label->resize(std::max(width, label->sizeHint().width()), 13);
  return label;
}

QLineEdit* EditField(QWidget* parent, const ControlPlace& at) {
  return PlaceWidget<QLineEdit>(parent, at.left, at.top, at.width, at.height);
}

ZavCheckBox* CheckBox(QWidget* parent, const ControlPlace& at, const QString& caption,
                      const QString& hint) {
  auto* box = PlaceWidget<ZavCheckBox>(parent, at.left, at.top, at.width, at.height, caption);
  // The window font can be wider than the widths given here allow for: a
  // caption that would be clipped widens its box to the right.
  box->resize(std::max(at.width, box->sizeHint().width()), at.height);
  box->setToolTip(hint);
  return box;
}

}  // namespace

TForm1::TForm1(FileSystem& fs, Dialogs& dialogs, FileSystem& preview_fs)
    : fs_(fs), preview_fs_(preview_fs), dialogs_(dialogs) {
  SetUpFixedFrame(*this, Qt::Window, QStringLiteral("ZAV Files v" ZAV_VERSION), 399, 373, 100, 303);
  MakeControls();
  NameControls();
  OrderTabs();
  CheckBox1->setFocus();
  // Handlers are bound last, so that setting up the initial states runs none.
  Connect();
}

void TForm1::MakeOptionControl(const OptionControl& row, QWidget* parent) {
  const OptionInfo& option = *OptionNamed(row.field);
  const QString caption = Caption(option.caption);
  const ControlPlace& at = row.place;
  if (row.check_box) {
    this->*row.check_box = CheckBox(parent, at, caption, tr(row.hint));
  } else if (row.edit) {
    QLineEdit* edit = EditField(parent, at);
    edit->setAccessibleName(row.name ? tr(row.name) : caption);
    this->*row.edit = edit;
  } else {
    QStringList items;
    for (const ChoiceValue& value : option.choices) items.push_back(Caption(value.caption));
    if (row.last_item) items.back() = QString::fromUtf8(row.last_item);  // blank, beside a field
    ZavRadioGroup* group =
        PlaceWidget<ZavRadioGroup>(parent, at.left, at.top, at.width, at.height, caption, items);
    if (row.last_item_name)
      group->Button(int(items.size()) - 1)->setAccessibleName(tr(row.last_item_name));
    this->*row.radio_group = group;
  }
}

void TForm1::MakeControls() {
  Label2 = Label(this, 16, 8, 102, tr("Seleziona la Directory"));
  Edit6 = EditField(this, {16, 32, 297, 21});
  SpeedButton1 = PlaceWidget<ZavSpeedButton>(this, 320, 32, 25, 25, QPixmap(folders_xpm));
  // In the room right of the folder button, every other control where it was.
  SpeedButton2 = PlaceWidget<ZavSpeedButton>(this, 352, 32, 25, 25, QPixmap(history_xpm));
  // The option controls from their rows: the window's own first, then the
  // insertion group and the controls inside it.
  Label1 = Label(this, 136, 160, 18, tr("con"));
  for (const OptionControl& row : kOptionControls)
    if (!row.in_group) MakeOptionControl(row, this);
  GroupBox1 = PlaceWidget<ZavGroupBox>(this, 8, 240, 369, 97);
  for (const OptionControl& row : kOptionControls)
    if (row.in_group) MakeOptionControl(row, GroupBox1);
  ShowOptions(RenameOptions{});
  SetRadioGroupsEnabled(false);
  Edit3->setEnabled(false);

  Button1 = PlaceWidget<QPushButton>(this, 24, 344, 129, 25, tr("&Converti"));
  Button2 = PlaceWidget<QPushButton>(this, 296, 344, 57, 25, tr("&Esci"));
  // Enter presses the push button that has the focus; elsewhere it does nothing.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);
}

void TForm1::NameControls() {
  // Names for a screen reader where the caption is missing.
  Edit6->setAccessibleName(Label2->text());
  SpeedButton1->setAccessibleName(tr("Scegli la directory"));
  // The picture button takes no focus, so Tab never reaches it: F4 does.
  SpeedButton1->setShortcut(QKeySequence(Qt::Key_F4));
  SpeedButton1->setToolTip(tr("Scegli la directory (F4)"));
  SpeedButton1->setAccessibleDescription(tr("Apre la scelta della directory (F4)"));
  // Unlike the folder button, reached with Tab as well as with its key.
  SpeedButton2->setFocusPolicy(Qt::StrongFocus);
  SpeedButton2->setAccessibleName(tr("Cronologia"));
  SpeedButton2->setToolTip(tr("Cronologia (Ctrl+H)"));
  SpeedButton2->setAccessibleDescription(
      tr("Apre la cronologia delle conversioni, da cui annullarne una (Ctrl+H)"));
}

void TForm1::OrderTabs() {
  // The order Tab moves through the controls: by their tab index within
  // their parent; a group stands where its tab index puts it, with what is
  // inside it, and a radio group's items stand where the group does.
  using Stop = std::pair<int, std::vector<QWidget*>>;
  std::vector<Stop> window_stops = {{7, {Button1}}, {8, {Button2}}, {18, {Edit6, SpeedButton2}}};
  std::vector<Stop> group_stops;
  for (const OptionControl& row : kOptionControls) {
    std::vector<QWidget*> stops;
    if (row.check_box) stops = {this->*row.check_box};
    if (row.edit) stops = {this->*row.edit};
    if (row.radio_group) {
      const QList<QRadioButton*> items = (this->*row.radio_group)->findChildren<QRadioButton*>();
      stops.assign(items.begin(), items.end());
    }
    (row.in_group ? group_stops : window_stops).push_back({row.tab, stops});
  }
  auto in_order = [](std::vector<Stop>& stops) {
    std::sort(stops.begin(), stops.end(),
              [](const Stop& a, const Stop& b) { return a.first < b.first; });
    std::vector<QWidget*> widgets;
    for (const Stop& stop : stops)
      widgets.insert(widgets.end(), stop.second.begin(), stop.second.end());
    return widgets;
  };
  window_stops.push_back({15, in_order(group_stops)});
  const std::vector<QWidget*> tab_order = in_order(window_stops);
  for (std::size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
}

void TForm1::Connect() {
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  auto* history = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
  connect(history, &QShortcut::activated, this, &TForm1::SpeedButton2Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  CheckBox11->OnClick = [this] { CheckBox11Click(); };
  CheckBox12->OnClick = [this] { CheckBox12Click(); };
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  RadioGroup3->OnClick = [this] { RadioGroup3Click(); };
  // A line edit takes Ctrl+Z for its own undo; elsewhere it takes back a run.
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] { UndoLastRun(); });
  // Typed names belong to the folder they were typed in.
  connect(Edit6, &QLineEdit::textChanged, this, &TForm1::DirectoryEdited);
  // Whoever shows what the next run would do follows every change at once.
  connect(Edit6, &QLineEdit::textChanged, this, &TForm1::OptionsChanged);
  for (const OptionControl& row : kOptionControls) {
    if (row.check_box)
      connect(this->*row.check_box, &QCheckBox::toggled, this, &TForm1::OptionsChanged);
    if (row.edit) connect(this->*row.edit, &QLineEdit::textChanged, this, &TForm1::OptionsChanged);
    if (row.radio_group)
      for (QRadioButton* item : (this->*row.radio_group)->findChildren<QRadioButton*>())
        connect(item, &QRadioButton::toggled, this, &TForm1::OptionsChanged);
  }
}

RenameOptions TForm1::Options() const {
  RenameOptions options = preview_options_;
  for (const OptionControl& row : kOptionControls) {
    const OptionInfo& option = *OptionNamed(row.field);
    if (row.check_box) options.*option.flag = (this->*row.check_box)->isChecked();
    if (row.edit) options.*option.text = FieldBytes((this->*row.edit)->text());
    if (row.radio_group) option.set_choice(options, (this->*row.radio_group)->ItemIndex());
  }
  return options;
}

void TForm1::SetPreviewOptions(const RenameOptions& options) {
  OptionSet preview;
  for (std::size_t i = 0; i < kOptionTable.size(); ++i)
    preview[i] = kOptionTable[i].window == OptionInfo::Window::kPreview;
  preview_options_ = OverrideOptions(preview_options_, options, preview);
  emit OptionsChanged();
}

void TForm1::SetOptions(RenameOptions options) {
  if (options.RenameAll) {
    options.Insert = true;
    options.InsertKind = RenameOptions::Kind::kNumber;
  }
  // The handlers would ask questions the preset has answered.
  const auto quiet = [](std::function<void()>& handler) { return std::exchange(handler, {}); };
  auto insert = quiet(CheckBox11->OnClick), all = quiet(CheckBox12->OnClick),
       kind = quiet(RadioGroup1->OnClick), separator = quiet(RadioGroup3->OnClick);
  ShowOptions(options);
  CheckBox11->OnClick = std::move(insert);
  CheckBox12->OnClick = std::move(all);
  RadioGroup1->OnClick = std::move(kind);
  RadioGroup3->OnClick = std::move(separator);
  SetRadioGroupsEnabled(options.Insert);
  Edit3->setEnabled(RadioGroup1->ItemIndex() == 1);
  Edit4->setEnabled(RadioGroup3->ItemIndex() == 2);
  SetPreviewOptions(options);
}

void TForm1::ShowOptions(const RenameOptions& options) {
  for (const OptionControl& row : kOptionControls) {
    const OptionInfo& option = *OptionNamed(row.field);
    if (row.check_box) (this->*row.check_box)->setChecked(options.*option.flag);
    if (row.edit) (this->*row.edit)->setText(FieldText(options.*option.text));
    if (row.radio_group) (this->*row.radio_group)->SetItemIndex(option.get_choice(options));
  }
  emit OptionsShown(options);
}

// A name that is not valid text cannot come back from its shown form: the
// bytes it was given stand for it while the field is left as shown.
std::string TForm1::DirectoryText() const {
  if (!directory_bytes_.empty() && Edit6->text() == directory_shown_) return directory_bytes_;
  return FieldBytes(Edit6->text());
}

void TForm1::SetDirectory(std::string path) {
  if (path != DirectoryText() && !MayLeaveTypedNames()) return;
  directory_shown_ = FieldText(path);
  directory_bytes_ = std::move(path);
  Edit6->setText(directory_shown_);
}

void TForm1::SetSelection(std::vector<std::string> files, std::string folder) {
  SetDirectory(std::move(folder));
  selection_ = std::move(files);
  selection_shown_ = Edit6->text();
  emit OptionsChanged();
}

const std::vector<std::string>& TForm1::Selection() const {
  static const std::vector<std::string> kNone;
  return !selection_.empty() && Edit6->text() == selection_shown_ ? selection_ : kNone;
}

void TForm1::FollowSelection(const std::map<std::string, std::string>& moved) {
  if (Selection().empty()) return;
  for (std::string& file : selection_)
    if (const auto it = moved.find(file); it != moved.end()) file = it->second;
}

void TForm1::TypeName(const std::string& old_name, std::string new_name) {
  TypeNames({{old_name, std::move(new_name)}});
}

void TForm1::TypeNames(const TypedNameMap& names) {
  if (names.empty()) return;
  if (typed_.empty()) directory_typed_for_ = Edit6->text();
  for (const auto& [old_name, new_name] : names) typed_[old_name] = new_name;
  emit TypedNamesChanged();
  emit OptionsChanged();
}

void TForm1::RestoreNames(const std::vector<std::string>& old_names) {
  std::size_t restored = 0;
  for (const std::string& old_name : old_names) restored += typed_.erase(old_name);
  if (restored == 0) return;
  if (typed_.empty()) typed_mistakes_ = 0;
  emit TypedNamesChanged();
  emit OptionsChanged();
}

void TForm1::DropTypedNames() {
  if (typed_.empty()) return;
  typed_.clear();
  typed_mistakes_ = 0;
  emit TypedNamesChanged();
  emit OptionsChanged();
}

bool TForm1::MayLeaveTypedNames() {
  if (typed_.empty()) return true;
  asking_ = true;
  const bool leave = dialogs_.ConfirmWarning(
      typed_.size() == 1
          ? tr("Un nome è stato scritto a mano per un file di questa directory: cambiando "
               "directory va perso. Cambiare directory?")
          : tr("%1 nomi sono stati scritti a mano per i file di questa directory: cambiando "
               "directory vanno persi. Cambiare directory?")
                .arg(typed_.size()));
  asking_ = false;
  if (leave) DropTypedNames();
  return leave;
}

void TForm1::DirectoryEdited() {
  if (typed_.empty() || asking_ || Edit6->text() == directory_typed_for_) return;
  if (MayLeaveTypedNames()) return;
  // Kept: the field shows their folder again.
  const QSignalBlocker quiet(Edit6);
  Edit6->setText(directory_typed_for_);
}

// The browser leaves this window enabled: a second click while it is open
// leaves it to the first one. Cancelling it leaves the field as it was.
void TForm1::SpeedButton1Click() {
  if (browsing_) return;
  browsing_ = true;
  const std::optional<std::string> folder =
      dialogs_.BrowseForFolder(tr("Scegli la directory contenente i files"));
  browsing_ = false;
  if (folder) SetDirectory(*folder);
}

void TForm1::SpeedButton2Click() {
  if (OnHistory) TakeKeyboardBackAfter(OnHistory);
}

void TForm1::Button1Click() {
  if (Selection().empty() && !fs_.IsDirectory(DirectoryText())) {
    dialogs_.ShowMessage(tr("La directory selezionata non esiste. Scegline un'altra"));
    return;
  }
  // A pattern the engine cannot use would rename nothing the user meant.
  if (const RenameOptions o = Options(); o.Substitute && o.Regex && !o.FindText.empty()) {
    if (const RegexMistake mistake = CheckRegex(o.FindText, o.ReplaceText)) {
      dialogs_.ShowMessage(RegexMistakeText(mistake));
      return;
    }
  }
  if (typed_mistakes_ > 0) {
    dialogs_.ShowMessage(
        typed_mistakes_ == 1
            ? tr("Un nome scritto a mano è da correggere: è segnato nell'anteprima. Correggilo, "
                 "o ripristina il nome delle opzioni, prima di convertire.")
            : tr("%1 nomi scritti a mano sono da correggere: sono segnati nell'anteprima. "
                 "Correggili, o ripristina i nomi delle opzioni, prima di convertire.")
                  .arg(typed_mistakes_));
    return;
  }
  if (!Selection().empty() && !typed_.empty()) {
    dialogs_.ShowMessage(
        tr("I nomi scritti a mano valgono per tutti i file di una directory, "
           "non per i file scelti: ripristina i nomi delle opzioni, o scegli "
           "la directory."));
    return;
  }
  if (OnConvert) {
    RunRequest run{FileListBox1, Journal,
                   RunRequest::Rename{Options(), DirectoryText(), typed_, Selection()}};
    run.selecting = !Selection().empty();
    ShowRun(run);
  }
}

// Not every platform gives the keyboard back to this window when the
// progress window closes (Wayland does not): it is taken back here.
void TForm1::ShowRun(const RunRequest& request) {
  TakeKeyboardBackAfter([&] { OnConvert(request); });
}

void TForm1::TakeKeyboardBackAfter(const std::function<void()>& show) {
  const QPointer<QWidget> focus = focusWidget();
  show();
  activateWindow();
  if (focus && focus->isEnabled()) focus->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::UndoLastRun(bool most_recent) {
  if (!Journal || !OnConvert) return;
  const auto find = [&](FileSystem& fs, UndoTarget& target) {
    // A run over files of several folders is taken back whole.
    return most_recent ? FindNewestUndo(fs, *Journal, target)
                       : FindUndo(fs, *Journal, DirectoryText(), target, true);
  };
  // The question counts what the undo itself would do, over the dry run.
  UndoTarget preview;
  if (const std::error_code error = find(preview_fs_, preview)) {
    QString text;
    if (error == JournalError::kDamaged) {
      text = tr("Il registro dell'ultima conversione in \"%1\" è danneggiato: "
                "la conversione non può essere annullata.")
                 .arg(Edit6->text());
    } else if (error == JournalError::kUnrecorded) {
      text = tr("L'ultima conversione in \"%1\" non è stata registrata e non può essere "
                "annullata.")
                 .arg(FieldText(preview.run.record.directory));
      // Told once: the next undo takes back the run before it.
      if (!RecordUndo(*Journal, preview.run.name, true, 0, 0))
        text += tr(" Annulla di nuovo per annullare la conversione precedente.");
    } else if (error == JournalError::kRenumbered) {
      text = tr("L'ultima conversione in \"%1\" non può essere annullata: %2.")
                 .arg(FieldText(preview.run.record.directory), ReasonText(error));
      if (!RecordUndo(*Journal, preview.run.name, true, 0, 0))
        text += tr(" Annulla di nuovo per annullare la conversione precedente.");
    } else if (error == JournalError::kNoRun) {
      text = most_recent
                 ? tr("Non c'è nessuna conversione da annullare.")
                 : tr("Non c'è nessuna conversione da annullare in \"%1\".").arg(Edit6->text());
    } else {
      text =
          tr("Impossibile annullare la conversione: %1.").arg(ReasonText(error, Journal->Folder()));
    }
    dialogs_.ShowMessage(text, this);
    return;
  }
  if (most_recent) SetDirectory(preview.run.record.directory);
  ProgressObserver quiet;
  const RunSummary would = Undo(preview, nullptr, quiet);
  if (would.error) {
    dialogs_.ShowMessage(
        tr("Impossibile annullare la conversione: %1.").arg(ReasonText(would.error)), this);
    return;
  }
  const std::size_t back = would.renamed;
  if (back == 0) {
    dialogs_.ShowMessage(tr("Nessun file dell'ultima conversione in \"%1\" può tornare "
                            "al nome precedente.")
                             .arg(Edit6->text()),
                         this);
    return;
  }
  const QString question = back == 1 ? tr("Annullare l'ultima conversione in \"%1\"?\n"
                                          "1 file tornerà al nome precedente.")
                                           .arg(Edit6->text())
                                     : tr("Annullare l'ultima conversione in \"%1\"?\n"
                                          "%2 file torneranno al nome precedente.")
                                           .arg(Edit6->text())
                                           .arg(back);
  if (!dialogs_.ConfirmWarning(question)) return;
  UndoTarget target;
  std::error_code found = find(fs_, target);
  if (!found && target.run.name != preview.run.name) found = JournalError::kDirectoryChanged;
  if (found) {
    dialogs_.ShowMessage(
        tr("Impossibile annullare la conversione: %1.").arg(ReasonText(found, Journal->Folder())),
        this);
    return;
  }
  RunRequest undo{FileListBox1, Journal, RunRequest::TakeBack{&target, DirectoryText()}};
  undo.selecting = !Selection().empty();
  ShowRun(undo);
}

void TForm1::Button2Click() {
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (browsing_) dialogs_.CancelBrowsing();
  QWidget::closeEvent(event);
}

void TForm1::CheckBox11Click() {
  if (CheckBox11->isChecked()) {
    SetRadioGroupsEnabled(true);
  } else {
    CheckBox12->setChecked(false);
    SetRadioGroupsEnabled(false);
  }
}

void TForm1::CheckBox12Click() {
  if (!CheckBox12->isChecked()) return;
  if (dialogs_.ConfirmWarning(
          tr("Con questa opzione perderai i nomi dei file originali, sei sicuro?"))) {
    RadioGroup1->SetItemIndex(0);
    CheckBox11->setChecked(true);
    SetRadioGroupsEnabled(true);
  } else {
    CheckBox12->setChecked(false);
  }
}

void TForm1::RadioGroup1Click() {
  if (CheckBox12->isChecked()) {
    if (RadioGroup1->ItemIndex() == 1)
      dialogs_.ShowMessage(
          tr("Non puoi attivare questa opzione se vuoi rinominare tutti i file allo stesso modo"));
    RadioGroup1->SetItemIndex(0);
  }
  Edit3->setEnabled(RadioGroup1->ItemIndex() == 1);
}

void TForm1::RadioGroup3Click() {
  Edit4->setEnabled(RadioGroup3->ItemIndex() == 2);
}

void TForm1::SetRadioGroupsEnabled(bool enabled) {
  RadioGroup1->setEnabled(enabled);
  RadioGroup2->setEnabled(enabled);
  RadioGroup3->setEnabled(enabled);
}

}  // namespace zav
