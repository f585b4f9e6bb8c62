// SPDX-License-Identifier: MIT
#include "undo.h"

#include <cstdint>
#include <ctime>
#include <memory>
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

// Gives local time as "YYYY-MM-DD HH:MM:SS", 19 characters and a NUL, well within the 32 bytes. A
// time that cannot be converted or formatted comes back as its plain count of seconds, so the
// caller has text to print either way.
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
  // A null store and one with an empty folder end alike. The message is already out when null is
  // returned, so callers only have to return kExitUsage.
  if (!environment.journal || environment.journal->Folder().empty()) {
    err << kProgram << _(": no journal folder: set HOME or XDG_STATE_HOME\n");
    return nullptr;
  }
  return environment.journal;
}

// The journal `name` as the user's path to it.
std::string JournalPath(const JournalStore& store, const std::string& name) {
  return Quoted(store.Folder() + "/" + name);
}

// "run N" for a journal of a sequence number, else the journal's path.
std::string RunNamed(const JournalStore& store, const std::string& name) {
  std::uint64_t number;
  if (JournalSequence(name, number)) return _("run ") + std::to_string(number);
  return JournalPath(store, name);
}

// What stands in the way of an undo of a chosen run: each later run, a line.
void ReportLaterRuns(const UndoTarget& target, const CliUndo& request, JournalStore& store,
                     std::ostream& err) {
  for (const KeptRun& later : target.later) {
    err << kProgram << ": " << RunNamed(store, later.name);
    std::uint64_t number;
    if (later.error == JournalError::kLaterRunFirst && JournalSequence(later.name, number)) {
      err << _(" renamed some of the same files or names: take it back first (--undo --run=")
          << number << " " << Quoted(request.directory) << ")\n";
    } else if (later.error == JournalError::kUnrecorded) {
      // Told once, as --undo tells it: the next undo passes it by.
      err << _(" renamed without a journal: what it renamed cannot be told");
      if (!request.dry_run && !RecordUndo(store, later.name, true, 0, 0))
        err << _("; the same --undo again passes it by");
      err << '\n';
    } else {
      err << _(" stands in the way: ") << CommandLineReason(later.error) << " ("
          << JournalPath(store, later.name) << ")\n";
    }
  }
}

// "cannot undo in DIRECTORY", or "cannot undo run N in DIRECTORY".
std::string CannotUndo(const CliUndo& request) {
  std::string text = _(": cannot undo ");
  if (request.run) text += _("run ") + std::to_string(*request.run) + " ";
  return text + _("in ") + Quoted(request.directory) + ": ";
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
  const std::error_code error =
      request.run ? FindChosenUndo(fs, *store, JournalName(*request.run), directory, target)
                  : FindUndo(fs, *store, directory, target);
  if (error) {
    err << kProgram << CannotUndo(request) << CommandLineReason(error);
    // A chosen run is named by its number; the journal of the last run is
    // shown for what it says of it.
    const bool named = !target.run.name.empty() && error != JournalError::kNoSuchRun &&
                       (!request.run || error == JournalError::kDamaged);
    if (named)
      err << " (" << JournalPath(*store, target.run.name) << ")";
    else
      err << FolderOf(error, *store);
    if (error == JournalError::kDamaged || !target.run.name.empty())
      err << _(": nothing was renamed");
    // Told once: the next undo takes back the run before it.
    const bool not_undoable =
        error == JournalError::kUnrecorded || error == JournalError::kRenumbered;
    if (not_undoable && !request.dry_run && !request.run &&
        !RecordUndo(*store, target.run.name, true, 0, 0))
      err << _("; --undo again takes back the run before it");
    err << '\n';
    if (error == JournalError::kRenumbered)
      for (const std::string& name : UnfinishedNamesOf(target))
        err << kProgram << _(": a file of the run is left under ") << Quoted(name) << '\n';
    ReportLaterRuns(target, request, *store, err);
    return kExitUsage;
  }
  CliReport report(out, err, CliReport::Kind::kUndo, request.dry_run, request.quiet, environment);
  if (request.run) report.UndoesRun(*request.run);
  const RunSummary summary = Undo(target, request.dry_run ? nullptr : store, report);
  if (summary.error) {
    out.flush();
    err << kProgram << CannotUndo(request) << CommandLineReason(summary.error)
        << FolderOf(summary.error, *store) << '\n';
    return kExitUsage;
  }
  const int status = report.Finish();
  if (summary.unrecorded)
    err << kProgram << _(": the run was undone but cannot be marked so: ")
        << CommandLineReason(summary.unrecorded) << FolderOf(summary.unrecorded, *store) << '\n';
  return status;
}

namespace {

// What a run did and how it stands now, after its directory: the options in
// words, the counts, and whether it is undone.
void AppendRunState(std::string& line, const RunRecord& r) {
  if (r.unrecorded) {
    line += _("renamed without a journal: cannot be undone");
    return;
  }
  if (r.options.empty())
    line += _("(no option)");
  else
    AppendShownText(line, r.options);
  line += "  ";
  if (r.closed) {
    line += std::to_string(r.renamed) + _(" renamed");
    if (r.failed != 0) line += ", " + std::to_string(r.failed) + _(" failed");
    if (r.interrupted) line += _(", interrupted");
  } else {
    line += std::to_string(r.plan.Count()) + _(" planned, cut short");
  }
  if (RenamedNothing(r)) {
    line += _("  nothing to undo");
  } else if (r.renumbered) {
    line += _(", cannot be undone: the file system renumbered the files");
  } else if (r.undone) {
    line += _("  undone");
  } else if (r.partly_undone) {
    line += _("  partly undone (") + std::to_string(r.given_back) + _(" given back, ") +
            std::to_string(r.left) + _(" left)");
  }
}

// Whether the kept run belongs in the history of the directory `wanted`: a
// journal whose directory cannot be told may be of any.
bool OfDirectory(JournalStore& store, const KeptRun& run, const FileIdentity& wanted) {
  if (!run.error) return !run.record.unwritten && run.record.FolderOf(wanted) != SIZE_MAX;
  std::string bytes;
  RunRecord header;
  return store.ReadStart(run.name, 64 * 1024, bytes) || !DecodeSealedHeader(bytes, header) ||
         header.directory_id == wanted;
}

}  // namespace

int RunHistory(const CliHistory& request, std::ostream& out, std::ostream& err,
               const CliEnvironment& environment) {
  JournalStore* const journals = Journals(environment, err);
  if (!journals) return kExitUsage;
  JournalStore& store = *journals;
  FileIdentity wanted;
  if (request.directory) {
    std::unique_ptr<Directory> directory;
    std::error_code error = environment.Files().OpenDirectory(*request.directory, directory);
    if (!error) error = directory->Identify(".", wanted);
    if (error) {
      err << kProgram << _(": cannot read directory ") << Quoted(*request.directory) << ": "
          << CommandLineReason(error) << '\n';
      return kExitUsage;
    }
  }
  std::vector<KeptRun> runs;
  if (const std::error_code error = LoadJournals(store, runs)) {
    err << kProgram << _(": cannot read the journals in ") << Quoted(store.Folder()) << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }
  // Oldest first, as a log reads; each run after the number --undo --run takes.
  std::string line;
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (request.directory && !OfDirectory(store, *run, wanted)) continue;
    const RunRecord& r = run->record;
    std::uint64_t number;
    line = JournalSequence(run->name, number) ? std::to_string(number) : "-";
    line += "  ";
    if (run->error || r.unwritten) {
      line += "?                    " + JournalPath(store, run->name) + "  ";
      line += run->error ? CommandLineReason(run->error)
                         : std::string(_("never written whole: its run renamed nothing"));
    } else {
      line += LocalTime(r.time) + "  " + Quoted(r.directory) + "  ";
      if (r.FolderCount() > 1)
        line += _("and ") + std::to_string(r.FolderCount() - 1) + _(" more folders") + "  ";
      AppendRunState(line, r);
    }
    line += '\n';
    out << line;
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
