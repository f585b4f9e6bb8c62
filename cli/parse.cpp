// SPDX-License-Identifier: MIT
// The command line of zavfiles-cli: the run options below, and one option per
// entry of the option table.
#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "completions.h"
#include "engine/names/option_table.h"
#include "engine/names/tag_pattern.h"
#include "escape.h"
#include "run_options.h"
#include "text.h"

namespace zav {
namespace {

// Turns the arguments into one CliRequest (a run, an undo, the history or the list of presets) and
// writes the texts that answer a bad or a --help line. ParseCommandLine scans argv once, looking
// each name up in kRunOptions and in kOptionTable, and judges combinations only after the scan, as
// options may stand in any order. It gives -1 when the request is filled and the program should go
// on, or an exit status when it should end. CheckRunOptions follows the same convention; with a
// preset it is left to the caller, to be called once the preset's options lie beneath the typed
// ones.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpColumn = 30;  // where the description of an option starts

// Appends `text` broken into lines of at most kHelpWidth columns, each line
// after the first starting at `indent`; the first continues from `column`.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent,
                   std::size_t column) {
  // True at the start even when `column` is not 0: the first word is then written where the caller
  // stopped, with no space before it and no break. A word longer than the line also stays whole,
  // on a line of its own.
  bool line_empty = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The 1 is the space that would join the word to the line. At column 70 a word of 9 still fits
    // (70 + 1 + 9 = 80), one of 10 goes to the next line.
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
    // Drops the word and the one space after it, so a single space at the end of the text is not
    // written.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  }
  // The line end is part of the result, even for an empty text; a caller that adds its own must
  // take this one off.
  out += '\n';
}

// One option's entry: its name in the left column, the help beside it (or
// below it when the name is too long).
void AppendEntry(std::string& out, std::string_view name, std::string_view help) {
  out += name;
  // Keeps at least two spaces between name and help: a name of 28 stays beside its help, one of 29
  // pushes it to the next line.
  if (name.size() + 2 > kHelpColumn) {
    out += '\n';
    out.append(kHelpColumn, ' ');
  } else {
    out.append(kHelpColumn - name.size(), ' ');
  }
  AppendWrapped(out, help, kHelpColumn, kHelpColumn);
}

// Digits alone, no sign, at most `max`.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  // 20 digits are the longest unsigned 64-bit number. Leading zeros count towards them, so 21
  // zeros are refused.
  if (text.empty() || text.size() > 20) return false;
  // Written even when the text is then refused: "12x" leaves 12 behind. A caller must drop `value`
  // after false, as ParseCommandLine does by ending with a usage error.
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = std::uint64_t(c - '0');
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// What the help shows after "=": a fixed word for texts and lists, "N" or "N|" and the automatic
// word for numbers, the spellings joined by "|" for choices. A flag would come out empty, which is
// why HelpText does not ask for one.
std::string ValueName(const OptionInfo& option) {
  if (option.type == OptionInfo::Type::kText) return _("TEXT");
  if (option.type == OptionInfo::Type::kList) return _("PATTERN");
  if (option.type == OptionInfo::Type::kNumber)
    return option.automatic.empty() ? "N" : "N|" + std::string(option.automatic);
  std::string values;
  for (const ChoiceValue& value : option.choices)
    values.append(values.empty() ? "" : "|").append(value.spelling);
  return values;
}

// Built anew on each call from the same two tables the parser searches, so an option added to
// either appears here without a change, unless it is a run option with an empty help text.
std::string HelpText() {
  const std::string program(kProgram);
  std::string out = _("Usage: ") + program + _(" [OPTION]... DIRECTORY\n") + _("  or:  ") +
                    program + _(" --undo [-n] [-q] DIRECTORY\n") + _("  or:  ") + program +
                    " --history\n" + _("  or:  ") + program +
                    _(" [OPTION]... --save-preset=NAME\n") + _("  or:  ") + program +
                    " --list-presets\n";
  AppendWrapped(out,
                _("Renames the files of DIRECTORY as the ZAV Files window does, through the same "
                  "steps in the same order; never replaces an existing file. Each option names the "
                  "window's control (its Italian caption in quotes) and starts as the window "
                  "starts."),
                0, 0);
  out += _("\nOptions:\n");
  for (const RunOption& option : kRunOptions) {
    // An empty help text hides a run option here and from Suggestion, but ParseCommandLine still
    // accepts it.
    if (option.help.empty()) continue;
    // Both beginnings are eight characters wide ("  -n, --" and six spaces with "--"), so the long
    // names line up whether or not there is a short one.
    std::string name = option.short_name ? std::string("  -") + option.short_name + ", --"
                                         : std::string("      --");
    name += option.spelling;
    if (!option.value_name.empty()) name += "=" + std::string(option.value_name);
    AppendEntry(out, name, Tr(option.help));
  }
  out += _("\nSteps, applied in this order:\n");
  // The heading just written promises the order of the steps, and what follows it is the order of
  // the table: moving an entry there changes what the help tells.
  for (const OptionInfo& option : kOptionTable) {
    std::string name = "      --" + std::string(option.spelling);
    if (option.type != OptionInfo::Type::kFlag) name += "=" + ValueName(option);
    AppendEntry(out, name, Tr(option.help));
  }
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
  AppendWrapped(out,
                _("Undo: every run that renames is first written to a journal in "
                  "$XDG_STATE_HOME/zavfiles (~/.local/state/zavfiles). \"") +
                    std::string(kProgram) +
                    _(" --undo [--dry-run] DIRECTORY\" takes back the last run on DIRECTORY, "
                      "file by file, never replacing a file; \"") +
                    std::string(kProgram) + _(" --history\" lists the runs recorded."),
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
  // The meanings are only marked for translation here; the loop below translates each as it prints
  // it.
  const std::pair<const char*, const char*> statuses[] = {
      {"0", N_("every changed name was given")},
      {"1", N_("some rename failed (with --dry-run: would fail)")},
      {"2", N_("bad command line, or DIRECTORY cannot be read (nothing renamed)")},
  };
  for (const auto& [status, meaning] : statuses) {
    // Two spaces, one digit and two spaces make the 5 columns passed to AppendWrapped. A status of
    // two digits would need another number there.
    out += std::string("  ") + status + "  ";
    AppendWrapped(out, _(meaning), 5, 5);
  }
  return out;
}

// The number of single-character insertions, deletions and replacements that turn `a` into `b`,
// found with one row instead of a whole table. After round i, row[j] is the distance from the
// first i characters of `a` to the first j of `b`. Two swapped letters cost 2: "quite" to "quiet"
// replaces both "t" and "e".
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's value for j - 1, which the row itself has already overwritten by
    // the time row[j] is worked out.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long option a mistyped `word` (dashes and value already taken off)
// most likely meant, or "" when none is close.
std::string_view Suggestion(std::string_view word) {
  // Run options come first, and a later name must be strictly closer to win, so a tie goes to the
  // run option or to the earlier table entry.
  std::vector<std::string_view> names;
  for (const RunOption& option : kRunOptions)
    if (!option.help.empty()) names.push_back(option.spelling);
  for (const OptionInfo& option : kOptionTable) names.push_back(option.spelling);

  std::string_view best;
  // The farthest a guess may be: 2 for words of up to 11 characters, then a quarter of the length,
  // so 3 for 12. A name exactly at this limit is taken only while there is no guess yet.
  std::size_t best_distance = std::max<std::size_t>(2, word.size() / 4);
  for (std::string_view name : names) {
    // A unique beginning is a good guess too: "--lower" for "--lower-case".
    const std::size_t distance =
        word.size() >= 3 && name.starts_with(word) ? 1 : EditDistance(word, name);
    if (distance < best_distance || (distance == best_distance && best.empty())) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

// Also reached from a cluster of short flags, so a long option typed with one dash, such as
// "-undo", can still be answered with its right form.
int UnknownOption(std::ostream& err, std::string_view arg) {
  std::string_view word = arg.substr(0, arg.find('='));
  // When nothing but dashes is left, as in "---" or "--=x", the search gives npos; the minimum
  // turns that into removing the whole word, where remove_prefix with npos would be undefined.
  word.remove_prefix(std::min(word.find_first_not_of('-'), word.size()));
  std::string message = _("unknown option ") + std::string(arg.substr(0, arg.find('=')));
  if (const std::string_view guess = Suggestion(word); !guess.empty())
    message += _("; did you mean --") + std::string(guess) + "?";
  return UsageError(err, message);
}

// Stops after three names, so that a pattern the shell expanded into thousands of files still
// makes a short message: five names give the first three and " ...".
std::string QuotedList(const std::vector<std::string>& names) {
  std::string text;
  const std::size_t shown = std::min<std::size_t>(names.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ' ';
    AppendQuotedName(text, names[i]);
  }
  if (shown < names.size()) text += " ...";
  return text;
}

// `text` with its `mark` ("%1") made `value`; a translation may move it.
std::string Replace(std::string text, std::string_view value, std::string_view mark = "%1") {
  // Only the first mark is replaced, and a text without the mark comes back unchanged.
  if (const std::size_t at = text.find(mark); at != std::string::npos)
    text.replace(at, mark.size(), value);
  return text;
}

// What is wrong with a --from-tags pattern, in the command line's language.
std::string TagPatternMistakeText(const TagPatternMistake& mistake) {
  using Kind = TagPatternMistake::Kind;
  // The piece as the user wrote it, between its percent signs: "title" is shown as "%title%". The
  // message about a width uses the bare piece instead.
  const std::string field = "\"%" + mistake.piece + "%\"";
  switch (mistake.kind) {
    case Kind::kUnclosed:
      return _("a \"%\" without its closing \"%\" (write \"%%\" for a percent sign)");
    case Kind::kBadWidth:
      return Replace(_("the width in %1 is not a digit from 1 to 9"), field);
    case Kind::kUnknownField: {
      std::string names;
      for (const std::string_view name : kTagFieldNames)
        names.append(names.empty() ? "" : ", ").append(name);
      return Replace(Replace(_("no field %1 (fields: %2)"), field), names, "%2");
    }
    case Kind::kWidthNotNumber:
      return Replace(_("only track and disc take a width, not \"%1\""), mistake.piece);
    case Kind::kNone:
      break;
  }
  return {};
}

}  // namespace

// Returns the status so that a caller can report and leave in one statement. `message` comes
// without a line end, since the text after it begins with one.
int UsageError(std::ostream& err, std::string_view message) {
  err << kProgram << ": " << message << _("\nTry '") << kProgram
      << _(" --help' for more information.\n");
  return kExitUsage;
}

// Returns -1 with `request` filled, or an exit status with `request` untouched. The first mistake
// met ends the scan, so just one is reported.
int ParseCommandLine(int argc, const char* const* argv, CliRequest& request, std::ostream& out,
                     std::ostream& err) {
  RenameOptions o;
  OptionSet given;
  std::vector<std::string> operands;
  bool dry_run = false, quiet = false, undo = false, history = false, list_presets = false;
  std::string preset, save_preset;
  // As typed, for the messages that refuse them with --undo or --history.
  std::string first_step, first_run_flag;

  // --help, --version and --completions answer as soon as they are reached: what stands after them
  // is not looked at, while a mistake before them is reported instead.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // All that follows is an operand, even when it begins with "-", which is how a directory named
    // "-x" can be given.
    if (arg == "--") {
      operands.insert(operands.end(), argv + i + 1, argv + argc);
      break;
    }
    // An empty argument and a lone "-" count as operands. The size test also makes arg[1] below a
    // valid read.
    if (arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    if (arg[1] != '-') {
      // A cluster of short flags: "-nq".
      for (const char c : arg.substr(1)) {
        // Options without a short name hold 0 there, which cannot match, since an argument
        // contains no NUL.
        const auto* option = std::find_if(std::begin(kRunOptions), std::end(kRunOptions),
                                          [c](const RunOption& o) { return o.short_name == c; });
        if (option == std::end(kRunOptions)) return UnknownOption(err, arg);
        // The position in kRunOptions is the identifier, here and in the switch further down, so
        // the table and the RunOptionId values must keep the same order.
        const auto id = RunOptionId(option - kRunOptions);
        // After this test, a short name that is not kDryRun is taken as quiet: another short flag
        // in the table needs its own branch here.
        if (id == kHelp) {
          out << HelpText();
          return kExitOk;
        }
        (id == kDryRun ? dry_run : quiet) = true;
      }
      // Keeps the whole cluster, so a message that refuses it shows "-nq" as it was typed.
      if (first_run_flag.empty()) first_run_flag = arg;
      continue;
    }

    // The first "=" ends the name, so a value may contain more of them: "--find-text=a=b" gives
    // the value "a=b".
    const std::size_t equals = arg.find('=');
    const std::string_view name =
        arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
    // Names must match exactly; a shortened one leads to a suggestion and is not carried out. If
    // both tables had the same name, the run option would win.
    const auto* run_option =
        std::find_if(std::begin(kRunOptions), std::end(kRunOptions),
                     [name](const RunOption& o) { return o.spelling == name; });
    const auto* table_option =
        std::find_if(kOptionTable.begin(), kOptionTable.end(),
                     [name](const OptionInfo& o) { return o.spelling == name; });
    if (run_option == std::end(kRunOptions) && table_option == kOptionTable.end())
      return UnknownOption(err, arg);
    const std::string option_name = "--" + std::string(name);

    // At least one look-up succeeded, so table_option may be read whenever run_option is at its
    // end. For a run option, having a value_name is what makes it take a value, and the help
    // prints that same field.
    const bool takes_value = run_option != std::end(kRunOptions)
                                 ? !run_option->value_name.empty()
                                 : table_option->type != OptionInfo::Type::kFlag;
    std::optional<std::string_view> value;
    // "--find-text=" gives an empty value, which is not the same as a missing one: it does not
    // reach for the next argument.
    if (equals != std::string_view::npos) {
      if (!takes_value) return UsageError(err, option_name + _(" takes no value"));
      value = arg.substr(equals + 1);
    } else if (takes_value) {
      if (i + 1 == argc) return UsageError(err, option_name + _(" needs a value"));
      const std::string_view next = argv[i + 1];
      // Refuses a lone "-" too, but lets an empty argument through as an empty value.
      if (next.starts_with('-')) {
        return UsageError(err, option_name + _(" needs a value; \"") + std::string(next) +
                                   _("\" begins with \"-\", so it is not taken as one: to give "
                                     "it, write ") +
                                   option_name + "=" + std::string(next));
      }
      value = next;
      // Steps over the argument just used as the value, which would otherwise be read again as a
      // DIRECTORY.
      ++i;
    }

    if (run_option != std::end(kRunOptions)) {
      switch (RunOptionId(run_option - kRunOptions)) {
        // Dry run and quiet are noted apart from the steps because --undo accepts them, while
        // --history and --list-presets refuse both kinds.
        case kDryRun:
          dry_run = true;
          if (first_run_flag.empty()) first_run_flag = option_name;
          break;
        case kQuiet:
          quiet = true;
          if (first_run_flag.empty()) first_run_flag = option_name;
          break;
        case kUndo:
          undo = true;
          break;
        case kHistory:
          history = true;
          break;
        case kPreset:
        case kSavePreset: {
          // One body serves both options, and `load` picks the string it fills. A second name is
          // refused, even the same one, whereas a repeated text option simply takes the last
          // value.
          const bool load = RunOptionId(run_option - kRunOptions) == kPreset;
          std::string& name = load ? preset : save_preset;
          if (!name.empty()) return UsageError(err, option_name + _(" is given once"));
          if (!IsPresetName(*value))
            return UsageError(err, option_name + ": " + Quoted(*value) +
                                       _(" cannot name a preset: a name is one plain file name, "
                                         "without \"/\", not starting with \".\""));
          name = *value;
          // Neither means anything to an undo or a listing.
          if (first_step.empty()) first_step = option_name;
          break;
        }
        // Only noted here, not answered at once, so that anything else on the line, before or
        // after it, can be refused below.
        case kListPresets:
          list_presets = true;
          break;
        case kHelp:
          out << HelpText();
          return kExitOk;
        case kVersion:
          out << kProgram << " " ZAV_VERSION "\n";
          return kExitOk;
        case kCompletions:
          // An unknown shell leaves `out` untouched, so the error is the only thing written.
          if (!WriteCompletions(*value, out))
            return UsageError(err, _("--completions: no shell \"") + std::string(*value) +
                                       _("\" (bash, zsh or fish)"));
          return kExitOk;
      }
      continue;
    }

    const OptionInfo& option = *table_option;
    // One bit per entry, at the same index as in kOptionTable. It records that the option was
    // typed, which `o` alone cannot tell when the typed value equals the starting one.
    given.set(std::size_t(table_option - kOptionTable.begin()));
    if (first_step.empty()) first_step = option_name;
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        // A flag can only be turned on from the command line; no spelling turns it off.
        o.*option.flag = true;
        break;
      case OptionInfo::Type::kText:
        o.*option.text = std::string(*value);
        break;
      case OptionInfo::Type::kChoice: {
        const auto chosen =
            std::find_if(option.choices.begin(), option.choices.end(),
                         [&](const ChoiceValue& choice) { return choice.spelling == *value; });
        if (chosen == option.choices.end()) {
          std::string values;
          for (const ChoiceValue& choice : option.choices)
            values.append(values.empty() ? "" : ", ").append(choice.spelling);
          return UsageError(err, option_name + _(" is one of ") + values + _(", not \"") +
                                     std::string(*value) + "\"");
        }
        // set_choice receives the position in `choices`, 2 for the third spelling, so reordering
        // the spellings in the table changes what each of them selects.
        option.set_choice(o, int(chosen - option.choices.begin()));
        break;
      }
      // Each use adds one entry: "--include=a --include=b" keeps both patterns, in the order
      // typed.
      case OptionInfo::Type::kList:
        (o.*option.list).emplace_back(*value);
        break;
      case OptionInfo::Type::kNumber:
        // Without the first test, an empty value would equal the empty automatic word of an option
        // that has none, and so choose the automatic width instead of being refused.
        if (!option.automatic.empty() && *value == option.automatic) {
          o.*option.number = RenameOptions::kAutoWidth;
        } else if (!ParseNumber(*value, option.max, o.*option.number)) {
          return UsageError(
              err, option_name + _(" takes a whole number from 0 to ") +
                       std::to_string(option.max) +
                       (option.automatic.empty() ? std::string()
                                                 : _(" or ") + std::string(option.automatic)) +
                       _(", not \"") + std::string(*value) + "\"");
        }
        break;
    }
  }

  if (undo && history) return UsageError(err, _("--undo and --history go one at a time"));
  if (list_presets) {
    // Covers --preset and --save-preset as well, since they are noted in first_step like the
    // steps.
    if (undo || history || !first_step.empty() || !first_run_flag.empty() || !operands.empty())
      return UsageError(err, _("--list-presets takes no other option and no DIRECTORY"));
    request = CliListPresets{};
    return -1;
  }
  if (history) {
    // The message names one culprit, the first step if there is one, otherwise the first run flag.
    if (!first_step.empty() || !first_run_flag.empty())
      return UsageError(err, _("--history takes no other option, not ") +
                                 (first_step.empty() ? first_run_flag : first_step));
    if (!operands.empty())
      return UsageError(err,
                        _("--history takes no DIRECTORY: it lists the runs on every directory"));
    request = CliHistory{};
    return -1;
  }
  if (undo) {
    // The undo gives back the names the journal recorded: a step option would
    // be ignored, and is most likely a run typed on the wrong line.
    if (!first_step.empty())
      return UsageError(err, _("--undo takes no step option, not ") + first_step +
                                 _(": it gives back the names the run's journal recorded"));
    if (operands.empty())
      return UsageError(err, _("--undo needs the DIRECTORY whose last run it takes back"));
    if (operands.size() > 1)
      return UsageError(err, _("--undo takes one DIRECTORY, not ") +
                                 std::to_string(operands.size()) + ": " + QuotedList(operands));
    // An empty argument passed the scan as an operand, for instance from an unset shell variable
    // in quotes, and is stopped here.
    if (operands.front().empty()) return UsageError(err, _("--undo needs a DIRECTORY, not \"\""));
    request = CliUndo{operands.front(), dry_run, quiet};
    return -1;
  }

  // Saving a preset needs no directory; the request below then carries an empty one.
  if (operands.empty() && save_preset.empty())
    return UsageError(err, _("no DIRECTORY given: name the directory whose files are renamed"));
  if (operands.size() > 1) {
    std::string message = _("one DIRECTORY is expected, not ") + std::to_string(operands.size()) +
                          _(" arguments: ") + QuotedList(operands) + "\n";
    // The line end added to the message above puts the explanation on a fresh line, hence column 0
    // for both the indent and the start.
    AppendWrapped(message,
                  std::string(kProgram) +
                      _(" renames every file of one directory, so it takes that directory (\".\" "
                        "for the current one), not a list of files; a pattern such as *.mp3 is "
                        "expanded by the shell into the names it matches."),
                  0, 0);
    message.pop_back();  // UsageError ends the line
    return UsageError(err, message);
  }

  // With a preset the options are judged once it is read beneath them.
  if (preset.empty())
    if (const int status = CheckRunOptions(o, given, err); status >= 0) return status;
  // The values go in by position, so they must follow the order of the members of CliRun; the two
  // flags, and the two preset names, could be swapped without a compile error.
  request = CliRun{o,          operands.empty() ? std::string() : operands.front(),
                   dry_run,    quiet,
                   given,      preset,
                   save_preset};
  return -1;
}

// Gives kExitUsage for options that contradict each other or a faulty tag pattern, and -1 when the
// run may go on. Options without effect only draw a warning and do not change the result.
int CheckRunOptions(const RenameOptions& o, const OptionSet& given, std::ostream& err) {
  // The run inserts the running number with --rename-all; asking for a text
  // instead is a mistake worth telling.
  if (o.RenameAll && o.InsertKind != RenameOptions::Kind::kNumber)
    return UsageError(err,
                      _("--rename-all numbers the files: it cannot insert --insert-kind text"));
  // An empty pattern means the option is not in use. The parsed `pattern` is dropped: only whether
  // it parses matters here.
  if (TagPattern pattern; !o.FromTags.empty()) {
    if (TagPatternMistake mistake; !ParseTagPattern(o.FromTags, pattern, mistake))
      return UsageError(err, "--from-tags: " + TagPatternMistakeText(mistake));
  }
  // Judged on the options the run applies, --rename-all's number included.
  const RenameOptions applied = EffectiveOptions(o);
  // The index serves both the table and `given`, which limits the warnings to options marked
  // there. An entry without an `effective` test depends on no other option and is passed over.
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    const OptionInfo& option = kOptionTable[i];
    if (given[i] && option.effective && !option.effective(applied))
      err << kProgram << _(": warning: --") << option.spelling << _(" has no effect without ")
          << option.needs << '\n';
  }
  return -1;
}

}  // namespace zav
