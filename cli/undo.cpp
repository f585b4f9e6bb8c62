// SPDX-License-Identifier: MIT
#include "undo.h"

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "escape.h"
#include "report.h"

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

// The journals' folder, or a message on `err` and null when there is none.
JournalStore* Journals(const CliEnvironment& environment, std::ostream& err) {
  if (!environment.journal || environment.journal->Folder().empty()) {
    err << kProgram << ": no journal folder: set HOME or XDG_STATE_HOME\n";
    return nullptr;
  }
  return environment.journal;
}

int RunUndo(std::string_view directory, bool dry_run, bool quiet, std::ostream& out,
            std::ostream& err, const CliEnvironment& environment) {
  JournalStore* const store = Journals(environment, err);
  if (!store) return kExitUsage;
  UndoTarget target;
  if (const std::error_code error = FindUndo(environment.Files(), *store, directory, target)) {
    err << kProgram << ": cannot undo in " << Quoted(directory) << ": " << error.message();
    if (error == JournalError::kDamaged && !target.run.name.empty())
      err << " (" << Quoted(store->Folder() + "/" + target.run.name) << ")";
    if (error == JournalError::kDamaged) err << ": nothing was renamed";
    err << '\n';
    return kExitUsage;
  }
  CliReport report(out, err, CliReport::Kind::kUndo, dry_run, quiet, environment);
  const RunSummary summary = Undo(target, *store, dry_run, report);
  if (summary.error) {
    out.flush();
    err << kProgram << ": cannot undo in " << Quoted(directory) << ": " << summary.error.message()
        << '\n';
    return kExitUsage;
  }
  const int status = report.Finish();
  if (summary.unrecorded)
    err << kProgram
        << ": the run was undone but cannot be marked so: " << summary.unrecorded.message() << '\n';
  return status;
}

int RunHistory(std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  JournalStore* const journals = Journals(environment, err);
  if (!journals) return kExitUsage;
  JournalStore& store = *journals;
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
  out.flush();
  // As a run whose listing was cut: the caller must not take it as whole.
  if (!out) {
    err << kProgram << ": standard output was closed: the history is not listed whole\n";
    err.flush();
  }
  return !out || !err ? kExitOutputCut : kExitOk;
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
  if (history) {
    if (!operands.empty() || dry_run || quiet)
      return UsageError(err, "--history takes nothing more");
    return RunHistory(out, err, environment);
  }
  if (operands.size() != 1) return UsageError(err, "--undo takes one DIRECTORY");
  return RunUndo(operands.front(), dry_run, quiet, out, err, environment);
}

}  // namespace zav
