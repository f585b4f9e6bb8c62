// SPDX-License-Identifier: MIT
#include "usage.h"

#include <ostream>
#include <string>
#include <utility>

#include "engine/names/option_table.h"
#include "exit_status.h"
#include "run_options.h"
#include "text.h"

namespace zav {
namespace {

// Widths are taken from size(), so they count bytes: a character that UTF-8 writes in two bytes
// counts as two columns.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpColumn = 30;  // where the description of an option starts

// One option's entry: its name in the left column, the help beside it (or
// below it when the name is too long).
void AppendEntry(std::string& out, std::string_view name, std::string_view help) {
  out += name;
  // At least two blanks part a name from its help: a name of 28 bytes has its help beside it, one
  // of 29 has it on the next line. The test also keeps the unsigned subtraction below from
  // wrapping round.
  if (name.size() + 2 > kHelpColumn) {
    out += '\n';
    out.append(kHelpColumn, ' ');
  } else {
    out.append(kHelpColumn - name.size(), ' ');
  }
  // Both branches leave the text at kHelpColumn, the column AppendWrapped has to be told.
  AppendWrapped(out, help, kHelpColumn, kHelpColumn);
}

// What follows "=" in the entry of a step option. A type not tested here falls through to its
// choices, joined as "a|b|c"; HelpText does not ask for flags.
std::string ValueName(const OptionInfo& option) {
  if (option.type == OptionInfo::Type::kText) return _("TEXT");
  if (option.type == OptionInfo::Type::kList) return _("PATTERN");
  if (option.type == OptionInfo::Type::kRange) return _("START,COUNT");
  if (option.type == OptionInfo::Type::kNumber)
    return option.automatic.empty() ? "N" : "N|" + std::string(option.automatic);
  std::string values;
  for (const ChoiceValue& value : option.choices)
    values.append(values.empty() ? "" : "|").append(value.spelling);
  return values;
}

}  // namespace

// The entries come from kRunOptions and kOptionTable, so a row added there shows up by itself; the
// prose around them is written by hand and has to be kept in step.
std::string HelpText() {
  const std::string program(kProgram);
  std::string out = _("Usage: ") + program + _(" [OPTION]... DIRECTORY\n") + _("  or:  ") +
                    program + _(" [OPTION]... FILE...\n") + _("  or:  ") + program +
                    _(" --undo [-n] [-q] [--run=N] DIRECTORY\n") + _("  or:  ") + program +
                    _(" --history [DIRECTORY]\n") + _("  or:  ") + program +
                    _(" [OPTION]... --save-preset=NAME\n") + _("  or:  ") + program +
                    " --list-presets\n";
  AppendWrapped(out,
                _("Renames the files of DIRECTORY, or the FILEs given (from one folder or several, "
                  "each keeping its folder, numbered in the order given), as the ZAV Files window "
                  "does, through the same steps in the same order; never replaces an existing "
                  "file. Each option names the window's control (its Italian caption in quotes) "
                  "and starts as the window starts."),
                0, 0);
  out += _("\nOptions:\n");
  for (const RunOption& option : kRunOptions) {
    // A row with an empty help text stays out of the list.
    if (option.help.empty()) continue;
    // Both prefixes are eight characters wide, so the long spellings line up with or without a
    // short letter.
    std::string name = option.short_name ? std::string("  -") + option.short_name + ", --"
                                         : std::string("      --");
    name += option.spelling;
    if (!option.value_name.empty()) name += "=" + std::string(option.value_name);
    AppendEntry(out, name, Tr(option.help));
  }
  out += _("\nSteps, applied in this order:\n");
  // The rows keep the table's order, which the heading presents as the order of the steps: moving
  // a row changes what the help claims.
  for (const OptionInfo& option : kOptionTable) {
    std::string name = "      --" + std::string(option.spelling);
    if (option.type != OptionInfo::Type::kFlag) name += "=" + ValueName(option);
    AppendEntry(out, name, Tr(option.help));
  }
  // The last entry has already ended its line, so this newline leaves one blank line.
  out += '\n';
  AppendWrapped(out,
                _("A value that begins with \"-\" is written joined to its option, as in "
                  "--find-text=-x; written apart it is refused, so that a slip such as "
                  "\"--replace-text -n\" cannot rename for real. An option that has no effect "
                  "without another one is reported on standard error, and the run goes on."),
                0, 0);
  out += '\n';
  AppendWrapped(out,
                _("Output: one line per renamed file, \"old\" -> \"new\", with control "
                  "characters and bytes that are not UTF-8 shown escaped; then renamed/processed, "
                  "the window's counter. Failed renames are reported on standard error as they "
                  "happen."),
                0, 0);
  out += '\n';
  // The program's name is joined in before wrapping, so the line breaks allow for its length.
  AppendWrapped(out,
                _("Undo: every run that renames is first written to a journal in "
                  "$XDG_STATE_HOME/zavfiles (~/.local/state/zavfiles). \"") +
                    std::string(kProgram) +
                    _(" --undo [--dry-run] DIRECTORY\" takes back the last run on DIRECTORY, "
                      "file by file, never replacing a file; \"") +
                    std::string(kProgram) +
                    _(" --history\" lists the runs recorded, each after its number N, and "
                      "--undo --run=N takes back that run once no later run still in effect "
                      "renamed any of its files (else it names them, and renames nothing)."),
                0, 0);
  out += '\n';
  AppendWrapped(out,
                _("Presets: named sets of options, each a text file NAME.preset in "
                  "$XDG_CONFIG_HOME/zavfiles (~/.config/zavfiles). --preset=NAME starts from one; "
                  "each step option typed beside it replaces the preset's value (a list such as "
                  "--include whole), and a flag the preset turns on stays on. A damaged preset is "
                  "refused whole, with its line, and nothing is renamed."),
                0, 0);
  out += _("\nExit status:\n");
  const std::pair<const char*, const char*> statuses[] = {
      {"0", N_("every changed name was given")},
      {"1", N_("some rename failed (with --dry-run: would fail)")},
      {"2", N_("bad command line, or DIRECTORY cannot be read (nothing renamed)")},
  };
  for (const auto& [status, meaning] : statuses) {
    // Two blanks, the digit and two blanks fill five columns, hence the 5, 5 below.
    out += std::string("  ") + status + "  ";
    AppendWrapped(out, _(meaning), 5, 5);
  }
  return out;
}

// Fills each line greedily. `column` must be where `out` already stands, as it is not checked. A
// word too long for a line is kept whole and runs past the width; an empty text gives just the
// newline.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent,
                   std::size_t column) {
  bool line_empty = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The 1 is the blank before the word: at column 74 a word of 5 ends at 80 and stays, one of 6
    // moves down.
    if (!line_empty && column + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
    // The last word has no blank after it: npos + 1 would wrap to 0, remove nothing and loop for
    // ever.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  }
  out += '\n';
}

// `message` comes without a final newline, since the hint starts with one. The status is returned
// so that a caller can report and return in one statement.
int UsageError(std::ostream& err, std::string_view message) {
  err << kProgram << ": " << message << _("\nTry '") << kProgram
      << _(" --help' for more information.\n");
  return kExitUsage;
}

}  // namespace zav
