// SPDX-License-Identifier: MIT
#include "undo.h"

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"

namespace zav {
namespace {

std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  char text[32];
  if (!::localtime_r(&t, &tm) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
    return std::to_string(seconds);
  return text;
}

// Shows an undo as a run is shown: a line per file given back, the files
// left on standard error, then the counter.
class UndoReport final : public ProgressObserver {
 public:
  UndoReport(std::ostream& out, bool dry_run, bool quiet,
             const volatile std::sig_atomic_t* stop_signal)
      : out_(out), dry_run_(dry_run), quiet_(quiet), stop_signal_(stop_signal) {}

  void Listed(std::size_t count) override { total_ = count; }

  void Renamed(std::size_t, std::string_view from, std::string_view to) override {
    if (quiet_) return;
    line_.clear();
    AppendQuotedName(line_, from);
    line_ += " -> ";
    AppendQuotedName(line_, to);
    line_ += '\n';
    out_ << line_;
  }
  void RenameFailed(std::size_t, std::string_view from, std::string_view to,
                    std::error_code reason) override {
    failures_ += kProgram;
    failures_ += dry_run_ ? ": would leave " : ": left ";
    AppendQuotedName(failures_, from);
    failures_ += " (was ";
    AppendQuotedName(failures_, to);
    failures_ += "): ";
    failures_ += reason.message();
    failures_ += '\n';
  }

  bool StopRequested() override { return stop_signal_ != nullptr && *stop_signal_ != 0; }
  void RunFinished(const RunSummary& summary) override {
    if (summary.stopped) signal_ = int(*stop_signal_);
  }

  const std::string& failures() const { return failures_; }
  std::size_t total() const { return total_; }
  // The signal that stopped the undo; 0 when none did.
  int signal() const { return signal_; }

 private:
  std::ostream& out_;
  const bool dry_run_;
  const bool quiet_;
  const volatile std::sig_atomic_t* const stop_signal_;
  std::size_t total_ = 0;
  int signal_ = 0;
  std::string line_;
  std::string failures_;
};

int Undo(std::string_view directory, bool dry_run, bool quiet, std::ostream& out, std::ostream& err,
         const CliEnvironment& environment) {
  // A dry run is the undo itself over the dry-run file system, recording nothing.
  FileSystem& fs = dry_run ? DryRunFileSystem() : environment.Files();
  JournalStore& store = *environment.journal;
  UndoTarget target;
  if (const std::error_code error = FindUndo(fs, store, directory, target)) {
    err << kProgram << ": cannot undo in " << Quoted(directory) << ": " << error.message();
    if (error == JournalError::kDamaged && !target.run.name.empty())
      err << " (" << Quoted(store.Folder() + "/" + target.run.name) << ")";
    if (error == JournalError::kDamaged) err << ": nothing was renamed";
    err << '\n';
    return kExitUsage;
  }
  UndoReport report(out, dry_run, quiet, environment.stop_signal);
  const RunSummary summary = Undo(target, dry_run ? nullptr : &store, report);
  out.flush();
  if (summary.error) {
    err << kProgram << ": cannot undo in " << Quoted(directory) << ": " << summary.error.message()
        << '\n';
    return kExitUsage;
  }
  err << report.failures();
  if (summary.unrecorded)
    err << kProgram
        << ": the run was undone but cannot be marked so: " << summary.unrecorded.message() << '\n';
  std::string interrupted;
  if (const int signal = report.signal())
    interrupted = "interrupted by " + SignalName(signal) + " after " +
                  std::to_string(summary.processed) + " of " + std::to_string(report.total()) +
                  " files";
  if (!quiet) {
    out << summary.renamed << '/' << summary.processed
        << (dry_run ? " would be given back their old names" : " given back their old names");
    if (summary.failed != 0)
      out << ", " << summary.failed << (dry_run ? " would be left" : " left");
    if (dry_run) out << " (dry run: nothing was renamed)";
    if (!interrupted.empty()) out << " (" << interrupted << ")";
    out << '\n';
  }
  out.flush();
  if (!interrupted.empty()) {
    err << kProgram << ": " << interrupted << "; undo again to give back the rest\n";
    return kExitSignalBase + report.signal();
  }
  return summary.failed == 0 ? kExitOk : kExitSomeFailed;
}

int History(std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  JournalStore& store = *environment.journal;
  std::vector<KeptRun> runs;
  if (const std::error_code error = LoadJournals(store, runs)) {
    err << kProgram << ": cannot read the journals in " << Quoted(store.Folder()) << ": "
        << error.message() << '\n';
    return kExitUsage;
  }
  // Oldest first, as a log reads.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (run->error) {
      out << "?                    " << Quoted(store.Folder() + "/" + run->name) << "  "
          << run->error.message() << '\n';
      continue;
    }
    const RunRecord& r = run->record;
    out << LocalTime(r.time) << "  " << Quoted(r.directory) << "  ";
    if (r.closed) {
      out << r.renamed << " renamed";
      if (r.failed != 0) out << ", " << r.failed << " failed";
      if (r.interrupted) out << ", interrupted";
    } else {
      out << r.files.size() << " planned, cut short";
    }
    if (r.undone) {
      out << "  undone";
    } else if (r.partly_undone) {
      out << "  partly undone (" << r.given_back << " given back, " << r.left << " left)";
    }
    out << '\n';
  }
  return kExitOk;
}

}  // namespace

void ReportUnrecorded(const RunSummary& summary, const CliEnvironment& environment,
                      std::ostream& err) {
  if (!summary.unrecorded) return;
  err << kProgram << ": this run cannot be undone: its journal could not be written in "
      << Quoted(environment.journal->Folder()) << ": " << summary.unrecorded.message() << '\n';
}

int RunJournalCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                      const CliEnvironment& environment) {
  bool undo = false, history = false, dry_run = false, quiet = false;
  std::vector<std::string_view> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--undo") {
      undo = true;
    } else if (arg == "--history") {
      history = true;
    } else if (arg == "-n" || arg == "--dry-run") {
      dry_run = true;
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) operands.push_back(argv[i]);
    } else if (arg.size() > 1 && arg.front() == '-') {
      operands.push_back({});  // another option: checked below
      if (undo || history)
        return UsageError(err,
                          "--undo and --history take no option but --dry-run and --quiet, not " +
                              std::string(arg));
    } else {
      operands.push_back(arg);
    }
  }
  if (!undo && !history) return -1;
  if (undo && history) return UsageError(err, "--undo and --history go one at a time");
  if (!environment.journal || environment.journal->Folder().empty()) {
    err << kProgram << ": no journal folder: set HOME or XDG_STATE_HOME\n";
    return kExitUsage;
  }
  if (history) {
    if (!operands.empty() || dry_run || quiet)
      return UsageError(err, "--history takes nothing more");
    return History(out, err, environment);
  }
  if (operands.size() != 1) return UsageError(err, "--undo takes one DIRECTORY");
  return Undo(operands.front(), dry_run, quiet, out, err, environment);
}

}  // namespace zav
