// SPDX-License-Identifier: MIT
// Our small layer over Qt's widgets: the few controls whose behaviour the
// windows rely on and Qt does not give as such.
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QStringList>
#include <QToolButton>
#include <functional>
#include <utility>
#include <vector>

namespace zav {

// The font of both windows: the closest metric match on Linux to an 8-point
// sans serif, the font the windows' fixed coordinates are sized for.
QFont WindowFont();

// Gives `window` the frame both windows share: a fixed size with only a close
// box and a system menu, the window font, the button-face background, and the
// given client size and screen position.
// A window that would not fit on its screen is moved, at each showing, as
// little as needed for the whole of it to be on the screen.
void SetUpFixedFrame(QWidget& window, Qt::WindowType kind, const QString& caption, int width,
                     int height, int left, int top);

// Makes a screen reader take `window` for what it is, a window with a frame
// (Qt reports a plain top-level widget as a filler, a dialog as a dialog).
void ReportAsFrame(QWidget& window);

// True on Wayland, where the compositor places the windows: the position Qt
// reports there lies on no screen, and a move takes effect only at the next
// showing, if at all.
bool CompositorPlacesWindows();

// Where a window whose frame is `frame` must stand for all of it to lie in
// `available`: moved as little as needed; a window larger than the screen
// keeps its top-left corner on it.
QPoint PositionOnScreen(const QRect& frame, const QRect& available);

// A check box whose OnClick runs on every change of its check state, from the
// user or from code, also while disabled, and never when the state is set to
// the value it already has.
class ZavCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit ZavCheckBox(const QString& caption, QWidget* parent = nullptr);
  std::function<void()> OnClick;
};

// A group box drawn to fit the fixed coordinates of its contents: an etched frame whose top line
// runs through the middle of the caption, the caption at 8 pixels from the
// left over the line, and the contents below the caption inside the frame.
// Without a caption the frame is the whole box.
class ZavGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit ZavGroupBox(QWidget* parent = nullptr) : ZavGroupBox(QString(), parent) {}
  explicit ZavGroupBox(const QString& caption, QWidget* parent = nullptr);
};

// A captioned group of radio buttons in one column, with an item index. Its
// OnClick runs on every change of the selected item, from the user or from
// code (SetItemIndex), also while disabled, and never when the selected item
// is chosen again. Only the selected item is a tab stop, so Tab into the
// group lands on it; the arrow keys move the selection within the group.
class ZavRadioGroup : public ZavGroupBox {
  Q_OBJECT
 public:
  ZavRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  int ItemIndex() const { return index_; }
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const { return buttons_.at(index); }

  std::function<void()> OnClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Toggled(int index, bool checked);
  void LayOutItems();
  void UpdateTabStop();

  std::vector<QRadioButton*> buttons_;
  int index_ = 0;
};

// A progress bar that keeps its range when asked for a maximum below its
// minimum (QProgressBar would move the minimum down instead).
class ZavProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit ZavProgressBar(QWidget* parent = nullptr);
  void SetMin(int minimum);
  void SetMax(int maximum);
};

// A label sized to its text: it grows to the right from its left edge.
class ZavAutoLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ZavAutoLabel(const QString& caption, QWidget* parent = nullptr);
  void SetCaption(const QString& caption);
  // Makes the width that of the text, keeping the left edge and the height.
  void FitText();
};

// An editable text field without a border, in the menu colour, used to show
// values the user may still select and copy.
class ZavTextField : public QLineEdit {
  Q_OBJECT
 public:
  explicit ZavTextField(QWidget* parent = nullptr);
};

// A button with a picture only, which never takes the keyboard focus.
class ZavSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  ZavSpeedButton(const QPixmap& picture, QWidget* parent = nullptr);
};

// A push button with a picture left of its caption, the default button of
// its dialog (Enter presses it while it is enabled).
class ZavBitBtn : public QPushButton {
  Q_OBJECT
 public:
  ZavBitBtn(const QString& caption, const QPixmap& picture, QWidget* parent = nullptr);
};

// Creates a control on `parent` at the given place and size, as the windows
// lay out every control.
template <typename Widget, typename... Args>
Widget* PlaceWidget(QWidget* parent, int left, int top, int width, int height, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);
  widget->setGeometry(left, top, width, height);
  return widget;
}

// The greyed copy of a picture, shown while its control is disabled.
QPixmap GreyedCopy(const QPixmap& picture);

}  // namespace zav
