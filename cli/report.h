// SPDX-License-Identifier: MIT
// How zavfiles-cli shows a run or an undo: the same lines, counter, progress
// bar and exit status for both, in the words of each.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "environment.h"

namespace zav {

// A line per rename on standard output, the failures on standard error as
// they happen, the counter at the end, and a progress bar when that helps.
class CliReport final : public ProgressObserver {
 public:
  enum class Kind { kRun, kUndo };

  CliReport(std::ostream& out, std::ostream& err, Kind kind, bool dry_run, bool quiet,
            const CliEnvironment& environment);

  // An undo of the run numbered `number` in --history, not of the last one.
  void UndoesRun(std::uint64_t number) { run_number_ = number; }

  void RunStarted(std::string_view directory) override;
  // A run over files of several folders, or the undo of one: a line for
  // each folder, before its files.
  void FolderStarted(std::string_view directory) override;
  void Listed(std::size_t count) override { total_ = count; }
  void ThroughTemporary(std::size_t index, std::string_view, std::string_view) override {
    aside_ = index;
  }
  void Renamed(std::size_t index, std::string_view old_name, std::string_view new_name) override;
  void LeftUnder(std::size_t, std::string_view, std::string_view left_as) override {
    left_under_ = left_as;
  }
  void RenameFailed(std::size_t index, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override;
  void FileDone(std::size_t index, std::size_t renamed) override;
  bool StopRequested() override { return stop_signal_ != nullptr && *stop_signal_ != 0; }
  // Kept for the caller to name each line: nothing is renamed.
  bool NamesRefused(const std::vector<NameProblem>& problems) override {
    name_problems_ = problems;
    return false;
  }
  const std::vector<NameProblem>& NameProblems() const { return name_problems_; }
  void RunFinished(const RunSummary& summary) override;

  // Ends the report: clears the bar, prints the counter and what cut the
  // run short. Returns the exit status.
  int Finish();

 private:
  void AppendPair(std::string_view old_name, std::string_view new_name);
  void DrawBarWhenDue();
  void ClearBar();
  void DrawBar();

  // The file that stepped aside for a cycle of new names, until it is told of.
  std::size_t aside_ = SIZE_MAX;
  std::ostream& out_;
  std::ostream& err_;
  const Kind kind_;
  const bool dry_run_;
  const bool quiet_;
  const bool progress_;
  const std::chrono::milliseconds progress_delay_;
  const volatile std::sig_atomic_t* const stop_signal_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool bar_shown_ = false;
  int signal_ = 0;  // the signal that stopped the run
  std::size_t total_ = 0;
  std::size_t renamed_ = 0;
  std::size_t processed_ = 0;
  std::size_t failed_ = 0;
  std::string line_;
  std::string left_under_;  // where the file of the next failure was left, if anywhere else
  std::string folder_;      // of a run over several folders: the folder of the files told now
  std::optional<std::uint64_t> run_number_;
  std::vector<NameProblem> name_problems_;
};

}  // namespace zav
