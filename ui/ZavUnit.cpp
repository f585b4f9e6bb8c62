// SPDX-License-Identifier: MIT
#include "ZavUnit.h"

#include <QCloseEvent>
#include <QFile>
#include <QShortcut>
#include <algorithm>

#include "pictures/folders.xpm"
#include "reason_text.h"

namespace zav {

namespace {

std::string Bytes(const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Labels size themselves to their caption, growing to the right.
QLabel* Label(QWidget* parent, int left, int top, int width, const QString& caption) {
  auto* label = PlaceWidget<QLabel>(parent, left, top, width, 13, caption);
  label->resize(std::max(width, label->sizeHint().width()), 13);
  return label;
}

QLineEdit* EditField(QWidget* parent, int left, int top, int width, const QString& text = {}) {
  return PlaceWidget<QLineEdit>(parent, left, top, width, 21, text);
}

ZavCheckBox* CheckBox(QWidget* parent, int left, int top, int width, const QString& caption,
                      const QString& hint = {}) {
  auto* box = PlaceWidget<ZavCheckBox>(parent, left, top, width, 17, caption);
  // The window font can be wider than the widths given here allow for: a
  // caption that would be clipped widens its box to the right.
  box->resize(std::max(width, box->sizeHint().width()), 17);
  box->setToolTip(hint);
  return box;
}

}  // namespace

TForm1::TForm1(FileSystem& fs, Dialogs& dialogs, FileSystem& preview_fs)
    : fs_(fs), preview_fs_(preview_fs), dialogs_(dialogs) {
  SetUpFixedFrame(*this, Qt::Window, QStringLiteral("ZAV Files v" ZAV_VERSION), 399, 373, 100, 303);

  Label2 = Label(this, 16, 8, 102, QStringLiteral("Seleziona la Directory"));
  Edit6 = EditField(this, 16, 32, 297);
  SpeedButton1 = PlaceWidget<ZavSpeedButton>(this, 320, 32, 25, 25, QPixmap(folders_xpm));
  CheckBox1 = CheckBox(this, 16, 64, 113, QStringLiteral("Cambia '_' in spazi"),
                       QStringLiteral("cambia il simbolo _ in uno spazio"));
  CheckBox2 = CheckBox(this, 16, 88, 121, QStringLiteral("Converti in minuscole"),
                       QStringLiteral("cambia tutte le lettere in minuscole"));
  CheckBox3 = CheckBox(this, 16, 112, 105, QStringLiteral("Maiuscola iniziale"),
                       QStringLiteral("capolettera maiuscola"));
  CheckBox4 = CheckBox(this, 16, 136, 105, QStringLiteral("Cambia '-' in spazi"),
                       QStringLiteral("cambia il simbolo - in uno spazio"));
  CheckBox5 = CheckBox(this, 16, 160, 73, QStringLiteral("Sostituisci"),
                       QStringLiteral("sostituisce gruppi di lettere"));
  edit1 = EditField(this, 88, 160, 41);
  Label1 = Label(this, 136, 160, 18, QStringLiteral("con"));
  edit2 = EditField(this, 160, 160, 41);
  CheckBox6 = CheckBox(this, 216, 64, 105, QStringLiteral("Converti nd in nD"),
                       QStringLiteral("cambia 2d in 2D, 3d in 3D e 4d in 4D"));
  CheckBox7 = CheckBox(this, 216, 88, 145, QStringLiteral("Maiuscola numeri romani"),
                       QStringLiteral("cambia ii in II, iii in III"));
  CheckBox8 = CheckBox(this, 216, 112, 177, QStringLiteral("Maiuscola l'iniziale di ogni parola"),
                       QStringLiteral("Maiuscola tutte le iniziali delle parole"));
  CheckBox9 = CheckBox(this, 216, 136, 161, QStringLiteral("Maiuscola parole tra parentesi"),
                       QStringLiteral("maiuscola tutte le parole tra parentesi tonde"));
  CheckBox10 = CheckBox(this, 216, 160, 113, QStringLiteral("Elimina doppi spazi"),
                        QStringLiteral("Rimuove uno spazio nel caso ce ne siano due"));
  CheckBox12 = CheckBox(
      this, 16, 184, 105, QStringLiteral("Rinomina tutto in"),
      QStringLiteral("Rinomina tutti i file allo stesso modo, aggiungendo un numero d'ordine"));
  Edit5 = EditField(this, 120, 184, 81, QStringLiteral("Track"));
  CheckBox14 = CheckBox(this, 216, 184, 129, QStringLiteral("Inverti separazione da"));
  Edit7 = EditField(this, 352, 184, 25, QStringLiteral(" - "));
  CheckBox11 =
      CheckBox(this, 16, 224, 57, QStringLiteral("Inserisci"),
               QStringLiteral("Aggiunge una stringa o un numero d'ordine all'inizio o alla "
                              "fine del nome del file, usando il separatore specificato"));
  CheckBox13 = CheckBox(this, 216, 224, 161, QStringLiteral("Considera anche l'estensione"));

  GroupBox1 = PlaceWidget<ZavGroupBox>(this, 8, 240, 369, 97);
  RadioGroup1 = PlaceWidget<ZavRadioGroup>(
      GroupBox1, 16, 16, 137, 73, QStringLiteral(" Stringa da inserire "),
      QStringList{QStringLiteral("Numero d'ordine"), QStringLiteral(" ")});
  Edit3 = EditField(GroupBox1, 40, 61, 105);
  RadioGroup2 =
      PlaceWidget<ZavRadioGroup>(GroupBox1, 168, 16, 73, 73, QStringLiteral(" Posizione "),
                                 QStringList{QStringLiteral("Inizio"), QStringLiteral("Fine")});
  RadioGroup3 = PlaceWidget<ZavRadioGroup>(
      GroupBox1, 256, 16, 105, 73, QStringLiteral("Separatore"),
      QStringList{QStringLiteral("Spazio"), QStringLiteral("Spazio-Spazio"), QString()});
  Edit4 = EditField(GroupBox1, 280, 65, 73);
  SetRadioGroupsEnabled(false);
  Edit3->setEnabled(false);

  Button1 = PlaceWidget<QPushButton>(this, 24, 344, 129, 25, QStringLiteral("&Converti"));
  Button2 = PlaceWidget<QPushButton>(this, 296, 344, 57, 25, QStringLiteral("&Esci"));
  // Enter presses the push button that has the focus; elsewhere it does nothing.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);

  // Names for a screen reader where the caption is missing or is the label
  // beside the control.
  Edit6->setAccessibleName(Label2->text());
  SpeedButton1->setAccessibleName(QStringLiteral("Scegli la directory"));
  edit1->setAccessibleName(CheckBox5->text());
  edit2->setAccessibleName(Label1->text());
  Edit5->setAccessibleName(CheckBox12->text());
  Edit7->setAccessibleName(CheckBox14->text());
  RadioGroup1->Button(1)->setAccessibleName(QStringLiteral("Testo fisso"));
  Edit3->setAccessibleName(QStringLiteral("Testo fisso da inserire"));
  RadioGroup3->Button(2)->setAccessibleName(QStringLiteral("Separatore personalizzato"));
  Edit4->setAccessibleName(QStringLiteral("Testo del separatore personalizzato"));

  // The order Tab moves through the controls; a radio group's items stand
  // where the group does.
  const std::vector<QWidget*> tab_order = {CheckBox1,
                                           CheckBox3,
                                           CheckBox2,
                                           CheckBox4,
                                           CheckBox5,
                                           edit1,
                                           CheckBox6,
                                           Button1,
                                           Button2,
                                           edit2,
                                           CheckBox7,
                                           CheckBox8,
                                           CheckBox9,
                                           CheckBox10,
                                           CheckBox11,
                                           RadioGroup1->Button(0),
                                           RadioGroup1->Button(1),
                                           Edit3,
                                           RadioGroup2->Button(0),
                                           RadioGroup2->Button(1),
                                           RadioGroup3->Button(0),
                                           RadioGroup3->Button(1),
                                           RadioGroup3->Button(2),
                                           Edit4,
                                           CheckBox12,
                                           Edit5,
                                           Edit6,
                                           CheckBox13,
                                           CheckBox14,
                                           Edit7};
  for (std::size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
  CheckBox1->setFocus();

  // Handlers are bound last, so that setting up the initial states runs none.
  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  CheckBox11->OnClick = [this] { CheckBox11Click(); };
  CheckBox12->OnClick = [this] { CheckBox12Click(); };
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  RadioGroup3->OnClick = [this] { RadioGroup3Click(); };
  // A line edit takes Ctrl+Z for its own undo; elsewhere it takes back a run.
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] { UndoLastRun(); });
}

RenameOptions TForm1::Options() const {
  RenameOptions options;
  options.RenameAll = CheckBox12->isChecked();
  options.BaseName = Bytes(Edit5->text());
  options.UnderscoresToSpaces = CheckBox1->isChecked();
  options.HyphensToSpaces = CheckBox4->isChecked();
  options.Substitute = CheckBox5->isChecked();
  options.FindText = Bytes(edit1->text());
  options.ReplaceText = Bytes(edit2->text());
  options.NdToUpper = CheckBox6->isChecked();
  options.RomanToUpper = CheckBox7->isChecked();
  options.WordInitials = CheckBox8->isChecked();
  options.UpperInParentheses = CheckBox9->isChecked();
  options.CollapseSpaces = CheckBox10->isChecked();
  options.Insert = CheckBox11->isChecked();
  options.InsertKind = RenameOptions::Kind(RadioGroup1->ItemIndex());
  options.InsertText = Bytes(Edit3->text());
  options.InsertPosition = RenameOptions::Position(RadioGroup2->ItemIndex());
  options.SeparatorKind = RenameOptions::Separator(RadioGroup3->ItemIndex());
  options.CustomSeparator = Bytes(Edit4->text());
  options.IncludeExtension = CheckBox13->isChecked();
  options.Swap = CheckBox14->isChecked();
  options.SwapSeparator = Bytes(Edit7->text());
  options.LowerCase = CheckBox2->isChecked();
  options.FirstUpper = CheckBox3->isChecked();
  return options;
}

std::string TForm1::DirectoryText() const {
  return Bytes(Edit6->text());
}

// The browser leaves this window enabled: a second click while it is open
// leaves it to the first one.
void TForm1::SpeedButton1Click() {
  if (browsing_) return;
  browsing_ = true;
  Edit6->setText(
      dialogs_.BrowseForFolder(QStringLiteral("Scegli la directory contenente i files")));
  browsing_ = false;
}

void TForm1::Button1Click() {
  if (!fs_.IsDirectory(DirectoryText())) {
    dialogs_.ShowMessage(QStringLiteral("La directory selezionata non esiste. Scegline un'altra"));
    return;
  }
  if (OnConvert) OnConvert(RunRequest{FileListBox1, Options(), DirectoryText(), Journal});
}

void TForm1::UndoLastRun(bool most_recent) {
  if (!Journal || !OnConvert) return;
  const auto find = [&](FileSystem& fs, UndoTarget& target) {
    return most_recent ? FindNewestUndo(fs, *Journal, target)
                       : FindUndo(fs, *Journal, DirectoryText(), target);
  };
  // The question counts what the undo itself would do, over the dry run.
  UndoTarget preview;
  if (const std::error_code error = find(preview_fs_, preview)) {
    QString text;
    if (error == JournalError::kDamaged) {
      text = QStringLiteral(
                 "Il registro dell'ultima conversione in \"%1\" è danneggiato: "
                 "la conversione non può essere annullata.")
                 .arg(Edit6->text());
    } else if (error == JournalError::kNoRun) {
      text = most_recent ? QStringLiteral("Non c'è nessuna conversione da annullare.")
                         : QStringLiteral("Non c'è nessuna conversione da annullare in \"%1\".")
                               .arg(Edit6->text());
    } else {
      text = QStringLiteral("Impossibile annullare la conversione: %1.").arg(ReasonText(error));
    }
    dialogs_.ShowMessage(text, this);
    return;
  }
  if (most_recent)
    Edit6->setText(QFile::decodeName(QByteArray::fromStdString(preview.run.record.directory)));
  ProgressObserver quiet;
  const RunSummary would = Undo(preview, nullptr, quiet);
  if (would.error) {
    dialogs_.ShowMessage(
        QStringLiteral("Impossibile annullare la conversione: %1.").arg(ReasonText(would.error)),
        this);
    return;
  }
  const std::size_t back = would.renamed;
  if (back == 0) {
    dialogs_.ShowMessage(QStringLiteral("Nessun file dell'ultima conversione in \"%1\" può tornare "
                                        "al nome precedente.")
                             .arg(Edit6->text()),
                         this);
    return;
  }
  const QString question = back == 1 ? QStringLiteral(
                                           "Annullare l'ultima conversione in \"%1\"?\n"
                                           "1 file tornerà al nome precedente.")
                                           .arg(Edit6->text())
                                     : QStringLiteral(
                                           "Annullare l'ultima conversione in \"%1\"?\n"
                                           "%2 file torneranno al nome precedente.")
                                           .arg(Edit6->text())
                                           .arg(back);
  if (!dialogs_.ConfirmWarning(question)) return;
  UndoTarget target;
  if (find(fs_, target) || target.run.name != preview.run.name) {
    dialogs_.ShowMessage(QStringLiteral("Impossibile annullare la conversione: %1.")
                             .arg(ReasonText(make_error_code(JournalError::kDirectoryChanged))),
                         this);
    return;
  }
  OnConvert(RunRequest{FileListBox1, Options(), DirectoryText(), Journal, &target});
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
          QStringLiteral("Con questa opzione perderai i nomi dei file originali, sei sicuro?"))) {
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
      dialogs_.ShowMessage(QStringLiteral(
          "Non puoi attivare questa opzione se vuoi rinominare tutti i file allo stesso modo"));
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
