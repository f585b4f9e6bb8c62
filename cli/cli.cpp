// SPDX-License-Identifier: MIT
#include "cli.h"

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "check_options.h"
#include "completions.h"
#include "engine/engine.h"
#include "escape.h"
#include "parse.h"
#include "reasons.h"
#include "report.h"
#include "text.h"
#include "typed.h"
#include "undo.h"
#include "usage.h"

namespace zav {
namespace {

// The store presets are kept in, or null after saying why there is none.
PresetStore* Presets(const CliEnvironment& environment, std::ostream& err) {
  PresetStore* store = environment.presets;
  if (!store || store->Folder().empty()) {
    err << kProgram
        << _(": presets cannot be kept: no folder for them (neither XDG_CONFIG_HOME nor HOME "
             "is an absolute path)\n");
    return nullptr;
  }
  return store;
}

// Serves the messages only: loading and saving hand the store the preset's name, not this path.
std::string PresetPath(const PresetStore& store, const std::string& name) {
  return Quoted(store.Folder() + "/" + name + ".preset");
}

// Puts the preset beneath the options typed; refuses, with its message, a
// preset that cannot be read.
bool LoadPresetBeneath(PresetStore& store, CliRun& request, std::ostream& err) {
  RenameOptions saved;
  if (const PresetFault fault = LoadPreset(store, request.preset, saved)) {
    err << kProgram << ": ";
    if (fault.line > 0) {
      err << _("preset ") << Quoted(request.preset) << _(" is damaged and not used: ")
          << PresetPath(store, request.preset) << _(", line ") << fault.line << ": "
          << CommandLineReason(fault.error) << '\n';
    } else if (fault.error == std::errc::no_such_file_or_directory) {
      err << _("no preset ") << Quoted(request.preset) << _(" in ") << Quoted(store.Folder())
          << " (--list-presets " << _("lists them") << ")\n";
    } else {
      err << _("cannot read preset ") << PresetPath(store, request.preset) << ": "
          << CommandLineReason(fault.error) << '\n';
    }
    return false;
  }
  request.options = OverrideOptions(saved, request.options, request.given);
  return CheckRunOptions(request.options, request.given, err);
}

// Puts the preset beneath the options typed and saves them, as the line asks.
// Returns the exit status when the line ends here, nothing when the run goes on.
std::optional<int> ApplyPresets(CliRun& request, std::ostream& out, std::ostream& err,
                                const CliEnvironment& environment) {
  if (request.preset.empty() && request.save_preset.empty()) return std::nullopt;
  PresetStore* store = Presets(environment, err);
  if (!store) return kExitUsage;
  if (!request.preset.empty() && !LoadPresetBeneath(*store, request, err)) return kExitUsage;
  if (request.save_preset.empty()) return std::nullopt;
  if (const std::error_code error = SavePreset(*store, request.save_preset, request.options)) {
    err << kProgram << _(": cannot save preset ") << PresetPath(*store, request.save_preset) << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }
  if (request.directory) return std::nullopt;
  if (!request.quiet)
    out << _("saved preset ") << Quoted(request.save_preset) << _(" in ")
        << PresetPath(*store, request.save_preset) << '\n';
  return kExitOk;
}

int ListPresets(std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  PresetStore* store = Presets(environment, err);
  if (!store) return kExitUsage;
  std::vector<std::string> names;
  if (const std::error_code error = store->List(names)) {
    err << kProgram << _(": cannot list the presets in ") << Quoted(store->Folder()) << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }
  // Names hold no control character: one a line, as they are, for scripts.
  for (const std::string& name : names) out << name << '\n';
  out.flush();
  return out ? kExitOk : kExitOutputCut;
}

// Whether the one operand of a run names a file that is there and is no
// directory: the run is over that file alone. A name that is not there is
// taken for a directory, as a run over one always was.
bool NamesAFile(const std::string& operand, FileSystem& fs) {
  struct stat st;
  return !operand.empty() && !fs.IsDirectory(operand) && ::stat(operand.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

// A run over the files given: each keeps its folder, the whole one run.
int RunSelection(const CliRun& request, FileSystem& fs, std::ostream& out, std::ostream& err,
                 const CliEnvironment& environment) {
  CliReport report(out, err, CliReport::Kind::kRun, request.dry_run, request.quiet, environment);
  const RunSummary summary =
      ConvertSelection(fs, request.files, EffectiveOptions(request.options), report,
                       request.dry_run ? nullptr : environment.journal);
  if (const std::error_code error = summary.error) {
    out.flush();
    err << kProgram << _(": cannot rename ") << Quoted(summary.file) << ": "
        << CommandLineReason(error) << _(": nothing was renamed") << '\n';
    return kExitUsage;
  }
  const int status = report.Finish();
  ReportUnrecorded(summary, environment, err);
  return status;
}

int Run(CliRun request, std::ostream& out, std::ostream& err, const CliEnvironment& environment) {
  if (const std::optional<int> status = ApplyPresets(request, out, err, environment))
    return *status;
  FileSystem& real = environment.Files();
  FileSystem& fs = request.dry_run ? DryRunFileSystem() : real;
  if (request.files.empty() && !request.names_from && !request.edit &&
      NamesAFile(*request.directory, real))
    request.files = {*request.directory};
  if (!request.files.empty()) return RunSelection(request, fs, out, err, environment);

  // The names given by hand, from a list or an editor.
  std::optional<TypedNames> typed;
  NameSource source;
  if (request.names_from || request.edit) {
    typed.emplace();
    const std::optional<int> status =
        request.edit ? EditNames(request, environment, err, *typed, source)
                     : ReadNamesFrom(*request.names_from, environment, err, *typed, source);
    if (status) return *status;
  }

  DirectoryListing listing;
  CliReport report(out, err, CliReport::Kind::kRun, request.dry_run, request.quiet, environment);
  // No listing re-read after the run: the tool makes one run and exits.
  const RunSummary summary = ConvertDirectory(
      fs, listing, EffectiveOptions(request.options), *request.directory, report,
      request.dry_run ? nullptr : environment.journal, nullptr, typed ? &*typed : nullptr);
  if (summary.error == NameListError::kMistakes) {
    out.flush();
    source.keep = true;
    return ReportNameProblems(err, source, *typed, report.NameProblems());
  }
  if (const std::error_code error = summary.error) {
    out.flush();
    return CannotReadDirectory(err, *request.directory, error);
  }
  const int status = report.Finish();
  ReportUnrecorded(summary, environment, err);
  return status;
}

// Carries out one request; each returns the exit status.
struct Carry {
  std::ostream& out;
  std::ostream& err;
  const CliEnvironment& environment;

  int operator()(const CliRun& run) const { return Run(run, out, err, environment); }
  int operator()(const CliUndo& undo) const { return RunUndo(undo, out, err, environment); }
  int operator()(const CliHistory& history) const {
    return RunHistory(history, out, err, environment);
  }
  int operator()(CliListPresets) const { return ListPresets(out, err, environment); }
  int operator()(CliHelp) const {
    out << HelpText();
    return kExitOk;
  }
  int operator()(CliVersion) const {
    out << kProgram << " " ZAV_VERSION "\n";
    return kExitOk;
  }
  int operator()(const CliCompletions& completions) const {
    if (WriteCompletions(completions.shell, out)) return kExitOk;
    return UsageError(
        err, _("--completions: no shell \"") + completions.shell + _("\" (bash, zsh or fish)"));
  }
};

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  const ParsedLine parsed = ParseCommandLine(argc, argv, err);
  if (const auto* refused = std::get_if<CliExit>(&parsed)) return refused->status;
  return std::visit(Carry{out, err, environment}, std::get<CliRequest>(parsed));
}

}  // namespace zav
