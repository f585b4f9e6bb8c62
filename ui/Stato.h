// SPDX-License-Identifier: MIT
// The progress window: runs the conversion as soon as it is on screen and
// shows its progress while it goes, then waits for "Esci".
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "dialogs.h"
#include "engine/engine.h"
#include "run_request.h"
#include "screen_reader.h"
#include "widgets.h"

namespace zav {

class TForm2 : public QDialog, public ProgressObserver {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Shows the window modally and, once it is on screen, makes the run asked
  // for on `fs`, reporting to the user through `dialogs`. Returns when the
  // user has closed the window.
  int Run(FileSystem& fs, Dialogs& dialogs, const RunRequest& request);

  // The run, on the directory as it is now. Runs once per showing, before
  // the window handles any input.
  void FormShow();

  // The shortest time between two repaints during a run: one frame of a
  // 60 Hz display. The window is repainted after the last file in any case.
  static constexpr std::chrono::milliseconds kFrameTime{16};
  // How many failed renames the report after a run names in its text; a
  // longer report shows them all in a list under it.
  static constexpr int kFailuresListed = 10;

  ZavGroupBox* GroupBox4;
  ZavTextField* label4;
  ZavGroupBox* GroupBox1;
  ZavTextField* label1;
  ZavGroupBox* GroupBox2;
  ZavTextField* label2;
  ZavGroupBox* GroupBox3;
  ZavTextField* label3;
  ZavProgressBar* ProgressBar1;
  ZavAutoLabel* Label6;
  ZavBitBtn* BitBtn1;

 signals:
  // Emitted when FormShow has ended.
  void RunEnded();

 public:
  // The files the last run or undo renamed, as paths: the old path (the
  // folder as the run told it, then the name) to the new.
  const std::map<std::string, std::string>& Moved() const { return moved_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ProgressObserver
  void RunStarted(std::string_view directory) override;
  void FolderStarted(std::string_view directory) override;
  void Listed(std::size_t count) override;
  void FileStarted(std::size_t index) override;
  void Kept(std::size_t index, std::string_view name) override;
  void Renamed(std::size_t index, std::string_view old_name, std::string_view new_name) override;
  void LeftUnder(std::size_t index, std::string_view old_name, std::string_view left_as) override;
  void RenameFailed(std::size_t index, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override;
  void FileDone(std::size_t index, std::size_t renamed) override;
  void RunFinished(const RunSummary& summary) override;

  void Repaint(bool at_once = false);
  // Writes the values kept since the last frame into their controls and
  // returns the part of the window they cover.
  QRegion ShowPending();
  void ReportFailures();
  QString UnrecordedText() const;
  // The journals' folder of the run shown, named beside a fault of it.
  std::string JournalFolder() const;

  // What the run being shown works on; set only while Run() has the window up.
  FileSystem* fs_ = nullptr;
  Dialogs* dialogs_ = nullptr;
  const RunRequest* request_ = nullptr;
  std::error_code unrecorded_;  // why the last run cannot be undone
  std::string refused_file_;    // the file of a selection that stopped it before any rename
  std::string folder_;          // of a run over files of several folders: the folder now
  std::string where_;           // the folder of the files told now, "/" last
  std::map<std::string, std::string> moved_;
  bool run_started_ = false;  // this showing's run has been started
  bool run_pending_ = false;  // waiting for the window to be on screen
  // Values of the run not yet written into the controls.
  struct Pending {
    std::size_t position = 0;
    std::size_t percent = 0;
    std::size_t renamed = 0;
    std::size_t processed = 0;
    std::string old_name;
    std::string new_name;
    bool position_changed = false;
    bool percent_changed = false;
    bool renamed_changed = false;
    bool counter_changed = false;
  } pending_;
  std::size_t files_ = 0;
  std::size_t started_ = 0;  // files of the run started so far
  std::size_t failed_ = 0;
  QStringList failures_;    // a line for each failed rename, and each file an undo left
  std::string left_under_;  // where the file being reported now was left
  std::chrono::steady_clock::time_point last_repaint_;
  std::optional<ScreenReaderDuringRun> reader_;  // while the run goes on
};

}  // namespace zav
