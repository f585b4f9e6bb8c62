// SPDX-License-Identifier: MIT
#include "cli.h"

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "escape.h"
#include "report.h"
#include "undo.h"

namespace zav {
namespace {

// The store presets are kept in, or null after saying why there is none.
PresetStore* Presets(const CliEnvironment& environment, std::ostream& err) {
  PresetStore* store = environment.presets;
  // A missing store and a store without a folder are treated alike: one message on `err`, then
  // null. Both callers answer null with kExitUsage, so neither has to print anything more.
  if (!store || store->Folder().empty()) {
    err << kProgram << ": presets cannot be kept: no folder for them "
        << "(neither XDG_CONFIG_HOME nor HOME is an absolute path)\n";
    return nullptr;
  }
  return store;
}

// Serves the messages only: loading and saving hand the store the preset's name, not this path.
std::string PresetPath(const PresetStore& store, const std::string& name) {
  return Quoted(store.Folder() + "/" + name + ".preset");
}

// Puts the preset beneath the options typed and saves them, as the line asks.
// Returns -1 when the run goes on, else the exit status.
int ApplyPresets(CliRun& request, std::ostream& out, std::ostream& err,
                 const CliEnvironment& environment) {
  // A line that names no preset leaves before the store is looked up, so an ordinary run still
  // works where no folder for presets can be found.
  if (request.preset.empty() && request.save_preset.empty()) return -1;
  PresetStore* store = Presets(environment, err);
  if (!store) return kExitUsage;
  if (!request.preset.empty()) {
    RenameOptions saved;
    // The preset is read into a local, so the typed options stay untouched if it fails. A line
    // above 0 means the text was read but is wrong at that line; otherwise the file as a whole was
    // missing or unreadable.
    if (const PresetFault fault = LoadPreset(*store, request.preset, saved)) {
      err << kProgram << ": ";
      if (fault.line > 0) {
        err << "preset " << Quoted(request.preset)
            << " is damaged and not used: " << PresetPath(*store, request.preset) << ", line "
            << fault.line << ": " << fault.error.message() << '\n';
      } else if (fault.error == std::errc::no_such_file_or_directory) {
        err << "no preset " << Quoted(request.preset) << " in " << Quoted(store->Folder())
            << " (--list-presets lists them)\n";
      } else {
        err << "cannot read preset " << PresetPath(*store, request.preset) << ": "
            << fault.error.message() << '\n';
      }
      return kExitUsage;
    }
    // The merge can pair options that were never on one line, such as --rename-all from the preset
    // with a typed text to insert, so the check has to run on the merged result. Only typed
    // options, those in `given`, can draw a warning about having no effect.
    request.options = OverrideOptions(saved, request.options, request.given);
    if (const int status = CheckRunOptions(request.options, request.given, err); status >= 0)
      return status;
  }
  // Saving comes after the merge and the check, so a line with both --preset and --save-preset
  // stores the loaded preset with the typed changes on top, and a refused combination is never
  // stored.
  if (!request.save_preset.empty()) {
    if (const std::error_code error = SavePreset(*store, request.save_preset, request.options)) {
      err << kProgram << ": cannot save preset " << PresetPath(*store, request.save_preset) << ": "
          << error.message() << '\n';
      return kExitUsage;
    }
    // With no directory, saving was the whole job, and the line ends here with success. With one,
    // the save goes unmentioned and the run follows.
    if (request.directory.empty()) {
      if (!request.quiet)
        out << "saved preset " << Quoted(request.save_preset) << " in "
            << PresetPath(*store, request.save_preset) << '\n';
      return kExitOk;
    }
  }
  return -1;
}

int ListPresets(std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  PresetStore* store = Presets(environment, err);
  if (!store) return kExitUsage;
  std::vector<std::string> names;
  if (const std::error_code error = store->List(names)) {
    err << kProgram << ": cannot list the presets in " << Quoted(store->Folder()) << ": "
        << error.message() << '\n';
    return kExitUsage;
  }
  // Names hold no control character: one a line, as they are, for scripts.
  for (const std::string& name : names) out << name << '\n';
  // Buffered output may fail only when it is written out, so the flush has to come before the
  // stream's state is tested.
  out.flush();
  return out ? kExitOk : kExitOutputCut;
}

// Takes the request by value because ApplyPresets rewrites its options; the caller's copy stays as
// parsed.
int Run(CliRun request, std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  if (const int status = ApplyPresets(request, out, err, environment); status >= 0) return status;
  FileSystem& real = environment.Files();
  // A dry run is the same code over another file system. It also passes no journal below, so a
  // preview leaves nothing for --undo to take back.
  FileSystem& fs = request.dry_run ? DryRunFileSystem() : real;

  DirectoryListing listing;
  CliReport report(out, err, CliReport::Kind::kRun, request.dry_run, request.quiet, environment);
  // No listing re-read after the run: the tool makes one run and exits.
  const RunSummary summary =
      ConvertDirectory(fs, listing, EffectiveOptions(request.options), request.directory, report,
                       request.dry_run ? nullptr : environment.journal);
  if (const std::error_code error = summary.error) {
    // What the report has already written goes out first, so that the error follows it when both
    // streams share a terminal.
    out.flush();
    err << kProgram << ": cannot read directory " << Quoted(request.directory) << ": "
        << error.message() << '\n';
    return kExitUsage;
  }
  // The exit status is settled before the journal's troubles are reported, so they do not change
  // it.
  const int status = report.Finish();
  ReportUnrecorded(summary, environment, err);
  return status;
}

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
  CliRequest request;
  // Help and version end here too, with status 0; only -1 says that `request` was filled in.
  if (const int status = ParseCommandLine(argc, argv, request, out, err); status >= 0)
    return status;
  if (const auto* run = std::get_if<CliRun>(&request)) return Run(*run, out, err, environment);
  if (const auto* undo = std::get_if<CliUndo>(&request))
    return RunUndo(*undo, out, err, environment);
  if (std::holds_alternative<CliListPresets>(request)) return ListPresets(out, err, environment);
  // Reached for CliHistory, the one alternative left. A mode added to CliRequest needs its own
  // test above, or it would list the history without any compile error.
  return RunHistory(out, err, environment);
}

}  // namespace zav
