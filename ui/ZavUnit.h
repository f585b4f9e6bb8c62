// SPDX-License-Identifier: MIT
// The main window: the directory, the options of the next run and the
// buttons that start it and leave the program.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "dialogs.h"
#include "engine/engine.h"
#include "run_request.h"
#include "widgets.h"

namespace zav {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // `preview_fs` answers what a rename on `fs` would do without making it.
  explicit TForm1(FileSystem& fs = PosixFileSystem(), Dialogs& dialogs = QtDialogs::Instance(),
                  FileSystem& preview_fs = DryRunFileSystem());

  // The options of the next run, read from the controls whatever their
  // enabled state; texts as the bytes the file system uses.
  RenameOptions Options() const;
  // The directory field as the bytes the file system uses.
  std::string DirectoryText() const;

  // Shows the run "&Converti" asks for once the directory exists, returning
  // when the user is done with it; set by the start-up.
  std::function<void(const RunRequest&)> OnConvert;
  // Where runs are journalled so that they can be undone; set by the
  // start-up. Runs are not journalled without it.
  JournalStore* Journal = nullptr;

  // The kept list of the directory last read, in place of a hidden file list box.
  DirectoryListing FileListBox1;

  QLabel* Label2;
  QLineEdit* Edit6;
  ZavSpeedButton* SpeedButton1;
  ZavCheckBox* CheckBox1;
  ZavCheckBox* CheckBox2;
  ZavCheckBox* CheckBox3;
  ZavCheckBox* CheckBox4;
  ZavCheckBox* CheckBox5;
  QLineEdit* edit1;
  QLabel* Label1;
  QLineEdit* edit2;
  ZavCheckBox* CheckBox6;
  ZavCheckBox* CheckBox7;
  ZavCheckBox* CheckBox8;
  ZavCheckBox* CheckBox9;
  ZavCheckBox* CheckBox10;
  ZavCheckBox* CheckBox12;
  QLineEdit* Edit5;
  ZavCheckBox* CheckBox14;
  QLineEdit* Edit7;
  ZavCheckBox* CheckBox11;
  ZavCheckBox* CheckBox13;
  ZavGroupBox* GroupBox1;
  ZavRadioGroup* RadioGroup1;
  QLineEdit* Edit3;
  ZavRadioGroup* RadioGroup2;
  ZavRadioGroup* RadioGroup3;
  QLineEdit* Edit4;
  QPushButton* Button1;
  QPushButton* Button2;

  void SpeedButton1Click();
  void Button1Click();
  void Button2Click();
  void CheckBox11Click();
  void CheckBox12Click();
  void RadioGroup1Click();
  void RadioGroup3Click();
  // Ctrl+Z: asks whether to take back the last run on the directory of
  // Edit6 (with `most_recent`, the most recent run on any directory, whose
  // path then goes into Edit6) and runs the undo through the progress window.
  void UndoLastRun(bool most_recent = false);

 protected:
  // Closing the main window ends the program: the folder browser goes with it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetRadioGroupsEnabled(bool enabled);

  FileSystem& fs_;
  FileSystem& preview_fs_;
  Dialogs& dialogs_;
  bool browsing_ = false;
};

}  // namespace zav
