// SPDX-License-Identifier: MIT
#include "report.h"

#include <algorithm>
#include <csignal>
#include <ostream>
#include <string>

#include "escape.h"
#include "exit_status.h"
#include "reasons.h"
#include "text.h"

namespace zav {
namespace {

// What a report calls things, a run's way or an undo's.
struct Words {
  std::string_view done, would_be_done;   // the counter: "2/3 renamed"
  std::string_view failed, would_fail;    // the counter's ", 1 failed"
  std::string_view fails, would_fail_to;  // a failure: "cannot rename A to B", "left A (was B)"
  std::string_view between, after;        // around the second name of a failure
  std::string_view again;                 // after an interruption
};

constexpr Words kRunWords{N_("renamed"),
                          N_("would be renamed"),
                          N_("failed"),
                          N_("would fail"),
                          N_("cannot rename "),
                          N_("would not rename "),
                          N_(" to "),
                          "",
                          ""};
constexpr Words kUndoWords{N_("given back their old names"),
                           N_("would be given back their old names"),
                           N_("left"),
                           N_("would be left"),
                           N_("left "),
                           N_("would leave "),
                           N_(" (was "),
                           ")",
                           N_("; undo again to give back the rest")};

const Words& WordsOf(CliReport::Kind kind) {
  return kind == CliReport::Kind::kRun ? kRunWords : kUndoWords;
}

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return _("signal ") + std::to_string(signal);
  }
}

}  // namespace

CliReport::CliReport(std::ostream& out, std::ostream& err, Kind kind, bool dry_run, bool quiet,
                     const CliEnvironment& environment)
    : out_(out),
      err_(err),
      kind_(kind),
      dry_run_(dry_run),
      quiet_(quiet),
      progress_(environment.progress_terminal && !quiet),
      progress_delay_(environment.progress_delay),
      stop_signal_(environment.stop_signal),
      start_(std::chrono::steady_clock::now()) {}

void CliReport::RunStarted(std::string_view directory) {
  // The run was given its directory on the command line; an undo takes back
  // what the journal recorded, so it says where.
  if (kind_ != Kind::kUndo || quiet_) return;
  if (run_number_) {
    line_ = dry_run_ ? _("Would take back run ") : _("Taking back run ");
    line_ += std::to_string(*run_number_);
    line_ += _(" on ");
  } else {
    line_ = dry_run_ ? _("Would take back the last run on ") : _("Taking back the last run on ");
  }
  AppendQuotedName(line_, directory);
  line_ += '\n';
  out_.write(line_.data(), std::streamsize(line_.size()));
}

void CliReport::FolderStarted(std::string_view directory) {
  folder_ = directory;
  if (quiet_) return;
  line_ = _("In ");
  AppendQuotedName(line_, directory);
  line_ += ":\n";
  out_.write(line_.data(), std::streamsize(line_.size()));
}

void CliReport::Renamed(std::size_t index, std::string_view old_name, std::string_view new_name) {
  if (quiet_) return;
  line_.clear();
  AppendPair(old_name, new_name);
  // A cycle of new names: this file went through a name of its own.
  if (index == aside_) line_ += _("  (through a temporary name)");
  line_ += '\n';
  out_.write(line_.data(), std::streamsize(line_.size()));
}

void CliReport::RenameFailed(std::size_t /*index*/, std::string_view old_name,
                             std::string_view new_name, std::error_code reason) {
  const Words& words = WordsOf(kind_);
  ++failed_;
  line_.clear();
  if (dry_run_ && !quiet_) {
    // The preview marks the failure in place, among the other renames.
    AppendPair(old_name, new_name);
    line_ += "  (";
    line_ += Tr(words.would_fail);
    line_ += ": ";
    line_ += CommandLineReason(reason);
    line_ += ")\n";
    out_.write(line_.data(), std::streamsize(line_.size()));
    return;
  }
  line_ += kProgram;
  line_ += ": ";
  line_ += Tr(dry_run_ ? words.would_fail_to : words.fails);
  // Standard error has no folder lines: a file of a run over several is
  // named with its folder.
  AppendQuotedName(line_,
                   folder_.empty() ? std::string(old_name) : folder_ + std::string(old_name));
  line_ += Tr(words.between);
  AppendQuotedName(line_, new_name);
  line_ += words.after;
  line_ += ": ";
  line_ += CommandLineReason(reason);
  if (!left_under_.empty()) {
    line_ += _("; it could not be put back and is now named ");
    AppendQuotedName(line_, left_under_);
    left_under_.clear();
  }
  line_ += '\n';
  // Reported at once and then forgotten: a run with a failure for every
  // file needs no more memory than one without.
  ClearBar();
  out_.flush();  // the renames before it come first where both streams meet
  err_.write(line_.data(), std::streamsize(line_.size()));
  err_.flush();
}

// Files are done in the run's order, not always their places' (a file
// whose new name another still holds waits for it): they are counted.
void CliReport::FileDone(std::size_t /*index*/, std::size_t renamed) {
  renamed_ = renamed;
  ++processed_;
  DrawBarWhenDue();
}

void CliReport::RunFinished(const RunSummary& summary) {
  // A signal that came after the last file cut nothing short.
  if (summary.stopped) signal_ = int(*stop_signal_);
}

int CliReport::Finish() {
  const Words& words = WordsOf(kind_);
  ClearBar();
  const int signal = signal_;
  std::string counter = std::to_string(renamed_) + '/' + std::to_string(processed_) + ' ' +
                        std::string(Tr(dry_run_ ? words.would_be_done : words.done));
  if (failed_ != 0) {
    counter += ", " + std::to_string(failed_) + ' ' +
               std::string(Tr(dry_run_ ? words.would_fail : words.failed));
  }
  if (dry_run_) counter += _(" (dry run: nothing was renamed)");
  const std::string interrupted = signal == 0
                                      ? std::string()
                                      : _("interrupted by ") + SignalName(signal) + _(" after ") +
                                            std::to_string(processed_) + _(" of ") +
                                            std::to_string(total_) + _(" files");
  if (signal != 0) counter += " (" + interrupted + ")";
  out_.flush();
  const bool output_cut = !out_;
  if (!quiet_ && !output_cut) {
    out_ << counter << '\n';
    out_.flush();
  }
  if (output_cut) {
    err_ << kProgram
         << _(": standard output was closed: the renames from then on are not "
              "listed; ")
         << counter << '\n';
  } else if (signal != 0) {
    err_ << kProgram << ": " << interrupted << Tr(words.again) << '\n';
  }
  err_.flush();
  if (signal != 0) return kExitSignalBase + signal;
  if (output_cut || !err_) return kExitOutputCut;
  return failed_ == 0 ? kExitOk : kExitSomeFailed;
}

void CliReport::AppendPair(std::string_view old_name, std::string_view new_name) {
  AppendQuotedName(line_, old_name);
  line_ += " -> ";
  AppendQuotedName(line_, new_name);
}

void CliReport::DrawBarWhenDue() {
  // The clock is read every 64 files only: a run of small renames is fast.
  if (!progress_ || (processed_ & 63) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < progress_delay_ || now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  DrawBar();
}

void CliReport::ClearBar() {
  if (!bar_shown_) return;
  err_ << "\r\x1b[K" << std::flush;
  bar_shown_ = false;
}

void CliReport::DrawBar() {
  constexpr std::size_t kWidth = 30;
  const std::size_t percent = total_ == 0 ? 100 : processed_ * 100 / total_;
  const std::size_t filled = std::min<std::size_t>(percent, 100) * kWidth / 100;
  std::string bar = "\r[";
  bar.append(filled, '#');
  bar.append(kWidth - filled, ' ');
  bar += "] ";
  bar += std::to_string(percent);
  bar += "% ";
  bar += std::to_string(processed_);
  bar += '/';
  bar += std::to_string(total_);
  err_ << bar << std::flush;
  bar_shown_ = true;
}

}  // namespace zav
