// SPDX-License-Identifier: MIT
#include "cli.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "escape.h"
#include "undo.h"

namespace zav {
namespace {

// Shows one run on the terminal: a line per rename, the failures, the
// counter, and a progress bar when that helps.
class CliReport final : public ProgressObserver {
 public:
  CliReport(std::ostream& out, std::ostream& err, const CliRequest& request,
            const CliEnvironment& environment)
      : out_(out),
        err_(err),
        dry_run_(request.dry_run),
        quiet_(request.quiet),
        progress_(environment.progress_terminal && !request.quiet),
        progress_delay_(environment.progress_delay),
        stop_signal_(environment.stop_signal),
        start_(std::chrono::steady_clock::now()) {}

  void Listed(std::size_t count) override { total_ = count; }

  void Renamed(std::size_t /*index*/, std::string_view old_name,
               std::string_view new_name) override {
    if (quiet_) return;
    line_.clear();
    AppendPair(old_name, new_name);
    line_ += '\n';
    out_.write(line_.data(), std::streamsize(line_.size()));
  }

  void RenameFailed(std::size_t /*index*/, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override {
    ++failed_;
    line_.clear();
    if (dry_run_ && !quiet_) {
      // The preview marks the failure in place, among the other renames.
      AppendPair(old_name, new_name);
      line_ += "  (would fail: ";
      line_ += reason.message();
      line_ += ")\n";
      out_.write(line_.data(), std::streamsize(line_.size()));
      return;
    }
    line_ += kProgram;
    line_ += dry_run_ ? ": would not rename " : ": cannot rename ";
    AppendQuotedName(line_, old_name);
    line_ += " to ";
    AppendQuotedName(line_, new_name);
    line_ += ": ";
    line_ += reason.message();
    if (!left_under_.empty()) {
      line_ += "; it could not be put back and is now named ";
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

  void LeftUnder(std::size_t, std::string_view, std::string_view left_as) override {
    left_under_ = left_as;
  }

  void FileDone(std::size_t index, std::size_t renamed) override {
    renamed_ = renamed;
    processed_ = index + 1;
    DrawBarWhenDue();
  }

  bool StopRequested() override { return stop_signal_ != nullptr && *stop_signal_ != 0; }

  void RunFinished(const RunSummary& summary) override {
    // A signal that came after the last file cut nothing short.
    if (summary.stopped) signal_ = int(*stop_signal_);
  }

  // Ends the run: clears the bar, prints the counter and what cut the run
  // short. Returns the exit status.
  int Finish() {
    ClearBar();
    const int signal = signal_;
    std::string counter = std::to_string(renamed_) + '/' + std::to_string(processed_) +
                          (dry_run_ ? " would be renamed" : " renamed");
    if (failed_ != 0)
      counter += ", " + std::to_string(failed_) + (dry_run_ ? " would fail" : " failed");
    if (dry_run_) counter += " (dry run: nothing was renamed)";
    if (signal != 0) {
      counter += " (interrupted by " + SignalName(signal) + " after " + std::to_string(processed_) +
                 " of " + std::to_string(total_) + " files)";
    }
    out_.flush();
    const bool output_cut = !out_;
    if (!quiet_ && !output_cut) {
      out_ << counter << '\n';
      out_.flush();
    }
    if (output_cut) {
      err_ << kProgram << ": standard output was closed: the renames from then on are not "
           << "listed; " << counter << '\n';
    } else if (signal != 0) {
      err_ << kProgram << ": interrupted by " << SignalName(signal) << " after " << processed_
           << " of " << total_ << " files\n";
    }
    err_.flush();
    if (signal != 0) return kExitSignalBase + signal;
    if (output_cut || !err_) return kExitOutputCut;
    return failed_ == 0 ? kExitOk : kExitSomeFailed;
  }

 private:
  void DrawBarWhenDue() {
    // The clock is read every 64 files only: a run of small renames is fast.
    if (!progress_ || (processed_ & 63) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < progress_delay_ || now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    DrawBar();
  }

  void AppendPair(std::string_view old_name, std::string_view new_name) {
    AppendQuotedName(line_, old_name);
    line_ += " -> ";
    AppendQuotedName(line_, new_name);
  }

  void ClearBar() {
    if (!bar_shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    bar_shown_ = false;
  }

  void DrawBar() {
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

  std::ostream& out_;
  std::ostream& err_;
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
};

}  // namespace

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  if (const int status = RunJournalCommand(argc, argv, out, err, environment); status >= 0)
    return status;
  CliRequest request;
  if (const int status = ParseCommandLine(argc, argv, request, out, err); status >= 0)
    return status;

  FileSystem& real = environment.Files();
  FileSystem& fs = request.dry_run ? DryRunFileSystem() : real;

  DirectoryListing listing;
  CliReport report(out, err, request, environment);
  // No listing re-read after the run: the tool makes one run and exits.
  const RunSummary summary =
      ConvertDirectory(fs, listing, EffectiveOptions(request.options), request.directory, report,
                       request.dry_run ? nullptr : environment.journal);
  if (const std::error_code error = summary.error) {
    out.flush();
    err << kProgram << ": cannot read directory " << Quoted(request.directory) << ": "
        << error.message() << '\n';
    return kExitUsage;
  }
  const int status = report.Finish();
  ReportUnrecorded(summary, environment, err);
  return status;
}

}  // namespace zav
