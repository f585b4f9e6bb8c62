// SPDX-License-Identifier: MIT
#include "cli.h"

#include <ostream>
#include <variant>

#include "escape.h"
#include "reasons.h"
#include "report.h"
#include "text.h"
#include "undo.h"

namespace zav {
namespace {

int Run(const CliRun& request, std::ostream& out, std::ostream& err,
        const CliEnvironment& environment) {
  FileSystem& real = environment.Files();
  FileSystem& fs = request.dry_run ? DryRunFileSystem() : real;

  DirectoryListing listing;
  CliReport report(out, err, CliReport::Kind::kRun, request.dry_run, request.quiet, environment);
  // No listing re-read after the run: the tool makes one run and exits.
  const RunSummary summary =
      ConvertDirectory(fs, listing, EffectiveOptions(request.options), request.directory, report,
                       request.dry_run ? nullptr : environment.journal);
  if (const std::error_code error = summary.error) {
    out.flush();
    err << kProgram << _(": cannot read directory ") << Quoted(request.directory) << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }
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
      return _("signal ") + std::to_string(signal);
  }
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  CliRequest request;
  if (const int status = ParseCommandLine(argc, argv, request, out, err); status >= 0)
    return status;
  if (const auto* run = std::get_if<CliRun>(&request)) return Run(*run, out, err, environment);
  if (const auto* undo = std::get_if<CliUndo>(&request))
    return RunUndo(*undo, out, err, environment);
  return RunHistory(out, err, environment);
}

}  // namespace zav
