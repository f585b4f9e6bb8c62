// SPDX-License-Identifier: MIT
#include "Anteprima.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QPainter>
#include <QPoint>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "field_text.h"
#include "reason_text.h"
#include "widgets.h"

namespace zav {

namespace {

// The room a cell's text leaves at each side, as the item view's style does.
constexpr int kCellPadding = 4;

// Lays out a name in lines of `width`, breaking anywhere (names have few
// spaces, and a line filled shows the most of a name), in at most Anteprima::kNameLines lines;
// returns their height.
qreal LayOutName(QTextLayout& layout, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0;
  for (int i = 0; i < Anteprima::kNameLines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The last line takes the rest, cut by the cell.
    line.setLineWidth(i + 1 < Anteprima::kNameLines ? width : 1e6);
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// Holds the options under the rows. A window narrower than they need (beside
// the main window on a small screen) scrolls them sideways: every control keeps
// its width, no caption is cut and none lies over another. They take the
// height they need, with the scroll bar's when it shows, up to half the
// window's: past that they scroll up and down too, and the rows keep the rest.
class OptionsScroller final : public QScrollArea {
 public:
  explicit OptionsScroller(QWidget* options, QWidget* parent) : QScrollArea(parent) {
    setWidget(options);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (parent) parent->installEventFilter(this);
  }

  QSize sizeHint() const override { return Needed(); }
  QSize minimumSizeHint() const override { return {0, Needed().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    // The scroll bar comes and goes with the width.
    updateGeometry();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The options grew or shrank (a preset's message, a pattern's mistake).
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    // The window's height bounds theirs.
    if (watched == parentWidget() && event->type() == QEvent::Resize) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  QSize Needed() const {
    const QSize wanted = widget()->sizeHint();
    const bool scrolls = widget()->minimumSizeHint().width() > width();
    const int height = wanted.height() + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0);
    return {wanted.width(),
            parentWidget() ? std::min(height, parentWidget()->height() / 2) : height};
  }
};

// Runs `then` once, after `window` has been exposed and has drawn itself, or
// after `limit` at the latest.
class AfterExposed final : public QObject {
 public:
  AfterExposed(QWindow* window, std::chrono::milliseconds limit, std::function<void()> then)
      : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
    QTimer::singleShot(limit, this, &AfterExposed::Run);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
      QMetaObject::invokeMethod(this, &AfterExposed::Run, Qt::QueuedConnection);
    return false;
  }

 private:
  void Run() {
    if (!then_) return;
    std::exchange(then_, {})();
    deleteLater();
  }

  std::function<void()> then_;
};

}  // namespace

// Draws a name, in as many lines as the row holds, with its changed
// characters marked: added ones in the new name, removed ones in the old name.
class ChangeDelegate final : public QStyledItemDelegate {
 public:
  explicit ChangeDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view) {}

  // Told when a cell's editor opens (true) and goes (false).
  std::function<void(bool)> editing;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) {
      editor->setAccessibleName(Anteprima::tr("Nuovo nome"));
      if (editing) editing(true);
    }
    return editor;
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    QStyledItemDelegate::destroyEditor(editor, index);
    if (editing) editing(false);
  }

  // The room the name of `index` is drawn in.
  QRect NameRoom(const QModelIndex& index) const {
    return Room(view_->visualRect(index), view_->style(), view_);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool name =
        index.column() == PreviewModel::kOldName || index.column() == PreviewModel::kNewName;
    if (!name) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QVariant marks = index.data(PreviewModel::kHighlightRole);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QWidget* widget = item.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const bool added = index.column() == PreviewModel::kNewName;
    QTextCharFormat mark;
    mark.setBackground(added ? QColor(0xff, 0xe0, 0x80) : QColor(0xf4, 0xc0, 0xc0));
    mark.setForeground(Qt::black);
    if (!added) mark.setFontStrikeOut(true);
    QList<QTextLayout::FormatRange> formats;
    if (marks.isValid())
      for (const QPoint& range : marks.value<QList<QPoint>>())
        formats.push_back({range.x(), range.y(), mark});

    const QRect room = Room(item.rect, style, widget);
    QTextLayout layout(text, item.font);
    layout.setFormats(formats);
    const qreal height = LayOutName(layout, room.width());
    painter->save();
    painter->setClipRect(room);
    painter->setPen(item.palette.color(
        item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal top = room.top() + std::max<qreal>(0, (room.height() - height) / 2);
    layout.draw(painter, QPointF(room.left(), top));
    painter->restore();
  }

 private:
  // The cell less the margins the style leaves around an item's text.
  static QRect Room(const QRect& cell, const QStyle* style, const QWidget* widget) {
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1 + 2;
    return cell.adjusted(margin, 0, -margin, 0);
  }

  QTableView* view_;
};

QRect FrameBeside(const QRect& main_frame, const QRect& available, const QSize& wanted, int gap) {
  const int right_start = main_frame.x() + main_frame.width() + gap;
  const int right_room = available.x() + available.width() - right_start;
  const int left_room = main_frame.x() - gap - available.x();
  const bool right = right_room >= wanted.width() || right_room >= left_room;
  const int width = std::max(1, std::min(wanted.width(), right ? right_room : left_room));
  const int left = right ? right_start : main_frame.x() - gap - width;
  const int height = std::min(wanted.height(), available.height());
  const int top =
      std::clamp(main_frame.y(), available.y(), available.y() + available.height() - height);
  return {left, top, width, height};
}

Anteprima::Anteprima(TForm1& form1, TForm2& form2, FileSystem* fs)
    : QWidget(nullptr, Qt::Window), form1_(form1) {
  // A window of its own, not one transient for the main window: a compositor
  // hands the keyboard meant for a window to the last window transient for
  // it (weston does), so the main window would never get the keyboard while
  // the preview is open. It shows beside the main window without taking the
  // keyboard, and does not keep the program going once the main window closes.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  ReportAsFrame(*this);
  setWindowTitle(
      tr("Anteprima \u2014 %1").arg(QKeySequence(kShortcut).toString(QKeySequence::NativeText)));
  setFont(WindowFont());
  setMinimumSize(120, 120);
  MakeControls(fs);
  LayOut();
  ConnectModel(form2);
  ConnectRows();
  ConnectDirectory();
  MakeShortcuts();
  ShowCounts();
}

void Anteprima::MakeControls(FileSystem* fs) {
  Model = fs ? new PreviewModel(*fs, this) : new PreviewModel(this);
  Counts = new QLabel(this);
  Counts->setWordWrap(true);
  Counts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FilterLabel = new QLabel(tr("&Mostra:"), this);
  FilterBox = new QComboBox(this);
  FilterBox->addItems(
      {tr("Tutti"), tr("Solo modificati"), tr("Solo rifiutati"), tr("Solo esclusi dai filtri")});
  FilterLabel->setBuddy(FilterBox);
  FilterBox->setAccessibleName(tr("Mostra"));
  MakeRows();
  RestoreButton = new QPushButton(tr("&Ripristina"), this);
  RestoreButton->setAccessibleName(tr("Ripristina il nome dato dalle opzioni"));
  RestoreButton->setToolTip(
      tr("Le righe scelte riprendono il nome dato dalle opzioni, al posto di quello scritto"));
  RestoreButton->setEnabled(false);
  RestoreButton->setAutoDefault(false);
}

void Anteprima::MakeRows() {
  Rows = new QTableView(this);
  Rows->setModel(Model);
  names_ = new ChangeDelegate(Rows);
  Rows->setItemDelegate(names_);
  Rows->setAccessibleName(tr("File della directory"));
  Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows take a column of names pasted over them.
  Rows->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A new name is typed after a double click, F2, or a key typed on its row.
  Rows->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  Rows->setWordWrap(false);
  // Tab leaves the table for the window's other controls.
  Rows->setTabKeyNavigation(false);
  Rows->verticalHeader()->hide();
  // Fixed row heights: the view never asks every row for its size.
  Rows->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows of two lines, so that a long name is shown whole in a narrow column.
  Rows->verticalHeader()->setDefaultSectionSize(
      int(std::ceil(kNameLines * QFontMetricsF(Rows->font()).height())) + 4);
  // The names share the width; the number and the state take what their
  // texts need (FitColumns).
  QHeaderView* header = Rows->horizontalHeader();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionResizeMode(PreviewModel::kOldName, QHeaderView::Stretch);
  header->setSectionResizeMode(PreviewModel::kNewName, QHeaderView::Stretch);
}

void Anteprima::LayOut() {
  // The counts on a line of their own, which a narrow window wraps.
  auto* filter = new QHBoxLayout;
  filter->addWidget(FilterLabel);
  filter->addWidget(FilterBox);
  filter->addStretch(1);
  filter->addWidget(RestoreButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(Counts);
  layout->addLayout(filter);
  layout->addWidget(Rows, 1);
  Panel = new OptionsPanel(form1_, nullptr);
  options_ = new OptionsScroller(Panel, this);
  layout->addWidget(options_);
  FromTags = Panel->FromTags;
  // Beside the main window on a small screen there may be less room than
  // the controls ask for: they are then cut, never the window pushed over.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  setTabOrder(FilterBox, Rows);
  setTabOrder(Rows, RestoreButton);
  resize(kWantedWidth, kWantedHeight);
  FitColumns();
}

void Anteprima::ConnectModel(TForm2& form2) {
  pending_.setSingleShot(true);
  pending_.setInterval(0);
  connect(&pending_, &QTimer::timeout, this, &Anteprima::Recompute);
  connect(&form1_, &TForm1::OptionsChanged, this, &Anteprima::Schedule);
  // After a run or an undo nothing learnt of the directory before holds,
  // whether or not its watch told of each change.
  connect(&form2, &TForm2::RunEnded, this, [this, &form2] {
    changed_ = true;
    form1_.FollowSelection(form2.Moved());
    // The files the names were typed for may have other names now.
    form1_.DropTypedNames();
    Schedule();
  });
  connect(Model, &PreviewModel::Updated, this, [this] {
    TakeTypedResult();
    ShowCounts();
    FitColumns();
    SelectionChanged();
    emit Updated();
  });
  // The typed names live in the main window, beside the options.
  connect(Model, &PreviewModel::NameTyped, this,
          [this](const std::string& old_name, const std::string& new_name) {
            form1_.TypeName(old_name, new_name);
          });
  names_->editing = [this](bool open) { Model->Hold(open); };
}

void Anteprima::ConnectRows() {
  // The keyboard stays on the new names, the one column that takes typing.
  connect(Rows->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid() && current.column() != PreviewModel::kNewName)
              Rows->selectionModel()->setCurrentIndex(
                  Model->index(current.row(), PreviewModel::kNewName),
                  QItemSelectionModel::NoUpdate);
          });
  connect(Rows->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &Anteprima::SelectionChanged);
  // New rows keep the files selected, and the current one, whatever moved.
  connect(Model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    kept_selection_.clear();
    kept_current_.reset();
    const QModelIndexList selected = Rows->selectionModel()->selectedRows();
    if (selected.size() <= kKeptSelection)
      for (const QModelIndex& index : selected)
        kept_selection_.push_back(Model->Shown(index.row()).old_name);
    if (const QModelIndex current = Rows->currentIndex(); current.isValid())
      kept_current_ = Model->Shown(current.row()).old_name;
  });
  connect(Model, &QAbstractItemModel::modelReset, this, [this] {
    QItemSelection selection;
    for (const std::string& name : std::exchange(kept_selection_, {}))
      if (const int row = Model->RowNamed(name); row >= 0)
        selection.select(Model->index(row, 0), Model->index(row, PreviewModel::kColumns - 1));
    if (const auto current = std::exchange(kept_current_, std::nullopt))
      if (const int row = Model->RowNamed(*current); row >= 0)
        Rows->selectionModel()->setCurrentIndex(Model->index(row, PreviewModel::kNewName),
                                                QItemSelectionModel::NoUpdate);
    if (!selection.isEmpty())
      Rows->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  });
  connect(RestoreButton, &QPushButton::clicked, this, &Anteprima::RestoreSelected);
  Rows->installEventFilter(this);
  connect(Model, &QAbstractItemModel::modelReset, this, &Anteprima::FitColumns);
}

void Anteprima::ConnectDirectory() {
  // A run renaming many files changes the directory all along: it is listed
  // again once the changes pause.
  settle_.setSingleShot(true);
  settle_.setInterval(150);
  connect(&watch_, &DirectoryWatch::Changed, &settle_, qOverload<>(&QTimer::start));
  connect(&settle_, &QTimer::timeout, this, [this] {
    changed_ = true;
    Schedule();
  });
  connect(FilterBox, &QComboBox::currentIndexChanged, this, [this](int filter) {
    Model->SetFilter(PreviewModel::Filter(filter));
    FitColumns();
  });
}

void Anteprima::MakeShortcuts() {
  auto* show_again = new QShortcut(QKeySequence(kShortcut), &form1_);
  connect(show_again, &QShortcut::activated, this, [this] {
    // Where a client cannot give itself the keyboard, a window shown anew
    // takes it.
    if (CompositorPlacesWindows()) hide();
    show();
    raise();
    activateWindow();
  });
  auto* back = new QShortcut(QKeySequence(kShortcut), this);
  connect(back, &QShortcut::activated, this, &Anteprima::BackToMainWindow);
}

void Anteprima::BackToMainWindow() {
  if (CompositorPlacesWindows()) {
    // There a client cannot give itself the keyboard (weston has no
    // activation protocol): the preview steps aside, and the compositor
    // gives it to the window under it. F5 there brings the preview back.
    hide();
    return;
  }
  form1_.raise();
  form1_.activateWindow();
}

void ShowWithPreview(QWidget& main_window, Anteprima& preview) {
  if (!CompositorPlacesWindows()) {
    main_window.show();
    preview.show();  // beside it, without taking the keyboard
    return;
  }
  // A compositor gives the keyboard to the window it maps last: the preview
  // goes first, and the main window once the preview is on the screen (or
  // after 2 s, should the compositor never show it).
  preview.show();
  QWindow* window = preview.windowHandle();
  if (!window || window->isExposed()) {
    main_window.show();
    return;
  }
  new AfterExposed(window, std::chrono::seconds(2), [&main_window] { main_window.show(); });
}

void Anteprima::Schedule() {
  stale_ = true;
  if (isVisible()) pending_.start();
}

void Anteprima::Recompute() {
  pending_.stop();
  stale_ = false;
  const std::string directory = form1_.DirectoryText();
  if (directory != watch_.Watched()) changed_ = true;
  const RenameOptions options = form1_.Options();
  Model->Request(options, directory, std::exchange(changed_, false),
                 watch_.WatchLater(directory, ReadsFiles(options)), form1_.TypedByHand(),
                 form1_.Selection());
}

void Anteprima::TakeTypedResult() {
  // Rows of other typed names, or of none, are left for the rows to come.
  if (Model->Typed() != form1_.TypedByHand()) return;
  if (!Model->Summary().error) {
    // A file another program removed or renamed has nothing to take its name.
    std::vector<std::string> gone;
    for (const auto& [old_name, new_name] : Model->Typed())
      if (!Model->Lists(old_name)) gone.push_back(old_name);
    form1_.RestoreNames(gone);
  }
  form1_.SetTypedMistakes(Model->Mistakes());
}

std::vector<int> Anteprima::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : Rows->selectionModel()->selectedRows())
    if (Model->flags(Model->index(index.row(), PreviewModel::kNewName)) & Qt::ItemIsEditable)
      rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void Anteprima::SelectionChanged() {
  bool typed = false;
  for (const int row : SelectedRows()) typed = typed || Model->Shown(row).typed;
  RestoreButton->setEnabled(typed);
}

void Anteprima::RestoreSelected() {
  std::vector<std::string> restored;
  for (const int row : SelectedRows())
    if (const PreviewRow shown = Model->Shown(row); shown.typed) restored.push_back(shown.old_name);
  form1_.RestoreNames(restored);
}

void Anteprima::CopyRows() {
  std::vector<int> rows;
  for (const QModelIndex& index : Rows->selectionModel()->selectedRows())
    rows.push_back(index.row());
  if (rows.empty() && Rows->currentIndex().isValid()) rows.push_back(Rows->currentIndex().row());
  std::sort(rows.begin(), rows.end());
  QString text;
  for (const int row : rows) {
    const PreviewRow shown = Model->Shown(row);
    text += FieldText(shown.old_name) + QLatin1Char('\t') + FieldText(shown.new_name) +
            QLatin1Char('\n');
  }
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void Anteprima::PasteNames() {
  // The lines read as a list of names is read, CR LF and a last line
  // without its end included.
  const TypedNames pasted = ReadNameList(FieldBytes(QGuiApplication::clipboard()->text()));
  if (pasted.Entries() == 0) return;
  Dialogs& dialogs = form1_.Questions();
  TypedNameMap names;
  if (pasted.by_old_name) {
    // Old and new names, as copied: each onto the row of its old name.
    QStringList wrong;
    std::size_t unsplit = 0;
    for (std::size_t k = 0; k < pasted.Entries(); ++k) {
      const bool split = unsplit >= pasted.unsplit.size() || pasted.unsplit[unsplit] != k;
      if (!split) ++unsplit;
      if (split && Model->Lists(pasted.old_names[k]))
        names[pasted.old_names[k]] = pasted.names[k];
      else
        wrong.push_back(FieldText(pasted.old_names[k]));
    }
    if (!wrong.isEmpty()) {
      dialogs.ShowMessageWithList(
          tr("Nessun nome è stato incollato: queste righe non sono il nome di un file della "
             "directory, un TAB e il nuovo nome."),
          wrong, this);
      return;
    }
  } else {
    std::vector<int> rows = SelectedRows();
    // From the one row selected on, as many rows as there are names.
    if (rows.size() == 1)
      for (int row = rows.front() + 1; row < Model->rowCount() && rows.size() < pasted.Entries();
           ++row)
        if (Model->flags(Model->index(row, PreviewModel::kNewName)) & Qt::ItemIsEditable)
          rows.push_back(row);
    if (rows.size() != pasted.Entries()) {
      dialogs.ShowMessage(
          tr("Nessun nome è stato incollato: i nomi sono %1 e le righe %2. Scegli tante righe "
             "quanti sono i nomi, o la riga da cui cominciare.")
              .arg(pasted.Entries())
              .arg(rows.size()),
          this);
      return;
    }
    for (std::size_t k = 0; k < rows.size(); ++k)
      names[Model->Shown(rows[k]).old_name] = pasted.names[k];
  }
  for (const auto& [old_name, new_name] : names) Model->ShowTyped(old_name, new_name);
  form1_.TypeNames(names);
}

void Anteprima::FitColumns() {
  const QFontMetrics metrics(Rows->font());
  const auto text_width = [&](int row, int column) {
    return metrics.horizontalAdvance(
        Model->data(Model->index(row, column), Qt::DisplayRole).toString());
  };
  const auto heading = [&](int column) {
    return Rows->horizontalHeader()->fontMetrics().horizontalAdvance(
               Model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
           2 * kCellPadding;
  };
  // The running numbers grow along the rows: the last is the widest.
  int number = heading(PreviewModel::kNumber);
  const int rows = Model->rowCount();
  if (rows > 0) number = std::max(number, text_width(rows - 1, PreviewModel::kNumber));
  // The states of the rows on the screen, at most a third of the width: a
  // long reason is read whole in the row's tooltip.
  int state = std::max(heading(PreviewModel::kState),
                       metrics.horizontalAdvance(PreviewModel::tr("da rinominare")));
  const int first = std::max(0, Rows->rowAt(0));
  const int last =
      std::min(rows, first +
                         Rows->viewport()->height() /
                             std::max(1, Rows->verticalHeader()->defaultSectionSize()) +
                         1);
  for (int row = first; row < last; ++row)
    state = std::max(state, text_width(row, PreviewModel::kState));
  state = std::min(state + 2 * kCellPadding,
                   std::max(heading(PreviewModel::kState), Rows->viewport()->width() / 3));
  Rows->setColumnWidth(PreviewModel::kNumber, number + 2 * kCellPadding);
  Rows->setColumnWidth(PreviewModel::kState, state);
}

bool Anteprima::NameShownWhole(int row, int column) const {
  const QString text = Model->data(Model->index(row, column), Qt::DisplayRole).toString();
  const QRect room = names_->NameRoom(Model->index(row, column));
  QTextLayout layout(text, Rows->font());
  const qreal height = LayOutName(layout, room.width());
  if (height > room.height()) return false;
  for (int i = 0; i < layout.lineCount(); ++i)
    if (layout.lineAt(i).naturalTextWidth() > room.width()) return false;
  const QTextLine last = layout.lineAt(layout.lineCount() - 1);
  return last.isValid() && last.textStart() + last.textLength() == text.size();
}

bool Anteprima::focusNextPrevChild(bool next) {
  const bool moved = QWidget::focusNextPrevChild(next);
  // The options scroll to the focus themselves only when it moves among them.
  if (QWidget* focused = focusWidget(); focused && Panel->isAncestorOf(focused))
    options_->ensureWidgetVisible(focused);
  return moved;
}

void Anteprima::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitColumns();
}

void Anteprima::ShowCounts() {
  if (stale_ && Model->RowTotal() == 0) {
    Counts->clear();
    return;
  }
  const RunSummary& summary = Model->Summary();
  if (form1_.DirectoryText().empty()) {
    Counts->setText(tr("Nessuna directory scelta"));
  } else if (summary.error && !summary.file.empty()) {
    // A file of the selection that the run would refuse, before any rename.
    Counts->setText(tr("Impossibile rinominare \"%1\": %2")
                        .arg(ShowName(summary.file).text, ReasonText(summary.error)));
  } else if (summary.error == std::errc::no_such_file_or_directory) {
    Counts->setText(tr("La directory selezionata non esiste"));
  } else if (summary.error) {
    Counts->setText(tr("La directory non si può leggere: %1").arg(ReasonText(summary.error)));
  } else {
    QString counts = tr("%1 da rinominare, %2 invariati, %3 rifiutati")
                         .arg(Model->Count(PreviewRow::State::kRenamed))
                         .arg(Model->Count(PreviewRow::State::kUnchanged))
                         .arg(Model->Count(PreviewRow::State::kRefused));
    if (const std::size_t left_out = Model->Count(PreviewRow::State::kLeftOut))
      counts += tr(", %1 esclusi dai filtri").arg(left_out);
    // The rows are the files chosen, not the folder's.
    if (const std::size_t folders = Model->Folders()) {
      counts += QStringLiteral("\n");
      counts += folders == 1
                    ? tr("File scelti: %1").arg(Model->RowTotal())
                    : tr("File scelti: %1, in %2 cartelle").arg(Model->RowTotal()).arg(folders);
    }
    if (const std::size_t typed = Model->Typed().size()) {
      counts += QStringLiteral("\n");
      counts += typed == 1 ? tr("1 nome scritto a mano") : tr("%1 nomi scritti a mano").arg(typed);
      if (const std::size_t wrong = Model->Mistakes())
        counts += tr(" (%1 da correggere)").arg(wrong);
      const QStringList steps = PreviewModel::StepsPassedBy(Model->Options());
      if (!steps.isEmpty())
        counts += tr(": non gli si applicano %1").arg(steps.join(QStringLiteral(", ")));
    }
    Counts->setText(counts);
  }
}

void Anteprima::PlaceBeside() {
  // Until the window manager has framed a window its frame is unknown: the
  // main window's frame is taken for this one's, and before that a title bar
  // of the style's height, as for the main window.
  const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const auto margins_of = [](const QWidget& window) {
    const QRect frame = window.frameGeometry(), inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
  };
  const bool main_framed = form1_.frameGeometry().size() != form1_.size();
  QRect main_frame = form1_.frameGeometry();
  if (!main_framed) main_frame.setHeight(main_frame.height() + title);
  QMargins margins = main_framed ? margins_of(form1_) : QMargins(0, title, 0, 0);
  if (frameGeometry().size() != size()) margins = margins_of(*this);
  QScreen* screen = form1_.screen();
  if (!screen) return;
  if (CompositorPlacesWindows()) {
    // Nothing is known of where the main window lies: the whole size, as far
    // as the screen holds it.
    const QRect available = screen->availableGeometry();
    resize(std::min(kWantedWidth, available.width() - margins.left() - margins.right()),
           std::min(kWantedHeight, available.height() - margins.top() - margins.bottom()));
    return;
  }
  const QSize wanted(kWantedWidth + margins.left() + margins.right(),
                     kWantedHeight + margins.top() + margins.bottom());
  const QRect available = screen->availableGeometry();
  QRect frame = FrameBeside(main_frame, available, wanted, kGap);
  if (frame.width() < std::min(wanted.width(), kLeastBesideWidth)) {
    // No room beside it (at a scale factor of 2, say): over the main window,
    // as wide as the screen allows.
    frame.setLeft(available.left());
    frame.setWidth(std::min(wanted.width(), available.width()));
  }
  move(frame.topLeft());
  resize(frame.width() - margins.left() - margins.right(),
         frame.height() - margins.top() - margins.bottom());
}

void Anteprima::showEvent(QShowEvent* event) {
  if (!event->spontaneous() && !placed_) {
    placed_ = true;
    PlaceBeside();
    // Placed again once framed, now that the frames' sizes are known.
    reframe_ = true;
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
  }
  QWidget::showEvent(event);
  if (stale_) pending_.start();
}

bool Anteprima::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Rows &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy), paste = key->matches(QKeySequence::Paste);
    if (copy || paste) {
      // The table's own, not a shortcut of the window's.
      event->accept();
      if (event->type() == QEvent::KeyPress) copy ? CopyRows() : PasteNames();
      return true;
    }
  }
  if (reframe_ && watched == windowHandle() && event->type() == QEvent::Expose &&
      windowHandle()->isExposed()) {
    reframe_ = false;
    QMetaObject::invokeMethod(this, &Anteprima::PlaceBeside, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zav
