// SPDX-License-Identifier: MIT
// The options of zavfiles-cli itself, beside those of the option table.
#pragma once

#include <string_view>

#include "text.h"

namespace zav {

// A compile-time table of the tool's own options, and an enum whose values are positions in it, so
// that an id picks its row by plain indexing. A row holds what is needed both to recognise an
// option and to describe it. The texts are kept in English, since a translation can be looked up
// only at run time: code that shows one passes it through Tr() first.
struct RunOption {
  // A number, not the digit: 'n' makes -n the same as --dry-run, while 0 leaves --undo with its
  // long form alone.
  char short_name;              // 0: none
  // Views a string literal in each row, so data() ends in a zero byte, as C functions expect. Keep
  // it so in new rows.
  std::string_view spelling;    // after "--"
  std::string_view value_name;  // empty: takes no value
  std::string_view help;        // empty: left out of --help and the completions
  // A command printing the values the completions offer, one a line.
  std::string_view values_command = {};
};

// The values count up from 0 and must match the rows: kUndo is 2, and kRunOptions[2] is "undo". A
// new option goes in at the same place in both. Put into just one of them, it shifts the rest, and
// the ids after it pick a neighbour's row with no complaint from the compiler.
enum RunOptionId {
  kDryRun,
  kQuiet,
  kUndo,
  kRun,
  kHistory,
  kPreset,
  kSavePreset,
  kListPresets,
  kNamesFrom,
  kEdit,
  kHelp,
  kVersion,
  kCompletions
};

// In RunOptionId's order.
inline constexpr RunOption kRunOptions[] = {
    {'n', "dry-run", "",
     N_("Rename nothing: show what would happen to each changed name, marking the renames that "
        "would fail")},
    {'q', "quiet", "", N_("Print nothing but the failed renames (the exit status tells the rest)")},
    {0, "undo", "",
     N_("Take back the last run on DIRECTORY, giving each file its old name back (with -n, show "
        "what it would do); of a run over files of several folders, the part in DIRECTORY; "
        "takes no step option")},
    {0, "run", "N",
     N_("With --undo, take back the run numbered N in the history, not the last one: refused "
        "while a later run still in effect renamed any of its files")},
    {0, "history", "",
     N_("List the runs recorded (with a DIRECTORY, those on it), oldest first, each after its "
        "number, and exit")},
    {0, "preset", "NAME",
     N_("Start from the options saved as NAME; the step options given beside it win over the "
        "preset's"),
     "zavfiles-cli --list-presets 2>/dev/null"},
    {0, "save-preset", "NAME",
     N_("Save the options of this line (with --preset's beneath them) as NAME, replacing any "
        "preset of that name; then, if a DIRECTORY is given, run on it as well")},
    {0, "list-presets", "", N_("List the saved presets, one name per line, and exit")},
    {0, "names-from", "FILE",
     N_("Take the new names from FILE (\"-\": standard input), one a line: as many lines as "
        "files, in run order (after --include, --exclude, --order and --natural-order), or "
        "OLD<TAB>NEW lines renaming just the files they name (the others take the step "
        "options). Each is the whole new name, extension included: no step applies to it. A "
        "list with a mistake renames nothing: each wrong line is named, and the exit status is "
        "2")},
    {0, "edit", "",
     N_("Write the new names the options give, one a line in run order, to a temporary file, "
        "open $VISUAL or $EDITOR (else vi) on it, and rename the files as it was saved (with -n, "
        "show what that would do); the names are checked as --names-from checks them, and "
        "an editor that fails, or a file not saved, renames nothing")},
    {'h', "help", "", N_("Show this help and exit")},
    {0, "version", "", N_("Show the version and exit")},
    // The build writes the shell completions with it.
    {0, "completions", "SHELL", ""},
};

}  // namespace zav
