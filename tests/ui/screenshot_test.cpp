// Writes pictures of both windows into the build folder, to be looked at.
#include <gtest/gtest.h>

#include <QPixmap>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

TEST(Screenshots, BothWindows) {
  TempDir dir;
  dir.AddFiles({"01_intro.mp3", "02_song_two.mp3", "03_the-end.mp3"});
  Windows windows;
  windows.form1.Edit6->setText(QString::fromStdString(dir.path()));
  ASSERT_TRUE(windows.form1.grab().save(ZAV_SCREENSHOT_DIR "/zavfiles-main.png"));

  windows.form1.CheckBox1->setChecked(true);
  windows.form1.CheckBox8->setChecked(true);
  windows.Convert(
      [&] { EXPECT_TRUE(windows.form2.grab().save(ZAV_SCREENSHOT_DIR "/zavfiles-progress.png")); });
}

}  // namespace
}  // namespace zav::testing
