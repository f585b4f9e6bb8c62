// GoogleTest over a QApplication on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/widgets.h"

int main(int argc, char** argv) {
  // Tests never need a display; a developer's DISPLAY must not change them.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setFont(zav::WindowFont());
  return RUN_ALL_TESTS();
}
