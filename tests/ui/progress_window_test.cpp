// SPDX-License-Identifier: MIT
// The progress window: a whole run from "&Converti" to "Esci" on a real
// temporary directory, the report of failures, and how the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cerrno>
#include <thread>

#include <unistd.h>

#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/reason_text.h"

namespace zav::testing {
namespace {

using Names = std::set<std::string>;

// Fixture that builds the windows over a file system passed in by reference. The default argument
// lets TEST_F construct it with nothing and work on the real disk; a derived fixture passes
// another one instead.
struct ProgressWindow : ::testing::Test {
  explicit ProgressWindow(FileSystem& fs = PosixFileSystem()) : windows(fs) {}

  // Sets the path in one step instead of typing it. Convert comes afterwards, since the run works
  // on whatever directory the field holds at that point.
  void UseDirectory(const TempDir& directory) {
    form1.Edit6->setText(QString::fromStdString(directory.path()));
  }

  TempDir dir;
  Windows windows;
  // These references are bound from windows, and members are initialised in declaration order, so
  // windows has to stay declared above them.
  TForm1& form1 = windows.form1;
  TForm2& form2 = windows.form2;
  FakeDialogs& dialogs = windows.dialogs;
};

TEST_F(ProgressWindow, ControlsStandAsDrawn) {
  EXPECT_EQ(form2.windowTitle(), "Conversione");
  EXPECT_EQ(form2.size(), QSize(288, 274));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(form2.minimumSize(), form2.maximumSize());
  EXPECT_EQ(form2.pos(), QPoint(187, 365));
  EXPECT_TRUE(form2.windowFlags() & Qt::WindowCloseButtonHint);
  // The mask joins both hints, so the check fails if even one of those buttons is present.
  EXPECT_FALSE(form2.windowFlags() &
               (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
  struct Row {
    QWidget* widget;
    QRect rect;
    QString caption;
  };
  // Positions are relative to form2, because the fields are its direct children and not children
  // of the group boxes drawn around them. The captions of the boxes end with a space, which is
  // part of the comparison.
  const Row rows[] = {
      {form2.GroupBox4, {8, 8, 273, 41}, "Directory corrente "},
      {form2.label4, {16, 24, 249, 17}, ""},
      {form2.GroupBox1, {8, 56, 273, 41}, "Conversione da "},
      {form2.label1, {16, 72, 249, 17}, ""},
      {form2.GroupBox2, {8, 104, 273, 41}, "Conversione a "},
      {form2.label2, {16, 120, 249, 17}, ""},
      {form2.GroupBox3, {8, 152, 113, 49}, "Totale conversioni "},
      {form2.label3, {16, 176, 97, 17}, ""},
      {form2.ProgressBar1, {8, 216, 241, 17}, ""},
      {form2.BitBtn1, {112, 240, 65, 25}, "Esci"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.widget->metaObject()->className() + row.caption.toStdString());
    EXPECT_EQ(row.widget->geometry(), row.rect);
    EXPECT_EQ(row.widget->parentWidget(), &form2);
    // Which property holds the caption depends on the widget's class. The progress bar matches no
    // branch, so for it just the geometry and the parent are checked.
    if (auto* group = qobject_cast<QGroupBox*>(row.widget)) {
      EXPECT_EQ(group->title(), row.caption);
    } else if (auto* button = qobject_cast<QPushButton*>(row.widget)) {
      EXPECT_EQ(button->text(), row.caption);
    } else if (auto* field = qobject_cast<QLineEdit*>(row.widget)) {
      EXPECT_EQ(field->text(), "");
    }
  }
  EXPECT_EQ(form2.Label6->text(), "0%");
  EXPECT_EQ(form2.Label6->pos(), QPoint(256, 216));
  // Compared with the size hint instead of a fixed number, because the room the text needs depends
  // on the font.
  EXPECT_GE(form2.Label6->width(), form2.Label6->sizeHint().width());
  EXPECT_EQ(form2.ProgressBar1->minimum(), 0);
  // This is the range before any run. A run replaces it with one that depends on the number of
  // files.
  EXPECT_EQ(form2.ProgressBar1->maximum(), 100);
}

TEST_F(ProgressWindow, TabGoesFromEsciThroughTheFields) {
  UseDirectory(dir);
  windows.Convert([&] {
    // The button stands at both ends of the list, so the test also proves that Tab wraps around
    // from the last field to it.
    const std::vector<QWidget*> expected = {form2.BitBtn1, form2.label1, form2.label2,
                                            form2.label3,  form2.label4, form2.BitBtn1};
    ExpectTabOrder(expected);
  });
}

TEST_F(ProgressWindow, RunShowsItsProgressAndRenamesTheFiles) {
  dir.AddFiles({"a_b.txt", "plain.txt", "c_d.txt"});
  // Here the path is typed key by key, as a user would do it, and not set through UseDirectory.
  QTest::keyClicks(form1.Edit6, QString::fromStdString(dir.path()));
  ClickIndicator(form1.CheckBox1);

  windows.Convert([&] {
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &form2);
    EXPECT_EQ(form2.label4->text().toStdString(), dir.path() + "/");
    // The fields hold the last rename made. plain.txt has no underscore to replace, so it leaves
    // c_d.txt on show.
    EXPECT_EQ(form2.label1->text(), "c_d.txt");
    EXPECT_EQ(form2.label2->text(), "c d.txt");
    // Renamed files over files met: a_b.txt and c_d.txt changed, plain.txt counts just in the
    // total.
    EXPECT_EQ(form2.label3->text(), "2/3");
    EXPECT_EQ(form2.Label6->text(), "100%");
    EXPECT_EQ(form2.ProgressBar1->minimum(), 0);
    // The range ends at the number of files less one, so three files give 0 to 2. The bar is back
    // at 0 once the run is over, while the label beside it keeps 100%.
    EXPECT_EQ(form2.ProgressBar1->maximum(), 2);
    EXPECT_EQ(form2.ProgressBar1->value(), 0);
    EXPECT_TRUE(form2.BitBtn1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form2.BitBtn1);
  });

  EXPECT_FALSE(form2.isVisible());
  EXPECT_EQ(dir.Names(), (Names{"a b.txt", "c d.txt", "plain.txt"}));
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ProgressWindow, SecondRunMeetsTheFilesUnderTheirNewNames) {
  dir.AddFiles({"x.txt", "y.txt"});
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox11);  // running number, at the start, space

  windows.Convert();
  EXPECT_EQ(dir.Names(), (Names{"0 x.txt", "1 y.txt"}));
  // Numbering starts again from 0 in each run and the new number goes before the old one: y.txt
  // becomes "1 y.txt", then "1 1 y.txt".
  windows.Convert([&] { EXPECT_EQ(form2.label2->text(), "1 1 y.txt"); });
  EXPECT_EQ(dir.Names(), (Names{"0 0 x.txt", "1 1 y.txt"}));
}

// Another program adds and removes files between two runs on the same
// directory: the second run meets the directory as it is then.
TEST_F(ProgressWindow, SecondRunMeetsWhatOtherProgramsChangedMeanwhile) {
  dir.AddFiles({"a_1.txt", "gone_1.txt"});
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  // An assertion and not an expectation, because the unlink below needs "gone 1.txt" to exist.
  ASSERT_EQ(dir.Names(), (Names{"a 1.txt", "gone 1.txt"}));

  dir.AddFile("b_2.txt");
  ASSERT_EQ(::unlink((dir / "gone 1.txt").c_str()), 0);
  windows.Convert([&] {
    // The total is 2 because the removed file is no longer met and the added one is. "a 1.txt"
    // already has its space, so b_2.txt is the one rename.
    EXPECT_EQ(form2.label3->text(), "1/2");
    EXPECT_EQ(form2.label2->text(), "b 2.txt");
  });
  EXPECT_EQ(dir.Names(), (Names{"a 1.txt", "b 2.txt"}));
  // The text after << is evaluated when the expectation fails, that is when there is at least one
  // message, so index 0 is valid there.
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}

TEST_F(ProgressWindow, RunWithoutChangesKeepsTheLastRenameShown) {
  dir.AddFiles({"a_b.txt", "c.txt"});
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  // The second click clears the box again, so the next run finds no name to change.
  ClickIndicator(form1.CheckBox1);

  windows.Convert([&] {
    EXPECT_EQ(form2.label1->text(), "a_b.txt");
    EXPECT_EQ(form2.label2->text(), "a b.txt");
    // The counter is rewritten even though nothing was renamed, while the two name fields still
    // hold the rename of the first run.
    EXPECT_EQ(form2.label3->text(), "0/2");
  });
}

TEST_F(ProgressWindow, EmptyDirectoryProcessesNothingAndKeepsTheCounter) {
  dir.AddFile("one_file");
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  windows.Convert();
  TempDir empty;
  UseDirectory(empty);

  windows.Convert([&] {
    EXPECT_EQ(form2.label4->text().toStdString(), empty.path() + "/");
    // With no file to process the counter is not rewritten, unlike in a run that meets files and
    // changes none: it still reads 1/1 from one_file. The directory field does follow the new
    // path.
    EXPECT_EQ(form2.label3->text(), "1/1");
    EXPECT_EQ(form2.Label6->text(), "100%");
    EXPECT_EQ(form2.ProgressBar1->maximum(), 0);  // the range of the last run
    EXPECT_TRUE(form2.BitBtn1->isEnabled());
  });
  EXPECT_TRUE(dialogs.messages.empty());
}

// Names are bytes: one that is not valid UTF-8 is renamed byte for byte.
TEST_F(ProgressWindow, NamesThatAreNotTextAreRenamedByteForByte) {
  // In the first name the byte e9 would need continuation bytes after it, and an underscore is not
  // one, so the name is not valid UTF-8. In the second, c3 a0 is a proper "à".
  dir.AddFiles({"caf\xe9_bar.txt", "citt\xc3\xa0_nuova.txt"});
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  windows.Convert([&] { EXPECT_EQ(form2.label2->text(), QString::fromUtf8("città nuova.txt")); });
  EXPECT_EQ(dir.Names(), (Names{"caf\xe9 bar.txt", "citt\xc3\xa0 nuova.txt"}));
}

// Bytes that are not UTF-8 are shown one by one, as the preview shows them,
// never merged into one replacement character.
TEST_F(ProgressWindow, NamesThatAreNotTextShowTheirOddBytes) {
  dir.AddFiles({"\xff\xfe_caf\xe9.txt"});
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  windows.Convert([&] {
    // Each odd byte takes four visible characters: a backslash, an x and two hex digits. This is
    // display alone; the names on disk, checked below, keep the raw bytes.
    EXPECT_EQ(form2.label1->text(), QStringLiteral("\\xff\\xfe_caf\\xe9.txt"));
    EXPECT_EQ(form2.label2->text(), QStringLiteral("\\xff\\xfe caf\\xe9.txt"));
  });
  EXPECT_EQ(dir.Names(), (Names{"\xff\xfe caf\xe9.txt"}));
}

// The same fixture over a file system whose failures a test sets before Convert: errors for single
// renames by old name, the name a file is left under, or an error on opening the directory.
struct ProgressWindowFaults : ProgressWindow {
  ProgressWindowFaults() : ProgressWindow(faulty) {}
  FaultyFileSystem faulty;
};

TEST_F(ProgressWindowFaults, FailedRenamesAreNotCountedAndAreReportedAfterTheRun) {
  // One file for each outcome: "a b.txt" needs no change, a_b.txt finds that name taken, c_d.txt
  // gets the injected error, and e_f.txt is renamed. The last one shows that a failure does not
  // stop the run, and the counter ends at 1/4.
  dir.AddFiles({"a b.txt", "a_b.txt", "c_d.txt", "e_f.txt"});
  faulty.rename_errors["c_d.txt"] = std::make_error_code(std::errc::permission_denied);
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);

  windows.Convert([&] {
    EXPECT_EQ(form2.label3->text(), "1/4");
    EXPECT_EQ(form2.label1->text(), "e_f.txt");
    EXPECT_EQ(form2.label2->text(), "e f.txt");
  });

  EXPECT_EQ(dir.Names(), (Names{"a b.txt", "a_b.txt", "c_d.txt", "e f.txt"}));
  // Both failures arrive in a single message, in the order the files were met.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].over, &form2);
  EXPECT_EQ(dialogs.messages[0].text,
            QString::fromUtf8("2 file non sono stati rinominati:\n\n"
                              "a_b.txt → a b.txt: esiste già un file con quel nome\n"
                              "c_d.txt → c d.txt: accesso negato"));
}

TEST_F(ProgressWindowFaults, ReportSaysWhereAFileThatCouldNotBePutBackIsNow) {
  dir.AddFiles({"a_b.txt", "c_d.txt"});
  faulty.rename_errors["a_b.txt"] = std::make_error_code(std::errc::io_error);
  // Simulates a rename that stopped halfway: the file has lost its old name without getting the
  // new one, so the report has to give the name it now bears.
  faulty.left_under["a_b.txt"] = "zavfiles-unfinished-1-a_b.txt";
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);

  windows.Convert([] {});

  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            QString::fromUtf8("1 file non è stato rinominato:\n\n"
                              "a_b.txt → a b.txt: %1 "
                              "(il file ora si chiama \"zavfiles-unfinished-1-a_b.txt\")")
                .arg(ReasonText(std::make_error_code(std::errc::io_error))));
}

TEST_F(ProgressWindowFaults, ReportNamesTheFirstFailuresAndListsThemAll) {
  // Two failures more than the text lists. Numbers from 100 keep three digits, so alphabetical and
  // numeric order agree. The literals below (12, f_109, f_110, f_111) hold for a limit of 10 and
  // must change with kFailuresListed.
  for (int i = 0; i < TForm2::kFailuresListed + 2; ++i) {
    const std::string name = "f_" + std::to_string(100 + i);
    dir.AddFile(name);
    faulty.rename_errors[name] = std::make_error_code(std::errc::filename_too_long);
  }
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  windows.Convert();

  ASSERT_EQ(dialogs.messages.size(), 1u);
  const QString text = dialogs.messages[0].text;
  EXPECT_TRUE(text.startsWith("12 file non sono stati rinominati:")) << text.toStdString();
  // The reason appears once per listed failure, so counting it counts the lines.
  EXPECT_EQ(text.count(QString::fromUtf8("nome troppo lungo")), TForm2::kFailuresListed);
  EXPECT_TRUE(text.contains("f_109 → f 109")) << text.toStdString();
  EXPECT_FALSE(text.contains("f_110"));
  EXPECT_TRUE(text.endsWith(QString::fromUtf8("… e altri 2."))) << text.toStdString();
  // Every failure can be seen, the last two too.
  const QStringList& list = dialogs.messages[0].list;
  ASSERT_EQ(list.size(), TForm2::kFailuresListed + 2);
  EXPECT_EQ(list.front(), QString::fromUtf8("f_100 → f 100: nome troppo lungo"));
  EXPECT_EQ(list.back(), QString::fromUtf8("f_111 → f 111: nome troppo lungo"));
}

TEST_F(ProgressWindowFaults, DirectoryThatCannotBeOpenedIsReportedAndNothingRenamed) {
  dir.AddFiles({"a_b.txt"});
  faulty.open_error = std::make_error_code(std::errc::permission_denied);
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);

  // A run that could not even open its directory still ends normally, with the button enabled so
  // that the window can be left.
  windows.Convert([&] { EXPECT_TRUE(form2.BitBtn1->isEnabled()); });

  EXPECT_EQ(dir.Names(), Names{"a_b.txt"});
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].over, &form2);
  EXPECT_EQ(dialogs.messages[0].text.toStdString(),
            "Impossibile aprire la directory \"" + dir.path() +
                "\": accesso negato.\nNessun file è stato rinominato.");
}

TEST_F(ProgressWindow, EnterClosesAfterTheRunAndEscapeDoesNot) {
  UseDirectory(dir);
  windows.Convert({}, [&] {
    ASSERT_EQ(QApplication::focusWidget(), form2.BitBtn1);
    // Escape has to be tried first, since Return closes the window and would leave nothing to
    // test.
    QTest::keyClick(form2.BitBtn1, Qt::Key_Escape);
    EXPECT_TRUE(form2.isVisible());
    QTest::keyClick(form2.BitBtn1, Qt::Key_Return);
    EXPECT_FALSE(form2.isVisible());
  });
  EXPECT_FALSE(form2.isVisible());
}

TEST_F(ProgressWindow, EnterClosesAlsoFromAFieldAndTheCloseBoxCloses) {
  UseDirectory(dir);
  windows.Convert({}, [&] {
    form2.label3->setFocus();
    // Key_Enter is the keypad key and Key_Return the main one; the test above covers the other.
    // With the focus in a field, the key still has to reach the button's action.
    QTest::keyClick(form2.label3, Qt::Key_Enter);
    EXPECT_FALSE(form2.isVisible());
  });
  windows.Convert({}, [&] { form2.close(); });
  EXPECT_FALSE(form2.isVisible());
}

TEST_F(ProgressWindow, RunsOncePerShowing) {
  dir.AddFile("a");
  UseDirectory(dir);
  int runs = 0;
  QObject::connect(&form2, &TForm2::RunEnded, [&] { ++runs; });
  windows.Convert({}, [&] {
    // Activation again during the same showing starts nothing.
    QApplication::setActiveWindow(&form1);
    QApplication::setActiveWindow(&form2);
    // Keeps the event loop going for a moment, so that a second run wrongly started by the
    // activation would have time to end and be counted.
    QTest::qWait(20);
    EXPECT_EQ(runs, 1);
    QTest::mouseClick(form2.BitBtn1, Qt::LeftButton);
  });
  // A new showing of the same window does start a new run, which brings the count to 2.
  windows.Convert();
  EXPECT_EQ(runs, 2);
}

// Until its run starts nothing closes the window: the close box and Escape
// pressed as it appears leave it up, and the run still happens.
TEST_F(ProgressWindow, NothingClosesTheWindowBeforeTheRunStarts) {
  dir.AddFile("a_b");
  UseDirectory(dir);
  ClickIndicator(form1.CheckBox1);
  int runs = 0;
  QObject::connect(&form2, &TForm2::RunEnded, [&] { ++runs; });
  // Right after the window is shown, before the window system has put it on
  // screen.
  EventSpy on_show(&form2, QEvent::Show, [&] {
    // The zero timer defers the attempts until the event loop turns again, after the Show event
    // has been handled. The check on runs confirms that they come before the end of the run.
    QTimer::singleShot(0, &form2, [&] {
      EXPECT_EQ(runs, 0);
      form2.close();
      QTest::keyClick(&form2, Qt::Key_Escape);
      QTest::keyClick(&form2, Qt::Key_Return);
    });
  });
  windows.Convert([&] { EXPECT_TRUE(form2.isVisible()); });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dir.Names(), Names{"a b"});
}

// The run starts once the window is on screen, and the controls that change
// are really painted while it goes on, at the display's pace: counted as the
// paint events they receive between the first rename and the last one.
TEST(ProgressWindowPaint, ControlsArePaintedWhileTheRunGoesOn) {
  const int files = 3000;
  WatchedRun run(files);
  TForm2& form2 = run.windows.form2;

  // The counter as each of its paints during the run showed it.
  std::vector<QString> counters_painted;
  // Recording stops when RunEnded is emitted, so paints after the run cannot make up for ones
  // missing during it.
  bool running = true;
  QObject::connect(&form2, &TForm2::RunEnded, [&] { running = false; });
  EventSpy counter_paints(form2.label3, QEvent::Paint, [&] {
    if (running) counters_painted.push_back(form2.label3->text());
  });
  EventSpy bar_paints(form2.ProgressBar1, QEvent::Paint);
  int renames = 0;
  int bar_paints_at_first = 0;
  int bar_paints_at_last = 0;
  bool exposed_at_first = false;
  // Called before each rename, which makes the first and last calls the limits of the measured
  // span. Counters painted before the first rename are dropped there.
  run.disk.before_rename = [&](const char*, const char*) {
    if (++renames == 1) {
      bar_paints_at_first = bar_paints.count;
      // windowHandle is null until the native window exists, so it is tested before isExposed.
      exposed_at_first = form2.windowHandle() && form2.windowHandle()->isExposed();
      counters_painted.clear();
    }
    if (renames == files) bar_paints_at_last = bar_paints.count;
    // Gives the run a minimum length, about 300 ms for 3000 files, so that several frames fit into
    // it on a fast disk too.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  run.windows.Convert([&] { EXPECT_EQ(form2.label3->text(), "3000/3000"); });

  EXPECT_TRUE(exposed_at_first);
  // 3000 files at 0.1 ms or more each: 18 frames at least.
  const int bar_frames = bar_paints_at_last - bar_paints_at_first;
  // The lower bound is far below the expected number of frames, to tolerate a slow machine. The
  // upper one, 300, rules out a repaint for every file.
  EXPECT_GE(bar_frames, 3);
  EXPECT_LT(bar_frames, files / 10);
  ASSERT_GE(counters_painted.size(), 4u);
  // Each frame shows the progress reached, and the last one the end.
  int previous = 0;
  // Leaves out the last entry, which is checked after the loop. Writing i + 1 on the left avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < counters_painted.size(); ++i) {
    const QStringList parts = counters_painted[i].split('/');
    ASSERT_EQ(parts.size(), 2) << counters_painted[i].toStdString();
    // During a run the second number is the files processed so far, not the final total. Every
    // file here gets renamed, so the two agree, as in "170/170".
    EXPECT_EQ(parts[0], parts[1]);
    EXPECT_GT(parts[1].toInt(), previous);
    EXPECT_LT(parts[1].toInt(), files);
    previous = parts[1].toInt();
  }
  // Since recording ends with RunEnded, this also proves that the final count is painted before
  // the signal is emitted.
  EXPECT_EQ(counters_painted.back(), "3000/3000");
}

// What the X server shows under the progress window, read back from its
// screen (not drawn again by the window), from the run's first file on and
// after the run: the whole window as it draws itself, under a window
// manager that frames it (and maps it into its frame) as under none.
TEST(ProgressWindowPaint, TheScreenShowsTheWholeWindowFromTheFirstFileOnAndAfterTheRun) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    GTEST_SKIP() << "reads the X server's screen";
  WatchedRun run(4);
  TForm2& form2 = run.windows.form2;
  const auto on_screen = [&] {
    const QPoint origin = form2.mapToGlobal(QPoint(0, 0));
    return form2.screen()
        ->grabWindow(0, origin.x(), origin.y(), form2.width(), form2.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  const auto drawn = [&] { return form2.grab().toImage().convertToFormat(QImage::Format_RGB32); };
  // The parts that no file changes: the frames' captions and "Esci" (the
  // fields show the run's values at its next repaint).
  const auto still = [&](const QImage& image) {
    std::vector<QImage> parts;
    const qreal scale = image.devicePixelRatio();
    for (QGroupBox* box : {form2.GroupBox4, form2.GroupBox1, form2.GroupBox2, form2.GroupBox3}) {
      const QRect caption = GroupBoxPart(box, QStyle::SC_GroupBoxLabel).translated(box->pos());
      parts.push_back(image.copy(QRect(caption.topLeft() * scale, caption.size() * scale)));
    }
    parts.push_back(image.copy(QRect(form2.BitBtn1->pos() * scale, form2.BitBtn1->size() * scale)));
    return parts;
  };
  QImage first_screen;
  QImage first_drawn;
  run.disk.before_rename = [&](const char*, const char*) {
    if (!first_screen.isNull()) return;
    first_screen = on_screen();
    first_drawn = drawn();
  };
  QImage after_screen;
  QImage after_drawn;
  run.windows.Convert([&] {
    // Once the window system has had its say (a window manager maps, frames
    // and exposes the window again) and the window has answered it.
    (void)QTest::qWaitFor([&] {
      after_screen = on_screen();
      after_drawn = drawn();
      return after_screen == after_drawn;
    });
  });
  ASSERT_FALSE(first_screen.isNull()) << "the run renamed nothing";
  if (first_screen.size() != first_drawn.size())
    GTEST_SKIP() << "the platform hands out the scaled window's buffer at its unscaled size";
  // Buttons are drawn disabled during the run, enabled after it: each shot
  // is held against the window's own drawing at the same moment.
  EXPECT_EQ(still(first_screen), still(first_drawn))
      << "the window was not on the screen whole as its run began";
  EXPECT_EQ(after_screen, after_drawn) << "the window is not on the screen whole after its run";
}

}  // namespace
}  // namespace zav::testing
