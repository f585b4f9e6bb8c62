// SPDX-License-Identifier: MIT
#include "undo.h"

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "escape.h"
#include "exit_status.h"
#include "reasons.h"
#include "report.h"
#include "text.h"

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

// Which folder a fault of the journals' folder is about, where the message
// names none: " ('folder')", else nothing.
std::string FolderOf(std::error_code error, const JournalStore& store) {
  return error.category() == OwnFolderCategory() ? " (" + Quoted(store.Folder()) + ")" : "";
}

// The journals' folder, or a message on `err` and null when there is none.
JournalStore* Journals(const CliEnvironment& environment, std::ostream& err) {
  if (!environment.journal || environment.journal->Folder().empty()) {
    err << kProgram << _(": no journal folder: set HOME or XDG_STATE_HOME\n");
    return nullptr;
  }
  return environment.journal;
}

}  // namespace

int RunUndo(const CliUndo& request, std::ostream& out, std::ostream& err,
            const CliEnvironment& environment) {
  JournalStore* const store = Journals(environment, err);
  if (!store) return kExitUsage;
  const std::string& directory = request.directory;
  UndoTarget target;
  // A dry run is the undo itself over the dry-run file system, recording nothing.
  FileSystem& fs = request.dry_run ? DryRunFileSystem() : environment.Files();
  if (const std::error_code error = FindUndo(fs, *store, directory, target)) {
    err << kProgram << _(": cannot undo in ") << Quoted(directory) << ": "
        << CommandLineReason(error);
    if (!target.run.name.empty())
      err << " (" << Quoted(store->Folder() + "/" + target.run.name) << ")";
    else
      err << FolderOf(error, *store);
    if (error == JournalError::kDamaged || !target.run.name.empty())
      err << _(": nothing was renamed");
    // Told once: the next undo takes back the run before it.
    const bool not_undoable =
        error == JournalError::kUnrecorded || error == JournalError::kRenumbered;
    if (not_undoable && !request.dry_run && !RecordUndo(*store, target.run.name, true, 0, 0))
      err << _("; --undo again takes back the run before it");
    err << '\n';
    if (error == JournalError::kRenumbered)
      for (const std::string& name : UnfinishedNamesOf(target))
        err << kProgram << _(": a file of the run is left under ") << Quoted(name) << '\n';
    return kExitUsage;
  }
  CliReport report(out, err, CliReport::Kind::kUndo, request.dry_run, request.quiet, environment);
  const RunSummary summary = Undo(target, request.dry_run ? nullptr : store, report);
  if (summary.error) {
    out.flush();
    err << kProgram << _(": cannot undo in ") << Quoted(directory) << ": "
        << CommandLineReason(summary.error) << FolderOf(summary.error, *store) << '\n';
    return kExitUsage;
  }
  const int status = report.Finish();
  if (summary.unrecorded)
    err << kProgram << _(": the run was undone but cannot be marked so: ")
        << CommandLineReason(summary.unrecorded) << FolderOf(summary.unrecorded, *store) << '\n';
  return status;
}

int RunHistory(std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  JournalStore* const journals = Journals(environment, err);
  if (!journals) return kExitUsage;
  JournalStore& store = *journals;
  std::vector<KeptRun> runs;
  if (const std::error_code error = LoadJournals(store, runs)) {
    err << kProgram << _(": cannot read the journals in ") << Quoted(store.Folder()) << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }
  // Oldest first, as a log reads.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    const RunRecord& r = run->record;
    if (run->error || r.unwritten) {
      out << "?                    " << Quoted(store.Folder() + "/" + run->name) << "  ";
      if (run->error)
        out << CommandLineReason(run->error) << '\n';
      else
        out << _("never written whole: its run renamed nothing\n");
      continue;
    }
    out << LocalTime(r.time) << "  " << Quoted(r.directory) << "  ";
    if (r.unrecorded) {
      out << _("renamed without a journal: cannot be undone\n");
      continue;
    }
    if (r.closed) {
      out << r.renamed << _(" renamed");
      if (r.failed != 0) out << ", " << r.failed << _(" failed");
      if (r.interrupted) out << _(", interrupted");
    } else {
      out << r.plan.Count() << _(" planned, cut short");
    }
    if (RenamedNothing(r)) {
      out << _("  nothing to undo");
    } else if (r.renumbered) {
      out << _(", cannot be undone: the file system renumbered the files");
    } else if (r.undone) {
      out << _("  undone");
    } else if (r.partly_undone) {
      out << _("  partly undone (") << r.given_back << _(" given back, ") << r.left << _(" left)");
    }
    out << '\n';
  }
  out.flush();
  // As a run whose listing was cut: the caller must not take it as whole.
  if (!out) {
    err << kProgram << _(": standard output was closed: the history is not listed whole\n");
    err.flush();
  }
  return !out || !err ? kExitOutputCut : kExitOk;
}

void ReportUnrecorded(const RunSummary& summary, const CliEnvironment& environment,
                      std::ostream& err) {
  if (!summary.unrecorded) return;
  if (summary.unrecorded == JournalError::kRenumbered) {
    err << kProgram << _(": this run cannot be undone: ") << CommandLineReason(summary.unrecorded)
        << '\n';
    return;
  }
  err << kProgram << _(": this run cannot be undone: its journal could not be written in ")
      << Quoted(environment.journal->Folder()) << ": " << CommandLineReason(summary.unrecorded)
      << '\n';
}

}  // namespace zav
