// SPDX-License-Identifier: MIT
// The command-line companion: the same run as the windows, from a shell.
#pragma once

#include <chrono>
#include <csignal>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

#include "engine/engine.h"

namespace zav {

// A run over DIRECTORY: rename, or with dry_run show what would happen.
struct CliRun {
  RenameOptions options;
  std::string directory;  // empty only when the line just saves a preset
  bool dry_run = false;
  bool quiet = false;
  // The step options typed, which win over those of `preset`.
  OptionSet given;
  std::string preset;       // --preset: none when empty
  std::string save_preset;  // --save-preset: none when empty
};

// --undo DIRECTORY: take back the last run on it. The directory is never
// empty: an empty one would mean the newest run anywhere.
struct CliUndo {
  std::string directory;
  bool dry_run = false;
  bool quiet = false;
};

// --history: list the runs recorded.
struct CliHistory {};

// --list-presets: list the presets saved.
struct CliListPresets {};

// What the command line asks for: one mode, with only the fields it uses.
using CliRequest = std::variant<CliRun, CliUndo, CliHistory, CliListPresets>;

// The name the tool gives itself in its messages.
inline constexpr std::string_view kProgram = "zavfiles-cli";

// Exit statuses of zavfiles-cli.
inline constexpr int kExitOk = 0;          // every changed name was given
inline constexpr int kExitSomeFailed = 1;  // some rename failed (or, dry run, would fail)
inline constexpr int kExitUsage = 2;       // bad command line, or the directory cannot be read
// Standard output or standard error was closed before the end: the run
// itself went on to the end. 128 + SIGPIPE, what a shell reports for a
// writer whose pipe was closed.
inline constexpr int kExitOutputCut = 141;
// A run stopped by a signal between two files exits with 128 + the signal:
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int kExitSignalBase = 128;

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int signal);

// Parses the command line into `request`. Returns -1 when the run should go
// on, otherwise the exit status (help and version are printed on `out`, usage
// errors on `err`).
int ParseCommandLine(int argc, const char* const* argv, CliRequest& request, std::ostream& out,
                     std::ostream& err);

// Refuses, with a usage error, --rename-all asked to insert a text; warns of
// each option of `given` that has no effect in `options`. Returns -1 when
// the run may go on, else the exit status.
int CheckRunOptions(const RenameOptions& options, const OptionSet& given, std::ostream& err);

// Prints `message` as a usage error with the hint to --help on `err`; returns
// the exit status of a usage error.
int UsageError(std::ostream& err, std::string_view message);

// Where the tool runs; main() fills it from the real process.
struct CliEnvironment {
  FileSystem* file_system = nullptr;  // the real one when null
  // A progress bar may be drawn on `err`: it is a terminal that the per-file
  // lines do not scroll.
  bool progress_terminal = false;
  // The bar appears only once a run has lasted this long.
  std::chrono::milliseconds progress_delay{500};
  // Set, by a signal handler, to the signal that asks the run to stop after
  // the file in hand; 0 while none has come.
  const volatile std::sig_atomic_t* stop_signal = nullptr;
  // Where runs are journalled so that they can be undone; none when null.
  JournalStore* journal = nullptr;
  // Where presets are kept; --preset and its kin fail when null.
  PresetStore* presets = nullptr;

  FileSystem& Files() const { return file_system ? *file_system : PosixFileSystem(); }
};

// The whole tool: parses, runs or previews, prints. Returns the exit status.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

}  // namespace zav
