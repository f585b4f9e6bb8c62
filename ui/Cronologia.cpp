// SPDX-License-Identifier: MIT
#include "Cronologia.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDateTime>
#include <utility>
#include <vector>

#include "preview_model.h"
#include "reason_text.h"
#include "widgets.h"

namespace zav {

namespace {

// Names are bytes; shown as the preview shows them.
QString Shown(std::string_view bytes) {
  return ShowName(bytes).text;
}

// A caption of the option table in the window's language (see ZavUnit.cpp).
QString Caption(std::string_view italian) {
  // translate() wants a null-terminated string and a string_view need not end in one, hence the
  // std::string; the temporary lives until the call returns.
  return QCoreApplication::translate("Options", std::string(italian).c_str());
}

// The options a journal records, by the captions of their controls: "Sostituisci:
// "a", con: "b"". A choice's value is its item's caption; a word this version
// has no option for is shown as it was written.
QString OptionsInWords(const std::string& options) {
  // Joins the words with commas. `last_caption` remembers the caption of the option just written,
  // so that a check box and the field that shares its caption come out as one entry.
  QStringList words;
  QString last_caption;
  for (const DescribedOption& word : ReadDescribedOptions(options)) {
    if (!word.option) {
      words << Shown(word.value);
      // A word without an option breaks the pairing: the next option starts its own entry even if
      // its caption equals the one before the unknown word.
      last_caption.clear();
      continue;
    }
    const OptionInfo& option = *word.option;
    const QString caption = Caption(option.caption).trimmed();
    // Stays empty for a flag, which is then written as its caption alone, and for a choice whose
    // spelling matches none of the known ones.
    QString value;
    if (option.type == OptionInfo::Type::kChoice) {
      for (const ChoiceValue& choice : option.choices)
        if (choice.spelling == word.value) value = Caption(choice.caption).trimmed();
    } else if (option.type == OptionInfo::Type::kText || option.type == OptionInfo::Type::kList) {
      // The quotes also keep an empty text visible: it becomes "" and so does not count as an
      // empty value below.
      value = QStringLiteral("\"%1\"").arg(Shown(word.value));
    } else if (option.type != OptionInfo::Type::kFlag) {
      value = Shown(word.value);
    }
    // A field named after the check box before it goes beside that box.
    if (caption == last_caption && !words.isEmpty() && !value.isEmpty()) {
      // With a flag captioned X followed by a text captioned X holding abc, the flag has put X in
      // the list and this makes it X: "abc".
      words.back() += QStringLiteral(": ") + value;
      continue;
    }
    words << (value.isEmpty() ? caption : caption + QStringLiteral(": ") + value);
    last_caption = caption;
  }
  return words.isEmpty() ? Cronologia::tr("nessuna opzione") : words.join(QStringLiteral(", "));
}

QString Counts(const RunRecord& r) {
  // The tests go from the least known to the most: without a record there is nothing to count, and
  // a run that was not closed gives its planned count instead of its results. A closed run with 3
  // renamed, 1 failed and the interrupted mark reads "rinominati: 3, non rinominati: 1,
  // interrotta".
  if (r.unrecorded) return {};
  if (!r.closed) return Cronologia::tr("previsti: %1, interrotta").arg(r.plan.Count());
  QString text = Cronologia::tr("rinominati: %1").arg(r.renamed);
  if (r.failed > 0) text += Cronologia::tr(", non rinominati: %1").arg(r.failed);
  if (r.interrupted) text += Cronologia::tr(", interrotta");
  return text;
}

QString State(const RunRecord& r) {
  // The first reason that holds is the one shown, so the order matters. The unrecorded,
  // nothing-renamed, renumbered and undone cases are the ones MayBeChosen() refuses: keep the two
  // in step, since ShowPreview() quotes this text as the reason a run cannot be undone. Partly
  // undone has a text too, yet stays choosable.
  if (r.unrecorded) return Cronologia::tr("non registrata: non si può annullare");
  if (RenamedNothing(r)) return Cronologia::tr("nulla da annullare");
  if (r.renumbered)
    return Cronologia::tr("il file system ha rinumerato i file: non si può annullare");
  if (r.undone) return Cronologia::tr("annullata");
  if (r.partly_undone)
    return Cronologia::tr("annullata in parte (restituiti: %1, rimasti: %2)")
        .arg(r.given_back)
        .arg(r.left);
  return {};
}

// A journal's number as the history and the command line give it.
QString Number(const std::string& journal) {
  // Left uninitialised on purpose: it is read only when JournalSequence() returns true, otherwise
  // a dash is shown.
  std::uint64_t number;
  return JournalSequence(journal, number) ? QString::number(number) : QStringLiteral("-");
}

// Both roles sit on the number column's cell. The journal's file name is kept whole there because
// the visible number cannot stand for it: names without a sequence number would share the same
// dash.
constexpr int kJournalRole = Qt::UserRole;
constexpr int kChoosableRole = Qt::UserRole + 1;

// Whether a run may be chosen to be taken back: one that renamed something
// and is not undone (partly undone, it may be finished).
bool MayBeChosen(const KeptRun& run) {
  const RunRecord& r = run.record;
  return !run.error && !r.unwritten && !r.unrecorded && !r.renumbered && !r.undone &&
         !RenamedNothing(r);
}

}  // namespace

// What the undo of the chosen run would do, file by file, as it hears it
// over the dry-run file system.
class UndoRows final : public QAbstractTableModel, public ProgressObserver {
 public:
  enum Column { kNow, kBefore, kOutcome, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // Drops the rows; Collect() gathers the next undo's.
  void Clear() {
    // Rows and names go together, since the rows hold offsets into the string of names.
    beginResetModel();
    rows_.clear();
    names_.clear();
    endResetModel();
  }
  // The rows of the undo `run` makes with this model as its observer.
  void Collect(const std::function<void()>& run) {
    // The whole run happens inside one model reset. The observer calls below append rows without
    // announcing them, which is valid only between these two calls; the views read the rows again
    // once the reset ends. `run` must therefore finish its work before it returns.
    beginResetModel();
    rows_.clear();
    names_.clear();
    run();
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // No row has children. The tree view asks this for a row's index too, and a count given there
    // would nest the table inside itself.
    return parent.isValid() ? 0 : int(rows_.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : kColumns;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The tool tip repeats the cell's text, so that a name cut by its column can be read in full.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (index.column()) {
      case kNow:
        return Shown(Name(row.now));
      case kBefore:
        return Shown(Name(row.before));
      default:
        if (row.outcome == Outcome::kBack) return Cronologia::tr("torna al nome precedente");
        if (row.outcome == Outcome::kKept) return Cronologia::tr("ha già il nome precedente");
        return Cronologia::tr("resterebbe così: %1").arg(ReasonText(row.reason));
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == kNow) return Cronologia::tr("Nome attuale");
    if (section == kBefore) return Cronologia::tr("Nome precedente");
    return Cronologia::tr("Esito");
  }

  // ProgressObserver
  void Renamed(std::size_t, std::string_view from, std::string_view old_name) override {
    // For an undo, `from` is the name the file has now and `old_name` the one it would get back.
    // The position is not used: rows stand in the order the calls come.
    Add(from, old_name, Outcome::kBack, {});
  }
  void RenameFailed(std::size_t, std::string_view from, std::string_view old_name,
                    std::error_code reason) override {
    Add(from, old_name, Outcome::kLeft, reason);
  }
  void Kept(std::size_t, std::string_view name) override { Add(name, name, Outcome::kKept, {}); }

 private:
  enum class Outcome : unsigned char { kBack, kLeft, kKept };
  // An offset rather than a string_view, because names_ may move its storage as it grows and would
  // leave earlier views dangling.
  struct Span {
    std::size_t offset, size;
  };
  // The names of every row in one string: a large run's rows cost their
  // names and a few words each.
  struct Row {
    Span now, before;
    Outcome outcome;
    std::error_code reason;
  };

  void Add(std::string_view now, std::string_view before, Outcome outcome, std::error_code reason) {
    // Each offset is taken just before its append. On an empty model, now "b.txt" and before
    // "a.txt" give the spans {0, 5} and {5, 5} over "b.txta.txt".
    const Span a{names_.size(), now.size()};
    names_.append(now);
    const Span b{names_.size(), before.size()};
    names_.append(before);
    rows_.push_back({a, b, outcome, reason});
  }
  std::string_view Name(Span span) const {
    // The view holds until names_ next changes, so callers convert it at once and do not store it.
    return std::string_view(names_).substr(span.offset, span.size);
  }

  std::vector<Row> rows_;
  std::string names_;
};

Cronologia::Cronologia(Dialogs& dialogs, FileSystem& fs, FileSystem& preview_fs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), fs_(fs), preview_fs_(preview_fs) {
  // Positions below are fixed for this 720 by 420 frame: 8 pixels at each side leave 704 for the
  // lists, and the lower list ends at 266 + 114 = 380, 8 above the buttons.
  SetUpFixedFrame(*this, Qt::Dialog, tr("Cronologia"), 720, 420, 120, 120);

  Label1 =
      PlaceWidget<QLabel>(this, 8, 8, 704, 13, tr("Conversioni &registrate, dalla più recente:"));
  ListView1 = PlaceWidget<QTreeWidget>(this, 8, 24, 704, 170);
  ListView1->setColumnCount(kColumns);
  ListView1->setHeaderLabels(
      {tr("N."), tr("Data"), tr("Cartella"), tr("Opzioni"), tr("File"), tr("Stato")});
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setAllColumnsShowFocus(true);
  ListView1->setAccessibleName(tr("Conversioni registrate"));
  for (const auto& [column, width] :
       {std::pair(kNumber, 32), std::pair(kDate, 124), std::pair(kFolder, 140),
        std::pair(kOptions, 140), std::pair(kFiles, 166)})
    ListView1->setColumnWidth(column, width);
  Label1->setBuddy(ListView1);

  Label3 = PlaceWidget<QLabel>(this, 8, 202, 704, 13, tr("Cosa &farebbe l'annullamento:"));
  Label2 = PlaceWidget<QLabel>(this, 8, 218, 704, 44);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Reached with Tab and read out, as the progress window's fields are.
  Label2->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  Label2->setFocusPolicy(Qt::StrongFocus);
  Label2->setAccessibleName(tr("Cosa farebbe l'annullamento"));
  // Owned by the dialog as its parent; setModel() does not take ownership.
  rows_ = new UndoRows(this);
  ListView2 = PlaceWidget<QTreeView>(this, 8, 266, 704, 114);
  ListView2->setModel(rows_);
  ListView2->setRootIsDecorated(false);
  ListView2->setUniformRowHeights(true);
  ListView2->setAllColumnsShowFocus(true);
  ListView2->setAccessibleName(tr("File della conversione scelta"));
  ListView2->setColumnWidth(UndoRows::kNow, 250);
  ListView2->setColumnWidth(UndoRows::kBefore, 250);
  // The caption's shortcut goes to the summary text, not to the list of files under it.
  Label3->setBuddy(Label2);

  Button1 = PlaceWidget<QPushButton>(this, 8, 388, 177, 25, tr("&Annulla la conversione"));
  Button2 = PlaceWidget<QPushButton>(this, 632, 388, 80, 25, tr("&Chiudi"));
  Button1->setEnabled(false);
  // Enter presses the button that has the focus, never the undo from the list.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);

  setTabOrder(ListView1, Label2);
  setTabOrder(Label2, ListView2);
  setTabOrder(ListView2, Button1);
  setTabOrder(Button1, Button2);

  // Each start() begins the wait again, so moving quickly through the list with the arrow keys
  // costs one dry run, for the row where the movement stops.
  pending_.setSingleShot(true);
  pending_.setInterval(kPreviewDelay);
  connect(&pending_, &QTimer::timeout, this, &Cronologia::ShowPreview);
  connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] {
    // Emptied at once rather than when the timer fires: during the wait the button must not offer
    // to undo the new row on the strength of the former row's preview.
    rows_->Clear();
    Button1->setEnabled(false);
    Label2->clear();
    pending_.start();
  });
  connect(Button1, &QPushButton::clicked, this, &Cronologia::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
}

void Cronologia::ShowHistory() {
  // Read again at each opening, as runs may have been recorded since; exec() then returns when the
  // dialog is closed.
  Refresh();
  exec();
}

void Cronologia::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ListView1->setFocus(Qt::ActiveWindowFocusReason);
}

void Cronologia::Refresh() {
  // Comes before the journals are read: clearing the list changes the current item, whose handler
  // empties Label2 and would wipe an error message written earlier.
  ListView1->clear();
  std::vector<KeptRun> runs;
  if (Journal) {
    if (const std::error_code error = LoadJournals(*Journal, runs)) {
      Label2->setText(tr("Impossibile leggere i registri in \"%1\": %2.")
                          .arg(Shown(Journal->Folder()), ReasonText(error, Journal->Folder())));
    }
  }
  for (const KeptRun& run : runs) {
    const RunRecord& r = run.record;
    // Constructed with the list as parent, the item is appended to it and owned by it, so the rows
    // keep the order of `runs`.
    auto* item = new QTreeWidgetItem(ListView1);
    item->setData(kNumber, kJournalRole, QString::fromStdString(run.name));
    item->setText(kNumber, Number(run.name));
    if (run.error || r.unwritten) {
      // Listed by its file, which is all that can be believed of it.
      item->setText(kFolder, Shown(Journal->Folder() + "/" + run.name));
      item->setText(kState, run.error ? tr("registro danneggiato: %1").arg(ReasonText(run.error))
                                      : tr("mai scritta per intero: nulla da annullare"));
    } else {
      // Local time, in the same form Refusal() uses for later runs, so that a run named there can
      // be found in this list.
      item->setText(kDate, QDateTime::fromSecsSinceEpoch(r.time).toString(
                               QStringLiteral("yyyy-MM-dd HH:mm:ss")));
      item->setText(kFolder, Shown(r.directory));
      item->setText(kOptions, OptionsInWords(r.options));
      item->setText(kFiles, Counts(r));
      item->setText(kState, State(r));
    }
    for (int column = 0; column < kColumns; ++column) item->setToolTip(column, item->text(column));
    // Kept in the item because `runs`, which the answer comes from, is gone when this method
    // returns.
    item->setData(kNumber, kChoosableRole, MayBeChosen(run));
    if (!MayBeChosen(run)) {
      // Listed, and reached with the keys, but never chosen.
      item->setFlags(Qt::ItemIsEnabled);
      for (int column = 0; column < kColumns; ++column)
        item->setForeground(column, palette().brush(QPalette::Disabled, QPalette::Text));
    }
  }
  if (ListView1->topLevelItemCount() > 0) {
    // Making the first row current fires the handler set in the constructor, and so its preview
    // follows without a further call. The text is tested below so that a message about unreadable
    // journals is not replaced by "none recorded".
    ListView1->setCurrentItem(ListView1->topLevelItem(0));
  } else if (Label2->text().isEmpty()) {
    Label2->setText(tr("Nessuna conversione è stata registrata."));
  }
}

std::string Cronologia::ChosenJournal() const {
  const QTreeWidgetItem* item = ListView1->currentItem();
  // An empty string means no current row; Button1Click() stops on it.
  return item ? item->data(kNumber, kJournalRole).toString().toStdString() : std::string();
}

bool Cronologia::Choosable(int row) const {
  const QTreeWidgetItem* item = ListView1->topLevelItem(row);
  // A row out of range gives a null item, and so false.
  return item && item->data(kNumber, kChoosableRole).toBool();
}

void Cronologia::ShowPreview() {
  // Called by other means than the timer, this drops the run still waiting, which would repeat the
  // same work.
  pending_.stop();
  // Reset before the early returns, so that whichever is taken leaves a zero count and a disabled
  // button, and Button1Click() does nothing.
  would_give_back_ = 0;
  rows_->Clear();
  Button1->setEnabled(false);
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item || !Journal) return;
  // A row without the selectable flag can still become the current one, so the current item alone
  // does not prove that the run can be undone.
  if (!Choosable(ListView1->indexOfTopLevelItem(item))) {
    Label2->setText(tr("Questa conversione non può essere annullata: %1.").arg(item->text(kState)));
    emit PreviewShown();
    return;
  }
  // The undo itself, over the dry-run file system: it renames nothing.
  UndoTarget target;
  const std::error_code error = FindChosenUndo(preview_fs_, *Journal, ChosenJournal(), {}, target);
  if (error) {
    // The target is handed over even after a failure: Refusal() reads from it the later runs that
    // stand in the way.
    Label2->setText(Refusal(error, target));
    emit PreviewShown();
    return;
  }
  RunSummary would;
  // The observer fills the rows while Undo() runs, and the summary comes back through the captured
  // `would`. Rows heard before an error stay listed under the refusal.
  rows_->Collect([&] { would = Undo(target, nullptr, *rows_); });
  if (would.error) {
    Label2->setText(Refusal(would.error, target));
  } else {
    // Set only when the dry run ends without error; the confirmation question quotes this number.
    would_give_back_ = would.renamed;
    QString text = would.renamed == 1
                       ? tr("1 file tornerebbe al nome precedente.")
                       : tr("%1 file tornerebbero al nome precedente.").arg(would.renamed);
    if (would.failed > 0) text += tr(" File che resterebbero come sono: %1.").arg(would.failed);
    Label2->setText(text);
    // With nothing to give back, as when every file would stay as it is, the button remains
    // disabled.
    Button1->setEnabled(would.renamed > 0);
  }
  emit PreviewShown();
}

QString Cronologia::Refusal(std::error_code error, const UndoTarget& target) const {
  // One kind of error gets a list instead of a sentence: the later runs to undo first, a line
  // each. Both callers have already returned if Journal is null, which the loop relies on when it
  // asks for the folder.
  if (error != JournalError::kLaterRunFirst)
    return tr("Impossibile annullare la conversione: %1.")
        .arg(ReasonText(error, Journal ? Journal->Folder() : std::string()));
  QStringList lines;
  lines << tr("Prima vanno annullate le conversioni successive che ne hanno toccato i file:");
  for (const KeptRun& later : target.later) {
    // A later run numbered 7 starts as "N. 7". Its time follows if it has no error or itself waits
    // for later runs; with another error the reason is given in place of the time.
    QString line = tr("N. %1").arg(Number(later.name));
    if (!later.error || later.error == JournalError::kLaterRunFirst)
      line += tr(" (%1): ha rinominato alcuni degli stessi file o nomi")
                  .arg(QDateTime::fromSecsSinceEpoch(later.record.time)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    else
      line += QStringLiteral(": ") + ReasonText(later.error, Journal->Folder());
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

void Cronologia::Button1Click() {
  // Copied out of the item before anything else: Refresh() deletes the items, so `item` must not
  // be used after it, while this name still serves to find the row again.
  const std::string journal = ChosenJournal();
  const QTreeWidgetItem* item = ListView1->currentItem();
  if (journal.empty() || !item || !Journal || would_give_back_ == 0) return;
  const QString question =
      would_give_back_ == 1
          ? tr("Annullare la conversione %1 in \"%2\"?\n1 file tornerà al nome precedente.")
                .arg(item->text(kNumber), item->text(kFolder))
          : tr("Annullare la conversione %1 in \"%2\"?\n%3 file torneranno al nome precedente.")
                .arg(item->text(kNumber), item->text(kFolder))
                .arg(would_give_back_);
  if (!dialogs_.ConfirmWarning(question)) return;
  // Found again on the real file system: a run may have come since.
  UndoTarget target;
  // On failure the list and its preview stay, with the refusal in place of the summary, and
  // OnTakeBack is not called.
  if (const std::error_code error = FindChosenUndo(fs_, *Journal, journal, {}, target)) {
    Label2->setText(Refusal(error, target));
    return;
  }
  // The undo itself is left to this callback; without one, the list is merely read again.
  if (OnTakeBack) OnTakeBack(target);
  // Not every platform gives the keyboard back when the progress window
  // closes: it is taken back here, on the run now undone.
  activateWindow();
  Refresh();
  // Refresh() has made the first row current; this returns to the run just handled, so that its
  // new state is in view. If its journal is no longer listed, the first row stays current.
  for (int row = 0; row < ListView1->topLevelItemCount(); ++row)
    if (ListView1->topLevelItem(row)->data(kNumber, kJournalRole).toString().toStdString() ==
        journal)
      ListView1->setCurrentItem(ListView1->topLevelItem(row));
  ListView1->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace zav
