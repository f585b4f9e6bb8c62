// SPDX-License-Identifier: MIT
// The options of zavfiles-cli itself, beside those of the option table.
#pragma once

#include <string_view>

namespace zav {

struct RunOption {
  char short_name;              // 0: none
  std::string_view spelling;    // after "--"
  std::string_view value_name;  // empty: takes no value
  std::string_view help;        // empty: left out of --help and the completions
};

enum RunOptionId {
  kDryRun,
  kQuiet,
  kUndo,
  kHistory,
  kPreset,
  kSavePreset,
  kListPresets,
  kHelp,
  kVersion,
  kCompletions
};

// In RunOptionId's order.
inline constexpr RunOption kRunOptions[] = {
    {'n', "dry-run", "",
     "Rename nothing: show what would happen to each changed name, marking the renames that "
     "would fail"},
    {'q', "quiet", "", "Print nothing but the failed renames (the exit status tells the rest)"},
    {0, "undo", "",
     "Take back the last run on DIRECTORY, giving each file its old name back (with -n, show "
     "what it would do); takes no step option"},
    {0, "history", "", "List the runs recorded, oldest first, and exit"},
    {0, "preset", "NAME",
     "Start from the options saved as NAME; the step options given beside it win over the "
     "preset's"},
    {0, "save-preset", "NAME",
     "Save the options of this line (with --preset's beneath them) as NAME, replacing any "
     "preset of that name; then, if a DIRECTORY is given, run on it as well"},
    {0, "list-presets", "", "List the saved presets, one name per line, and exit"},
    {'h', "help", "", "Show this help and exit"},
    {0, "version", "", "Show the version and exit"},
    // The build writes the shell completions with it.
    {0, "completions", "SHELL", ""},
};

}  // namespace zav
