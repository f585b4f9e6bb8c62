// SPDX-License-Identifier: MIT
#include "Stato.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <climits>

#include "pictures/tick.xpm"
#include "preview_model.h"
#include "reason_text.h"
#include "screen_reader.h"

namespace zav {

namespace {

// Names are bytes; they become text only to be shown, as the preview shows
// them: a byte that is not UTF-8 as "\xNN", so that no two names look alike.
QString Shown(std::string_view bytes) {
  return ShowName(bytes).text;
}

int BarValue(std::size_t value) {
  return int(std::min<std::size_t>(value, INT_MAX));
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  SetUpFixedFrame(*this, Qt::Dialog, tr("Conversione"), 288, 274, 187, 365);

  // The frames first, so that the text fields lie above them.
  GroupBox4 = PlaceWidget<ZavGroupBox>(this, 8, 8, 273, 41, tr("Directory corrente "));
  GroupBox1 = PlaceWidget<ZavGroupBox>(this, 8, 56, 273, 41, tr("Conversione da "));
  GroupBox2 = PlaceWidget<ZavGroupBox>(this, 8, 104, 273, 41, tr("Conversione a "));
  GroupBox3 = PlaceWidget<ZavGroupBox>(this, 8, 152, 113, 49, tr("Totale conversioni "));
  label4 = PlaceWidget<ZavTextField>(this, 16, 24, 249, 17);
  label1 = PlaceWidget<ZavTextField>(this, 16, 72, 249, 17);
  label2 = PlaceWidget<ZavTextField>(this, 16, 120, 249, 17);
  label3 = PlaceWidget<ZavTextField>(this, 16, 176, 97, 17);
  // A screen reader names each field after the frame drawn around it.
  label4->setAccessibleName(GroupBox4->title().trimmed());
  label1->setAccessibleName(GroupBox1->title().trimmed());
  label2->setAccessibleName(GroupBox2->title().trimmed());
  label3->setAccessibleName(GroupBox3->title().trimmed());
  ProgressBar1 = PlaceWidget<ZavProgressBar>(this, 8, 216, 241, 17);
  ProgressBar1->setAccessibleName(tr("Avanzamento"));
  Label6 = PlaceWidget<ZavAutoLabel>(this, 256, 216, 14, 13, QStringLiteral("0%"));
  Label6->FitText();
  BitBtn1 = PlaceWidget<ZavBitBtn>(this, 112, 240, 65, 25, tr("Esci"), QPixmap(tick_xpm));

  setTabOrder(BitBtn1, label1);
  setTabOrder(label1, label2);
  setTabOrder(label2, label3);
  setTabOrder(label3, label4);

  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

int TForm2::Run(FileSystem& fs, Dialogs& dialogs, const RunRequest& request) {
  fs_ = &fs;
  dialogs_ = &dialogs;
  request_ = &request;
  const int result = exec();
  fs_ = nullptr;
  dialogs_ = nullptr;
  request_ = nullptr;
  return result;
}

// A shown window is not yet on screen, and a repaint before the window system
// has exposed it paints nothing. Since the run handles no events, it waits for
// the first expose of the showing; until it starts, nothing may close the
// window.
void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous() || run_started_) return;
  run_started_ = true;
  run_pending_ = true;
  BitBtn1->setEnabled(false);
  windowHandle()->removeEventFilter(this);
  windowHandle()->installEventFilter(this);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (run_pending_ && event->type() == QEvent::Expose && watched == windowHandle() &&
      windowHandle()->isExposed()) {
    // Started once this expose has painted the whole window.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!run_pending_) return;
          run_pending_ = false;
          FormShow();
        },
        Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void TForm2::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  // A window hidden before its run started (only code can do that) runs nothing.
  run_started_ = false;
  run_pending_ = false;
}

void TForm2::closeEvent(QCloseEvent* event) {
  if (run_pending_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// The window has no cancel button: Escape does nothing.
void TForm2::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm2::FormShow() {
  files_ = 0;
  started_ = 0;
  failed_ = 0;
  failures_.clear();
  unrecorded_.clear();
  refused_file_.clear();
  folder_.clear();
  where_.clear();
  moved_.clear();
  pending_ = {};
  last_repaint_ = std::chrono::steady_clock::now();

  if (!request_) return;
  const std::string& directory = request_->DirectoryText();
  std::error_code error;
  reader_.emplace();
  if (const RunRequest::TakeBack* undo = request_->Undo()) {
    // Shown as a run: the files taken back are the files renamed.
    error = Undo(*undo->target, request_->journal, *this).error;
  } else {
    const auto& rename = std::get<RunRequest::Rename>(request_->what);
    const TypedNames typed = TypedList(rename.typed);
    if (!rename.files.empty()) {
      const RunSummary summary =
          ConvertSelection(*fs_, rename.files, rename.options, *this, request_->journal);
      error = summary.error;
      refused_file_ = summary.file;
    } else {
      error = ConvertDirectory(*fs_, request_->listing, rename.options, directory, *this,
                               request_->journal, nullptr, rename.typed.empty() ? nullptr : &typed)
                  .error;
    }
  }
  // Answered with the window as the run left it; what else a screen reader
  // asked is handled with the keys and clicks that came meanwhile.
  reader_.reset();
  // No re-read here: every run reads the directory afresh as it starts, and
  // so meets the new names and whatever other programs changed meanwhile.
  BitBtn1->setFocus();

  if (error && request_->Undo()) {
    // The run was found and its directory opened: what stopped the undo is
    // the run itself (still renaming, taken back meanwhile, moved elsewhere).
    dialogs_->ShowMessage(tr("Impossibile annullare la conversione in \"%1\": %2.\n"
                             "Nessun file è stato rinominato.")
                              .arg(Shown(directory), ReasonText(error, JournalFolder())),
                          this);
  } else if (error == NameListError::kMistakes) {
    // The preview marked them; a file gone meanwhile is found here.
    dialogs_->ShowMessage(tr("Alcuni nomi scritti a mano sono da correggere: sono segnati "
                             "nell'anteprima.\nNessun file è stato rinominato."),
                          this);
  } else if (error && !refused_file_.empty()) {
    // A file of the selection that cannot be renamed, found before any rename.
    dialogs_->ShowMessage(tr("Impossibile rinominare \"%1\": %2.\n"
                             "Nessun file è stato rinominato.")
                              .arg(Shown(refused_file_), ReasonText(error)),
                          this);
  } else if (error) {
    dialogs_->ShowMessage(tr("Impossibile aprire la directory \"%1\": %2.\n"
                             "Nessun file è stato rinominato.")
                              .arg(Shown(directory), ReasonText(error)),
                          this);
  } else if (failed_ > 0) {
    ReportFailures();
  } else if (unrecorded_) {
    dialogs_->ShowMessage(UnrecordedText(), this);
  }
  emit RunEnded();
}

void TForm2::ReportFailures() {
  QString text;
  if (request_ && request_->Undo())
    text = failed_ == 1 ? tr("1 file non è tornato al nome precedente:\n\n")
                        : tr("%1 file non sono tornati al nome precedente:\n\n").arg(failed_);
  else
    text = failed_ == 1 ? tr("1 file non è stato rinominato:\n\n")
                        : tr("%1 file non sono stati rinominati:\n\n").arg(failed_);
  text += failures_.mid(0, kFailuresListed).join(QLatin1Char('\n'));
  const bool more = failed_ > std::size_t(kFailuresListed);
  if (more) text += tr("\n… e altri %1.").arg(failed_ - std::size_t(kFailuresListed));
  if (unrecorded_) text += QStringLiteral("\n\n") + UnrecordedText();
  // The rest can be seen, and copied, in the list under the message.
  if (more)
    dialogs_->ShowMessageWithList(text, failures_, this);
  else
    dialogs_->ShowMessage(text, this);
}

void TForm2::RunStarted(std::string_view directory) {
  BitBtn1->setEnabled(false);
  where_.assign(directory);
  label4->setText(Shown(directory));
}

// The files from here on lie in `directory`: the field names it, and a
// failure names each file with it.
void TForm2::FolderStarted(std::string_view directory) {
  folder_.assign(directory);
  where_.assign(directory);
  label4->setText(Shown(directory));
}

// With no files the bar cannot take the range 0 to -1: it keeps its range.
void TForm2::Listed(std::size_t count) {
  files_ = count;
  if (count == 0) return;
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(BarValue(count - 1));
}

// The per-file values are kept here and written into the controls when the
// window is next repainted: laying out a field's text costs more than renaming
// the file, and nobody can see or read a field between two repaints.
// The files come in the run's order, which is not always their places' (a
// file whose new name another file still holds waits for it): the bar and
// the counter count them.
void TForm2::FileStarted(std::size_t /*index*/) {
  const std::size_t index = started_++;
  pending_.position = index;
  pending_.position_changed = true;
  // The percentage of the file about to be processed; a single file is the last one.
  pending_.percent = files_ == 1 ? 100 : index * 100 / (files_ - 1);
  pending_.percent_changed = true;
}

void TForm2::Renamed(std::size_t /*index*/, std::string_view old_name, std::string_view new_name) {
  pending_.old_name.assign(old_name);
  pending_.new_name.assign(new_name);
  // Kept for a selection of files to follow them (a run over a million
  // files in a folder keeps no selection of them, and no paths).
  if (request_ && request_->Selecting())
    moved_[where_ + std::string(old_name)] = where_ + std::string(new_name);
  pending_.renamed_changed = true;
}

void TForm2::LeftUnder(std::size_t /*index*/, std::string_view /*old_name*/,
                       std::string_view left_as) {
  left_under_.assign(left_as);
}

// An undo leaves a file that has its old name already (the run never renamed
// it, or it is back): it is listed after the undo, as a failure is.
void TForm2::Kept(std::size_t /*index*/, std::string_view name) {
  if (!request_ || !request_->Undo()) return;
  ++failed_;
  failures_ << tr("%1: ha già il nome precedente").arg(Shown(folder_ + std::string(name)));
}

void TForm2::RenameFailed(std::size_t /*index*/, std::string_view old_name,
                          std::string_view new_name, std::error_code reason) {
  ++failed_;
  QString line =
      QStringLiteral("%1 → %2: %3")
          .arg(Shown(folder_ + std::string(old_name)), Shown(new_name), ReasonText(reason));
  // The file could not be put back under its old name: say where it is.
  if (!left_under_.empty()) line += tr(" (il file ora si chiama \"%1\")").arg(Shown(left_under_));
  failures_ << line;
  left_under_.clear();
}

void TForm2::FileDone(std::size_t /*index*/, std::size_t renamed) {
  pending_.renamed = renamed;
  pending_.processed = started_;
  pending_.counter_changed = true;
  // A screen reader asking is answered now, with this file's values.
  const bool asked = reader_ && reader_->QuestionsWaiting();
  Repaint(asked);
  if (asked) reader_->Answer();
}

QString TForm2::UnrecordedText() const {
  // An undo that cannot be marked is taken again by the next undo, which finds its files back.
  if (request_ && request_->Undo())
    return tr("La conversione è stata annullata, ma non è stato possibile segnarlo nel "
              "registro (%1).")
        .arg(ReasonText(unrecorded_, JournalFolder()));
  if (unrecorded_ == JournalError::kRenumbered)
    return tr("Questa conversione non potrà essere annullata: %1.").arg(ReasonText(unrecorded_));
  return tr("Questa conversione non potrà essere annullata: impossibile scriverne il "
            "registro (%1).")
      .arg(ReasonText(unrecorded_, JournalFolder()));
}

std::string TForm2::JournalFolder() const {
  return request_ && request_->journal ? request_->journal->Folder() : std::string();
}

void TForm2::RunFinished(const RunSummary& summary) {
  unrecorded_ = summary.unrecorded;
  BitBtn1->setEnabled(true);
  pending_.position = 0;
  pending_.position_changed = true;
  repaint(ShowPending());
}

// A synchronous repaint costs far more than the rest of a file's work, and a
// display shows one frame per 16 ms at most: repaint once a frame has passed,
// and after the last file, or `at_once`. Only the controls whose value
// changed are painted.
void TForm2::Repaint(bool at_once) {
  const auto now = std::chrono::steady_clock::now();
  if (!at_once && pending_.processed < files_ && now - last_repaint_ < kFrameTime) return;
  repaint(ShowPending());
  last_repaint_ = now;
}

QRegion TForm2::ShowPending() {
  QRegion changed;
  if (pending_.position_changed) {
    ProgressBar1->setValue(BarValue(pending_.position));
    changed += ProgressBar1->geometry();
  }
  if (pending_.percent_changed) {
    Label6->SetCaption(QString::number(pending_.percent) + QLatin1Char('%'));
    // The bar's value is the file's place; a reader hears the percentage too.
    ProgressBar1->setAccessibleDescription(Label6->text());
    changed += Label6->geometry();
  }
  if (pending_.renamed_changed) {
    label1->setText(Shown(pending_.old_name));
    label2->setText(Shown(pending_.new_name));
    changed += label1->geometry();
    changed += label2->geometry();
  }
  if (pending_.counter_changed) {
    label3->setText(QStringLiteral("%1/%2").arg(pending_.renamed).arg(pending_.processed));
    changed += label3->geometry();
  }
  pending_.position_changed = pending_.percent_changed = false;
  pending_.renamed_changed = pending_.counter_changed = false;
  return changed;
}

}  // namespace zav
