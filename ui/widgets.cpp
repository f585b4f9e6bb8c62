// SPDX-License-Identifier: MIT
#include "widgets.h"

#include <QtGui/qguiapplication_platform.h>
#include <qdrawutil.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <xcb/xcb.h>

namespace zav {

QFont WindowFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

namespace {

// Moves its window, as it is about to be shown, so that all of it is on the
// screen. Before the first showing the window manager has not told the size of
// the frame yet: a title bar of the style's height is assumed then. A window
// manager may also place the client, not the frame, where it was asked to (as
// openbox does at a scale factor of 2): once the real frame is known, the
// window is fitted again.
class ScreenFit : public QObject {
 public:
  explicit ScreenFit(QWidget* window) : QObject(window), window_(window) {
    // The frame's size comes with no event of its own: it is looked for.
    watch_.setInterval(kWatchInterval);
    connect(&watch_, &QTimer::timeout, this, [this] {
      if (FrameKnown() || --watches_left_ <= 0) watch_.stop();
      Refit();
    });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    if (event->type() == QEvent::Show) {
      refits_left_ = kRefits;
      Fit();
      watches_left_ = kWatches;
      watch_.start();
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
               watch_.isActive()) {
      // Only until the frame is known: later moves are the user's own.
      Refit();
    } else if (event->type() == QEvent::Hide) {
      watch_.stop();
    }
    return false;
  }

 private:
  // A window manager that will not place the window where asked must not
  // make it move back and forth for ever.
  static constexpr int kRefits = 3;
  // How long the frame is looked for after a showing: 15 s, since a busy
  // desktop (or one still starting) may frame the window seconds after it is
  // mapped. The watch stops as soon as the frame is known.
  static constexpr std::chrono::milliseconds kWatchInterval{50};
  static constexpr int kWatches = 300;

  void Refit() {
    if (window_->isVisible() && FrameKnown() && refits_left_ > 0) Fit();
  }

  // The frame as the window system knows it now. QWidget::frameGeometry()
  // takes in the frame's margins only at the window's next move, and a
  // window manager may set them (openbox's _NET_FRAME_EXTENTS) after the
  // window's last move, when the widget would never learn of them.
  QRect Frame() const {
    const QWindow* handle = window_->windowHandle();
    return handle ? handle->frameGeometry() : window_->frameGeometry();
  }
  QRect Inside() const {
    const QWindow* handle = window_->windowHandle();
    return handle ? handle->geometry() : window_->geometry();
  }

  // Known once the frame holds the window and is larger: while the window
  // manager is still framing it, the sizes reported can be nonsense.
  bool FrameKnown() const {
    const QRect frame = Frame();
    return frame != Inside() && frame.contains(Inside());
  }

  void Fit() {
    // pos() is where the frame starts, whether its size is known or not.
    QRect frame = Frame();
    if (!FrameKnown())
      frame.setHeight(frame.height() + window_->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = window_->screen();
    if (!screen) return;
    const QPoint place = PositionOnScreen(frame, screen->availableGeometry());
    if (place == frame.topLeft()) return;
    if (!FrameKnown() || !window_->windowHandle()) {
      window_->move(place);
      return;
    }
    --refits_left_;
    // The window itself is placed, beside its frame as now known: a widget's
    // move() would place it beside the frame the widget last learnt of.
    window_->windowHandle()->setPosition(place + (Inside().topLeft() - Frame().topLeft()));
  }

  int refits_left_ = 0;
  int watches_left_ = 0;
  QTimer watch_;
  QWidget* window_;
};

// The Motif hints of a fixed dialog frame on X11: moved and closed, never
// resized, minimised or maximised; a border, a title bar and its menu. Qt
// always asks for resize handles and for resizing, which the fixed size then
// refuses; window managers that follow these hints draw no such handle, and
// no button but the close box.
class FixedFrameHints : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Before the window is mapped, so that the window manager frames it so
    // from the start (Qt writes its own hints when it creates the window).
    if (event->type() == QEvent::Show) Write(*static_cast<QWidget*>(watched));
    return false;
  }

 private:
  static void Write(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.windowHandle()) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    static constexpr char kName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
    if (!atom) return;
    // flags (functions, decorations), functions (move, close),
    // decorations (border, title, menu), input mode, status.
    const std::uint32_t hints[5] = {0x1 | 0x2, 0x04 | 0x20, 0x02 | 0x08 | 0x10, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom->atom,
                        atom->atom, 32, 5, hints);
    std::free(atom);
    xcb_flush(connection);
  }
};

// A fixed window is never maximised nor full screen. Where the client draws
// the title bar (Qt's own decoration on Wayland, which draws a maximise
// button on every window), a click asks the compositor for it, which then
// configures the window to the whole output. Weston cuts off a client whose
// window does not take the size it was configured to, and a request cannot
// be taken back before the compositor has answered it: the window takes the
// size the compositor gives, is asked back to its normal state at once, and
// then has its fixed size again.
class NeverMaximised : public QObject {
 public:
  explicit NeverMaximised(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) Watch(window_->windowHandle());
    // What the window system has made of the window's state.
    if (watched == watched_ && event->type() == QEvent::WindowStateChange) {
      if (watched_->windowStates() & kRefused) {
        given_ = true;
      } else if (fixed_.isValid()) {
        window_->setFixedSize(std::exchange(fixed_, QSize()));
      }
    }
    // Asked back once the window has shown itself at the size given: the
    // compositor answers a request only against what the window has shown.
    if (watched == window_ && event->type() == QEvent::Paint && given_) {
      given_ = false;
      QMetaObject::invokeMethod(
          this, [this] { watched_->setWindowStates(watched_->windowStates() & ~kRefused); },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  static constexpr Qt::WindowStates kRefused = Qt::WindowMaximized | Qt::WindowFullScreen;

  void Watch(QWindow* window) {
    if (!window || window == watched_) return;
    watched_ = window;
    window->installEventFilter(this);
    // Asked for, before the window system has answered.
    connect(window, &QWindow::windowStateChanged, this, [this] {
      const Qt::WindowStates states = watched_->windowStates();
      if (!(states & kRefused)) return;
      if (CompositorPlacesWindows() && !fixed_.isValid()) {
        fixed_ = window_->size();
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      }
      // A window manager refuses it (the size is fixed), and says nothing.
      watched_->setWindowStates(states & ~kRefused);
    });
  }

  QWidget* window_;
  QWindow* watched_ = nullptr;
  QSize fixed_;         // while the compositor's size is taken
  bool given_ = false;  // the compositor has given the refused state
};

}  // namespace

void SetUpFixedFrame(QWidget& window, Qt::WindowType kind, const QString& caption, int width,
                     int height, int left, int top) {
  window.setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
  window.setWindowTitle(caption);
  window.setFont(WindowFont());
  QPalette colours = window.palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  window.setPalette(colours);
  window.setAutoFillBackground(true);
  window.setFixedSize(width, height);
  window.move(left, top);
  if (!CompositorPlacesWindows()) window.installEventFilter(new ScreenFit(&window));
  window.installEventFilter(new FixedFrameHints(&window));
  window.installEventFilter(new NeverMaximised(&window));
  ReportAsFrame(window);
}

namespace {

constexpr char kFrameProperty[] = "zav_frame";

QAccessibleInterface* FrameAccessible(const QString& /*class_name*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !widget->isWindow() || !widget->property(kFrameProperty).toBool()) return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void ReportAsFrame(QWidget& window) {
  static const bool installed = (QAccessible::installFactory(FrameAccessible), true);
  (void)installed;
  window.setProperty(kFrameProperty, true);
}

bool CompositorPlacesWindows() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QPoint PositionOnScreen(const QRect& frame, const QRect& available) {
  auto place = [](int start, int length, int first, int room) {
    return std::max(first, std::min(start, first + room - length));
  };
  return {place(frame.x(), frame.width(), available.x(), available.width()),
          place(frame.y(), frame.height(), available.y(), available.height())};
}

namespace {

// The look the windows' fixed coordinates are sized for: check boxes and radio buttons with an
// indicator of 13 pixels and a gap of 4 beside it (the usual styles take 20,
// which clips captions), and group boxes whose frame starts at the middle of
// the caption (the usual styles put the caption above the frame, which then
// cuts through the first row of items).
class LayoutStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        return 13;
      case PM_CheckBoxLabelSpacing:
      case PM_RadioButtonLabelSpacing:
        return 4;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const QRect all = box->rect;
    const int caption_height = box->text.isEmpty() ? 0 : box->fontMetrics.height();
    switch (part) {
      case SC_GroupBoxFrame:
        return all.adjusted(0, caption_height / 2, 0, 0);
      case SC_GroupBoxLabel:
        if (box->text.isEmpty()) return {};
        return {all.x() + kCaptionLeft, all.y(),
                box->fontMetrics.size(Qt::TextShowMnemonic, box->text).width(), caption_height};
      case SC_GroupBoxContents:
        return all.adjusted(kFrameWidth, std::max(kFrameWidth, caption_height), -kFrameWidth,
                            -kFrameWidth);
      default:
        return {};
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // The etched line: a shadow line inside a highlight one.
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
    qDrawShadeRect(painter, frame, box->palette, true, 1, 0);
    if (box->text.isEmpty()) return;
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    painter->fillRect(label, box->palette.window());
    drawItemText(painter, label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                 box->palette, box->state & State_Enabled, box->text, QPalette::WindowText);
  }

 private:
  static constexpr int kCaptionLeft = 8;
  static constexpr int kFrameWidth = 2;
};

// One style for all, owned by the application so that it goes with it.
QStyle* Layout() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new LayoutStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

ZavCheckBox::ZavCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  setStyle(Layout());
  // toggled is emitted for every real change of state, whatever its source.
  connect(this, &QCheckBox::toggled, this, [this] {
    if (OnClick) OnClick();
  });
}

ZavGroupBox::ZavGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {
  setStyle(Layout());
}

ZavRadioGroup::ZavRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : ZavGroupBox(caption, parent) {
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setStyle(Layout());
    button->setChecked(i == index_);
    connect(button, &QRadioButton::toggled, this, [this, i](bool checked) { Toggled(i, checked); });
    buttons_.push_back(button);
  }
  UpdateTabStop();
}

void ZavRadioGroup::SetItemIndex(int index) {
  if (index == index_ || index < 0 || index >= int(buttons_.size())) return;
  index_ = index;
  {
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(buttons_.size());
    for (auto* button : buttons_) blockers.emplace_back(button);
    buttons_[index]->setChecked(true);
  }
  UpdateTabStop();
  if (OnClick) OnClick();
}

void ZavRadioGroup::Toggled(int index, bool checked) {
  // The button losing the selection reports too: only the new one counts.
  if (!checked || index == index_) return;
  index_ = index;
  UpdateTabStop();
  if (OnClick) OnClick();
}

void ZavRadioGroup::UpdateTabStop() {
  for (int i = 0; i < int(buttons_.size()); ++i)
    buttons_[i]->setFocusPolicy(i == index_ ? Qt::StrongFocus : Qt::ClickFocus);
}

void ZavRadioGroup::resizeEvent(QResizeEvent* event) {
  ZavGroupBox::resizeEvent(event);
  LayOutItems();
}

// The items share the height below the caption evenly, in one column.
void ZavRadioGroup::LayOutItems() {
  if (buttons_.empty()) return;
  const int text_height = fontMetrics().height();
  const int count = int(buttons_.size());
  const int free_height = height() - text_height - 5;
  const int item_height = free_height / count;
  const int top = text_height + 1 + (free_height % count) / 2;
  for (int i = 0; i < count; ++i)
    buttons_[i]->setGeometry(8, top + i * item_height, width() - 10, item_height);
}

ZavProgressBar::ZavProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  setRange(0, 100);
  setValue(0);
}

void ZavProgressBar::SetMin(int minimum) {
  if (minimum <= maximum()) setMinimum(minimum);
}

void ZavProgressBar::SetMax(int maximum) {
  if (maximum >= minimum()) setMaximum(maximum);
}

ZavAutoLabel::ZavAutoLabel(const QString& caption, QWidget* parent) : QLabel(parent) {
  SetCaption(caption);
}

void ZavAutoLabel::SetCaption(const QString& caption) {
  setText(caption);
  FitText();
}

void ZavAutoLabel::FitText() {
  resize(fontMetrics().horizontalAdvance(text()), height());
}

ZavTextField::ZavTextField(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  setPalette(colours);
}

namespace {

QIcon PictureWithGreyedCopy(const QPixmap& picture) {
  QIcon icon;
  icon.addPixmap(picture, QIcon::Normal);
  icon.addPixmap(GreyedCopy(picture), QIcon::Disabled);
  return icon;
}

}  // namespace

ZavSpeedButton::ZavSpeedButton(const QPixmap& picture, QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setIcon(PictureWithGreyedCopy(picture));
  setIconSize(picture.size());
}

ZavBitBtn::ZavBitBtn(const QString& caption, const QPixmap& picture, QWidget* parent)
    : QPushButton(caption, parent) {
  setIcon(PictureWithGreyedCopy(picture));
  setIconSize(picture.size());
  setAutoDefault(true);
  setDefault(true);
}

// The classic disabled look: the dark parts of the picture embossed in the
// shadow colour over a highlight one pixel down and to the right.
QPixmap GreyedCopy(const QPixmap& picture) {
  const QImage source = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  QImage shape(source.size(), QImage::Format_ARGB32);
  shape.fill(Qt::transparent);
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      const QRgb pixel = source.pixel(x, y);
      if (qAlpha(pixel) > 127 && qGray(pixel) < 192) shape.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
  }
  auto tinted = [&shape](const QColor& colour) {
    QImage image = shape;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
  };
  QImage result(source.size(), QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawImage(1, 1, tinted(QColor(255, 255, 255)));
  painter.drawImage(0, 0, tinted(QColor(128, 128, 128)));
  painter.end();
  return QPixmap::fromImage(result);
}

}  // namespace zav
