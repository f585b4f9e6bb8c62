// SPDX-License-Identifier: MIT
// What a command line of zavfiles-cli asks for: one request, with only the
// fields its mode uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/names/preset_format.h"
#include "engine/names/rename_options.h"

namespace zav {

// A run over DIRECTORY, or over a selection of files (FILE...): rename, or
// with dry_run show what would happen.
struct CliRun {
  RenameOptions options;
  // None when the line just saves a preset; as typed, even empty, when given.
  // With several operands, the first of them.
  std::optional<std::string> directory;
  bool dry_run = false;
  bool quiet = false;
  // The step options typed, which win over those of `preset`.
  OptionSet given;
  std::string preset;       // --preset: none when empty
  std::string save_preset;  // --save-preset: none when empty
  // --names-from: the list of new names, as typed ("-": standard input).
  std::optional<std::string> names_from;
  bool edit = false;  // --edit: the new names from an editor
  // Every operand, when there are several: the files of a selection. One
  // operand is a selection of one file when it names no directory.
  std::vector<std::string> files;
};

// --undo DIRECTORY: take back the last run on it, or with --run=N the run
// numbered N. The directory is never empty: an empty one would mean the
// newest run anywhere.
struct CliUndo {
  std::string directory;
  bool dry_run = false;
  bool quiet = false;
  std::optional<std::uint64_t> run;
};

// --history [DIRECTORY]: list the runs recorded, or those on DIRECTORY.
struct CliHistory {
  std::optional<std::string> directory;
};

// --list-presets: list the presets saved.
struct CliListPresets {};

// --help and --version: print them.
struct CliHelp {};
struct CliVersion {};

// --completions SHELL: write SHELL's completion script (the build does).
// The shell is as typed: the writer tells the ones it knows.
struct CliCompletions {
  std::string shell;
};

using CliRequest =
    std::variant<CliRun, CliUndo, CliHistory, CliListPresets, CliHelp, CliVersion, CliCompletions>;

}  // namespace zav
