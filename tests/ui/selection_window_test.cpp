// SPDX-License-Identifier: MIT
// The windows on a selection of files from two folders, as a file manager
// hands them over: the preview lists them grouped by folder, "&Converti"
// renames those alone as one run, the selection follows its files, and
// Ctrl+Z takes the run back as one over both folders.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Anteprima.h"
#include "ui/preview_model.h"

namespace zav::testing {
namespace {

using Names = std::set<std::string>;

// The preview's rows as "folder/old > new".
std::vector<std::string> Rows(const PreviewModel& model) {
  std::vector<std::string> rows;
  for (const PreviewRow& row : model.Rows())
    rows.push_back(row.folder + row.old_name + " > " + row.new_name);
  return rows;
}

TEST(SelectionWindow, FilesOfTwoFoldersArePreviewedRunAndUndoneAsOne) {
  TempDir dir;
  dir.AddDirectory("A");
  dir.AddDirectory("B");
  dir.AddFiles({"A/a_1", "A/a_2", "A/left_3", "B/b_1"});
  char* real = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root(real);
  std::free(real);
  const std::string a = root + "/A/", b = root + "/B/";
  MemoryJournalStore store;
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  TForm2& form2 = w.windows.form2;
  form1.Journal = &store;
  form1.SetSelection({b + "b_1", a + "a_2", a + "a_1"}, root + "/B");
  ClickIndicator(form1.CheckBox1);
  const std::vector<std::string> foretold = {b + "b_1 > b 1", a + "a_2 > a 2", a + "a_1 > a 1"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(*w.preview.Model) == foretold; }))
      << ::testing::PrintToString(Rows(*w.preview.Model));
  // Numbered as given, whatever their folder.
  EXPECT_EQ(w.preview.Model->Rows()[2].index, 2u);
  EXPECT_TRUE(w.preview.Counts->text().endsWith(QStringLiteral("\nFile scelti: 3, in 2 cartelle")))
      << w.preview.Counts->text().toStdString();

  w.windows.Convert();
  EXPECT_EQ(dir.Names("A"), (Names{"a 1", "a 2", "left_3"}));
  EXPECT_EQ(dir.Names("B"), (Names{"b 1"}));
  EXPECT_TRUE(w.windows.dialogs.messages.empty())
      << w.windows.dialogs.messages[0].text.toStdString();
  EXPECT_EQ(form1.Selection(), (std::vector<std::string>{b + "b 1", a + "a 2", a + "a 1"}))
      << "the selection follows its files";

  ModalWatchdog watchdog;
  auto connection = QObject::connect(&form2, &TForm2::RunEnded, &form2, [&] {
    QTimer::singleShot(0, &form2, [&] { QTest::mouseClick(form2.BitBtn1, Qt::LeftButton); });
  });
  form1.UndoLastRun(false);
  QObject::disconnect(connection);
  ASSERT_EQ(w.windows.dialogs.confirmations.size(), 1u);
  EXPECT_NE(w.windows.dialogs.confirmations[0].indexOf(QStringLiteral("3 file torneranno")), -1)
      << w.windows.dialogs.confirmations[0].toStdString();
  EXPECT_EQ(dir.Names("A"), (Names{"a_1", "a_2", "left_3"}));
  EXPECT_EQ(dir.Names("B"), (Names{"b_1"}));
  EXPECT_EQ(form1.Selection(), (std::vector<std::string>{b + "b_1", a + "a_2", a + "a_1"}));
}

}  // namespace
}  // namespace zav::testing
