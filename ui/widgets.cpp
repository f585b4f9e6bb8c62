#include "ui/widgets.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalBlocker>

namespace zav {

QFont WindowFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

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
}

namespace {

// The indicator and the gap beside it of the layout's check boxes and radio
// buttons (13 + 4 pixels); the usual styles take 20, which clips captions.
class CompactIndicatorStyle : public QProxyStyle {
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
};

// One style for all, owned by the application so that it goes with it.
QStyle* CompactIndicators() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new CompactIndicatorStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

ZavCheckBox::ZavCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  setStyle(CompactIndicators());
  // toggled is emitted for every real change of state, whatever its source.
  connect(this, &QCheckBox::toggled, this, [this] {
    if (OnClick) OnClick();
  });
}

ZavRadioGroup::ZavRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setStyle(CompactIndicators());
    button->setChecked(i == index_);
    connect(button, &QRadioButton::toggled, this, [this, i](bool checked) { Toggled(i, checked); });
    buttons_.push_back(button);
  }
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
  if (OnClick) OnClick();
}

void ZavRadioGroup::Toggled(int index, bool checked) {
  // The button losing the selection reports too: only the new one counts.
  if (!checked || index == index_) return;
  index_ = index;
  if (OnClick) OnClick();
}

void ZavRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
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
