// SPDX-License-Identifier: MIT
// The history window, "Cronologia": every run the journals keep, newest
// first, and what taking the chosen one back would do (the undo itself over
// the dry-run file system); taken back on confirmation, in the progress
// window.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <string>

#include "dialogs.h"
#include "engine/engine.h"

namespace zav {

class UndoRows;

class Cronologia : public QDialog {
  Q_OBJECT
 public:
  // The columns of the runs' list.
  enum Column { kNumber, kDate, kFolder, kOptions, kFiles, kState, kColumns };
  // How long the chosen row must stay chosen before its undo is previewed:
  // the arrow keys pass over rows without an undo's dry run for each.
  static constexpr std::chrono::milliseconds kPreviewDelay{150};

  // Takes runs back on `fs`; `preview_fs` answers what an undo would do
  // without doing it.
  explicit Cronologia(Dialogs& dialogs = QtDialogs::Instance(), FileSystem& fs = PosixFileSystem(),
                      FileSystem& preview_fs = DryRunFileSystem(), QWidget* parent = nullptr);

  // Where the journals are; set by the start-up. The list is empty without it.
  JournalStore* Journal = nullptr;
  // Shows the undo of `target` in the progress window and returns when the
  // user has closed it; set by the start-up.
  std::function<void(UndoTarget& target)> OnTakeBack;

  // Shows the window, the history read afresh, and returns once it is closed.
  void ShowHistory();
  // Reads the journals again and lists them, the newest run chosen.
  void Refresh();
  // The journal of the chosen row, "" when none.
  std::string ChosenJournal() const;
  // Whether the row `row` can be chosen to be taken back.
  bool Choosable(int row) const;

  QLabel* Label1;
  QTreeWidget* ListView1;  // the runs, newest first
  QLabel* Label3;
  QLabel* Label2;        // what taking the chosen run back would do, or why it cannot be
  QTreeView* ListView2;  // its files, as the undo would meet them
  QPushButton* Button1;  // "&Annulla la conversione"
  QPushButton* Button2;  // "&Chiudi"

 signals:
  // What taking the chosen run back would do is shown.
  void PreviewShown();

 protected:
  // The list of runs has the keyboard whenever the window is shown.
  void showEvent(QShowEvent* event) override;

 private:
  void ShowPreview();
  void Button1Click();
  // Why `error` keeps the chosen run from being taken back, in words.
  QString Refusal(std::error_code error, const UndoTarget& target) const;

  Dialogs& dialogs_;
  FileSystem& fs_;
  FileSystem& preview_fs_;
  UndoRows* rows_;
  QTimer pending_;
  std::size_t would_give_back_ = 0;  // by the chosen run's undo, as last previewed
};

}  // namespace zav
