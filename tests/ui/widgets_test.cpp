// SPDX-License-Identifier: MIT
// Our widget layer: the behaviour the windows rely on where Qt differs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/widgets.h"

namespace zav::testing {
namespace {

// Checks the widget layer one class at a time: when handlers run, where the parts of a group box
// are drawn, and how positions, ranges and widths answer to awkward values. The radio group tests
// share a fixture whose handler records the selected index at each call, so that both the number
// and the order of the calls can be compared. The other tests build what they need on the stack.
struct RadioGroupFixture : ::testing::Test {
  RadioGroupFixture() : group(QStringLiteral("Gruppo"), {"a", "b", "c"}, &window) {
    group.setGeometry(0, 0, 120, 90);
    group.OnClick = [this] { calls.push_back(group.ItemIndex()); };
    window.show();
  }
  // Declared before `group`, its child, so that the group is destroyed first and has left its
  // parent by the time the window deletes its children.
  QWidget window;
  ZavRadioGroup group;
  std::vector<int> calls;
};

TEST_F(RadioGroupFixture, StartsOnTheFirstItemWithoutHandler) {
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_TRUE(group.Button(0)->isChecked());
  EXPECT_TRUE(calls.empty());
}

TEST_F(RadioGroupFixture, ClickRunsHandlerOnlyOnAChange) {
  QTest::mouseClick(group.Button(2), Qt::LeftButton, {}, QPoint(6, group.Button(2)->height() / 2));
  EXPECT_EQ(group.ItemIndex(), 2);
  // The button is already checked, so this second click changes nothing and adds no call.
  QTest::mouseClick(group.Button(2), Qt::LeftButton, {}, QPoint(6, group.Button(2)->height() / 2));
  EXPECT_EQ(calls, std::vector<int>{2});
}

TEST_F(RadioGroupFixture, SettingFromCodeRunsHandlerAlsoWhenDisabled) {
  group.setEnabled(false);
  // Disabling stops the user, not the code. Of the three settings the second repeats the value 1
  // and is silent, which leaves the calls 1 and 0.
  group.SetItemIndex(1);
  group.SetItemIndex(1);
  group.SetItemIndex(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 0}));
  EXPECT_TRUE(group.Button(0)->isChecked());
  EXPECT_FALSE(group.Button(1)->isChecked());
}

TEST_F(RadioGroupFixture, HandlerMayMoveTheSelectionBack) {
  // The handler is entered again from within itself: the click records 1, then SetItemIndex(0)
  // records 0. The inner call sets 0 once more, which is no change, and there the recursion ends.
  group.OnClick = [this] {
    calls.push_back(group.ItemIndex());
    group.SetItemIndex(0);
  };
  QTest::mouseClick(group.Button(1), Qt::LeftButton, {}, QPoint(6, group.Button(1)->height() / 2));
  EXPECT_EQ(calls, (std::vector<int>{1, 0}));
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_TRUE(group.Button(0)->isChecked());
  EXPECT_FALSE(group.Button(1)->isChecked());
}

TEST(PositionOnScreen, MovesAWindowOnlyAsFarAsItMustToLieWhollyOnTheScreen) {
  const QRect screen(0, 0, 640, 400);  // 1280 x 800 at a scale factor of 2
  struct Row {
    const char* what;
    QRect frame;
    QPoint expected;
  };
  // Each axis is moved on its own. Below the bottom, 303 + 373 passes 400, so y becomes 400 - 373
  // = 27; past the right edge, x becomes 640 - 399 = 241. A frame larger than the screen cannot
  // fit, and its top left corner is the part kept in view.
  const Row rows[] = {
      {"fits", {100, 3, 399, 373}, {100, 3}},
      {"below the bottom", {100, 303, 399, 373}, {100, 27}},
      {"past the right edge", {300, 10, 399, 373}, {241, 10}},
      {"above and left of the screen", {-20, -5, 399, 373}, {0, 0}},
      {"larger than the screen", {100, 303, 700, 500}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PositionOnScreen(row.frame, screen), row.expected);
  }
  // A screen need not start at 0: x rises to this one's left edge at 1280, while y = 50 already
  // fits and stays.
  EXPECT_EQ(PositionOnScreen({50, 50, 100, 100}, {1280, 0, 1024, 768}), QPoint(1280, 50));
}

// The frame starts at the middle of the caption; the contents lie below the
// caption inside the frame, and the caption covers the frame's top line.
TEST(ZavGroupBox, FrameRunsThroughTheMiddleOfTheCaption) {
  QWidget window;
  window.resize(300, 100);
  ZavGroupBox captioned(QStringLiteral("Conversione da "), &window);
  captioned.setGeometry(8, 8, 273, 41);
  ZavGroupBox plain(&window);
  plain.setGeometry(8, 50, 273, 41);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto rect = [](ZavGroupBox& box, QStyle::SubControl part) { return GroupBoxPart(&box, part); };
  const int caption = captioned.fontMetrics().height();
  // With a caption 14 pixels high, the frame would start at y = 7 and be 34 high, still ending at
  // the bottom of the box.
  EXPECT_EQ(rect(captioned, QStyle::SC_GroupBoxFrame),
            QRect(0, caption / 2, 273, 41 - caption / 2));
  EXPECT_NEAR(rect(captioned, QStyle::SC_GroupBoxLabel).center().y(), caption / 2, 1);
  const QRect contents = rect(captioned, QStyle::SC_GroupBoxContents);
  EXPECT_GE(contents.top(), caption);
  // The box is 273 x 41; this rectangle is the box less 2 pixels on every side, so the contents
  // stay clear of the frame's lines.
  EXPECT_TRUE(QRect(2, 2, 269, 37).contains(contents));
  // Without a caption there is nothing to make room for, and the frame takes the whole box.
  EXPECT_EQ(rect(plain, QStyle::SC_GroupBoxFrame), QRect(0, 0, 273, 41));

  // What reaches the screen: the frame's top line left of the caption, and
  // the caption's background over the line.
  const QImage image = captioned.grab().toImage();
  // The grabbed image is in device pixels, while the rectangles are in logical ones. `pixel` takes
  // logical coordinates and scales them.
  const qreal scale = image.devicePixelRatio();
  auto pixel = [&](int x, int y) { return image.pixelColor(int(x * scale), int(y * scale)); };
  const QColor line = pixel(3, caption / 2);
  EXPECT_NE(line, captioned.palette().color(QPalette::Window));
  const QRect label = rect(captioned, QStyle::SC_GroupBoxLabel);
  int line_pixels = 0;
  // Counts the points across the caption that have the line's colour. A line left showing through
  // would match along most of the label's width.
  for (int x = label.left(); x <= label.right(); ++x) line_pixels += pixel(x, caption / 2) == line;
  EXPECT_LT(line_pixels, label.width() / 2);
}

TEST(ZavCheckBox, HandlerRunsOnEveryChangeAndOnlyThen) {
  QWidget window;
  ZavCheckBox box(QStringLiteral("Casella"), &window);
  box.setGeometry(0, 0, 100, 17);
  int calls = 0;
  box.OnClick = [&] { ++calls; };
  window.show();

  ClickIndicator(&box);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(calls, 1);
  box.setChecked(true);  // the value it has
  EXPECT_EQ(calls, 1);
  // As with the radio group, a change made by code runs the handler even when the box is disabled.
  box.setEnabled(false);
  box.setChecked(false);
  EXPECT_EQ(calls, 2);
}

TEST(ZavProgressBar, KeepsItsRangeWhenTheMaximumIsBelowTheMinimum) {
  ZavProgressBar bar;
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 100);
  // QProgressBar's own setMaximum would pull the minimum down to -1 as well. SetMax ignores such a
  // value and leaves 0 to 100 in place.
  bar.SetMax(-1);
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 100);
  bar.SetMax(3);
  EXPECT_EQ(bar.maximum(), 3);
}

TEST(ZavAutoLabel, GrowsToTheRightWithItsText) {
  QWidget window;
  ZavAutoLabel label(QStringLiteral("0%"), &window);
  label.move(256, 216);
  // No layout holds the label, so the new width is its own doing. The left edge must stay at 256
  // while the right one moves.
  const int narrow = label.width();
  label.SetCaption(QStringLiteral("100%"));
  EXPECT_EQ(label.x(), 256);
  EXPECT_GT(label.width(), narrow);
  EXPECT_GE(label.width(), label.fontMetrics().horizontalAdvance(QStringLiteral("100%")));
}

TEST(ZavSpeedButton, TakesNoFocus) {
  QWidget window;
  // The pixmap is never filled, which does not matter here: only the focus policy is read.
  ZavSpeedButton button(QPixmap(16, 16), &window);
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

TEST(ZavBitBtn, IsTheDefaultButtonWithAGreyedPictureWhenDisabled) {
  QPixmap picture(18, 18);
  picture.fill(QColor(0, 160, 0));
  ZavBitBtn button(QStringLiteral("Esci"), picture);
  EXPECT_TRUE(button.isDefault());
  // Asked for at its own size of 18 x 18, the picture is not scaled, and being one solid colour it
  // can be sampled anywhere inside.
  const QImage normal = button.icon().pixmap(18, 18, QIcon::Normal).toImage();
  const QImage greyed = button.icon().pixmap(18, 18, QIcon::Disabled).toImage();
  EXPECT_EQ(normal.pixelColor(5, 5), QColor(0, 160, 0));
  EXPECT_EQ(greyed.pixelColor(5, 5), QColor(128, 128, 128));
}

TEST(ZavTextField, IsBorderlessEditableAndInTheMenuColour) {
  ZavTextField field;
  EXPECT_FALSE(field.hasFrame());
  EXPECT_FALSE(field.isReadOnly());
  // Base is the role a line edit fills its background with; it is compared with the Window role of
  // the menus' palette.
  EXPECT_EQ(field.palette().color(QPalette::Base),
            QApplication::palette("QMenu").color(QPalette::Window));
}

}  // namespace
}  // namespace zav::testing
