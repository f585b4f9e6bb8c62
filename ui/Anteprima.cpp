// SPDX-License-Identifier: MIT
#include "Anteprima.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "reason_text.h"
#include "widgets.h"

namespace zav {

namespace {

// Client size the window asks for; it may be given less beside the main window.
constexpr int kWantedWidth = 480;
constexpr int kWantedHeight = 373;

// Draws a name with its changed characters marked: added ones in the new
// name, removed ones in the old name.
class ChangeDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QVariant marks = index.data(PreviewModel::kHighlightRole);
    if (!marks.isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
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
    for (const QPoint& range : marks.value<QList<QPoint>>())
      formats.push_back({range.x(), range.y(), mark});

    const QRect room =
        style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
    QTextLayout layout(text, item.font);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    painter->save();
    painter->setClipRect(room);
    painter->setPen(item.palette.color(
        item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal top = room.top() + (room.height() - line.height()) / 2;
    layout.draw(painter, QPointF(room.left(), top));
    painter->restore();
  }
};

// Holds the options under the rows. A window narrower than they need (beside
// the main window on a small screen) scrolls them sideways: every control keeps
// its width, no caption is cut and none lies over another. Their height is
// always theirs, with the scroll bar's when it shows.
class OptionsScroller final : public QScrollArea {
 public:
  explicit OptionsScroller(QWidget* options, QWidget* parent) : QScrollArea(parent) {
    setWidget(options);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  QSize Needed() const {
    const QSize wanted = widget()->sizeHint();
    const bool scrolls = widget()->minimumSizeHint().width() > width();
    return {wanted.width(),
            wanted.height() + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0)};
  }
};

}  // namespace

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
    : QWidget(&form1, Qt::Window), form1_(form1) {
  setWindowTitle(
      tr("Anteprima \u2014 %1").arg(QKeySequence(kShortcut).toString(QKeySequence::NativeText)));
  setFont(WindowFont());
  setMinimumSize(120, 120);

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

  Rows = new QTableView(this);
  Rows->setModel(Model);
  Rows->setItemDelegate(new ChangeDelegate(Rows));
  Rows->setAccessibleName(tr("File della directory"));
  Rows->setSelectionBehavior(QAbstractItemView::SelectRows);
  Rows->setSelectionMode(QAbstractItemView::SingleSelection);
  Rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Rows->setWordWrap(false);
  // Tab leaves the table for the window's other controls.
  Rows->setTabKeyNavigation(false);
  Rows->verticalHeader()->hide();
  // Fixed row heights: the view never asks every row for its size.
  Rows->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Rows->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  Rows->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Rows->horizontalHeader()->setStretchLastSection(true);
  Rows->setColumnWidth(PreviewModel::kNumber,
                       fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 8);
  Rows->setColumnWidth(PreviewModel::kOldName, 140);
  Rows->setColumnWidth(PreviewModel::kNewName, 140);

  // The counts on a line of their own, which a narrow window wraps.
  auto* filter = new QHBoxLayout;
  filter->addWidget(FilterLabel);
  filter->addWidget(FilterBox);
  filter->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(Counts);
  layout->addLayout(filter);
  layout->addWidget(Rows, 1);
  Panel = new OptionsPanel(form1, nullptr);
  layout->addWidget(new OptionsScroller(Panel, this));
  FromTags = Panel->FromTags;
  // Beside the main window on a small screen there may be less room than
  // the controls ask for: they are then cut, never the window pushed over.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  setTabOrder(FilterBox, Rows);
  resize(kWantedWidth, kWantedHeight);

  pending_.setSingleShot(true);
  pending_.setInterval(0);
  connect(&pending_, &QTimer::timeout, this, &Anteprima::Recompute);
  connect(&form1, &TForm1::OptionsChanged, this, &Anteprima::Schedule);
  // After a run or an undo nothing learnt of the directory before holds,
  // whether or not its watch told of each change.
  connect(&form2, &TForm2::RunEnded, this, [this] {
    changed_ = true;
    Schedule();
  });
  connect(Model, &PreviewModel::Updated, this, [this] {
    ShowCounts();
    emit Updated();
  });
  // A run renaming many files changes the directory all along: it is listed
  // again once the changes pause.
  settle_.setSingleShot(true);
  settle_.setInterval(150);
  connect(&watch_, &DirectoryWatch::Changed, &settle_, qOverload<>(&QTimer::start));
  connect(&settle_, &QTimer::timeout, this, [this] {
    changed_ = true;
    Schedule();
  });
  connect(FilterBox, &QComboBox::currentIndexChanged, this,
          [this](int filter) { Model->SetFilter(PreviewModel::Filter(filter)); });

  auto* show_again = new QShortcut(QKeySequence(kShortcut), &form1);
  connect(show_again, &QShortcut::activated, this, [this] {
    show();
    raise();
  });
  auto* back = new QShortcut(QKeySequence(kShortcut), this);
  connect(back, &QShortcut::activated, &form1, [&form1] {
    form1.raise();
    form1.activateWindow();
  });
  ShowCounts();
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
                 watch_.WatchLater(directory, !options.FromTags.empty()));
}

void Anteprima::ShowCounts() {
  if (stale_ && Model->RowTotal() == 0) {
    Counts->clear();
    return;
  }
  const RunSummary& summary = Model->Summary();
  if (form1_.DirectoryText().empty()) {
    Counts->setText(tr("Nessuna directory scelta"));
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
  const QRect frame = FrameBeside(main_frame, screen->availableGeometry(), wanted, kGap);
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
  if (reframe_ && watched == windowHandle() && event->type() == QEvent::Expose &&
      windowHandle()->isExposed()) {
    reframe_ = false;
    QMetaObject::invokeMethod(this, &Anteprima::PlaceBeside, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zav
