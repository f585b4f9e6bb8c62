// SPDX-License-Identifier: MIT
// The command line of zavfiles-cli: each argument taken by its table's row,
// then the line judged as a whole by the mode it asks for.
#include "parse.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "check_options.h"
#include "engine/names/option_table.h"
#include "escape.h"
#include "exit_status.h"
#include "line_walk.h"
#include "run_options.h"
#include "text.h"
#include "usage.h"

namespace zav {
namespace {

// The line as its arguments leave it, before its mode is judged.
struct Line {
  RenameOptions options;
  OptionSet given;
  std::vector<std::string> operands;
  bool dry_run = false, quiet = false, undo = false, history = false, list_presets = false;
  std::string preset, save_preset;
  std::optional<std::uint64_t> run;  // --run
  std::optional<std::string> names_from;
  bool edit = false;
  // As typed, for the messages that refuse them with --undo or --history.
  std::string first_step, first_run_flag;
};

ParsedLine Refused(std::ostream& err, std::string_view message) {
  return CliExit{UsageError(err, message)};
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
  std::vector<std::string_view> names;
  for (const RunOption& option : kRunOptions)
    if (!option.help.empty()) names.push_back(option.spelling);
  for (const OptionInfo& option : kOptionTable) names.push_back(option.spelling);

  std::string_view best;
  std::size_t best_distance = std::max<std::size_t>(2, word.size() / 4);
  for (std::string_view name : names) {
    // A unique beginning is a good guess too: "--lower" for "--lower-case".
    const std::size_t distance =
        word.size() >= 3 && name.starts_with(word) ? 1 : EditDistance(word, name);
    // A guess must keep more of the word than it changes: "-n" is no "--run".
    if (distance >= word.size()) continue;
    if (distance < best_distance || (distance == best_distance && best.empty())) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

// `arg` named no option; a long option is named without its value, and a
// cluster of short ones whole ("-n=x" holds a "=", not an unknown "-n").
ParsedLine UnknownOption(std::ostream& err, std::string_view arg) {
  std::string_view word = arg.substr(0, arg.find('='));
  const std::string_view named = arg.starts_with("--") ? word : arg;
  word.remove_prefix(std::min(word.find_first_not_of('-'), word.size()));
  std::string message = _("unknown option ") + std::string(named);
  if (const std::string_view guess = Suggestion(word); !guess.empty())
    message += _("; did you mean --") + std::string(guess) + "?";
  return Refused(err, message);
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

// Digits alone, no sign, at most `max`.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  std::uint64_t read = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
  if (error != std::errc() || end != text.data() + text.size() || read > max) return false;
  value = read;
  return true;
}

// A choice's value, one of its spellings.
std::optional<ParsedLine> TakeChoice(const OptionInfo& option, std::string_view value,
                                     RenameOptions& o, std::ostream& err) {
  const auto chosen =
      std::find_if(option.choices.begin(), option.choices.end(),
                   [&](const ChoiceValue& choice) { return choice.spelling == value; });
  if (chosen == option.choices.end()) {
    std::string values;
    for (const ChoiceValue& choice : option.choices)
      values.append(values.empty() ? "" : ", ").append(choice.spelling);
    return Refused(err, "--" + std::string(option.spelling) + _(" is one of ") + values +
                            _(", not \"") + std::string(value) + "\"");
  }
  option.set_choice(o, int(chosen - option.choices.begin()));
  return std::nullopt;
}

// A number's value: digits up to the option's most, or its word for "automatic".
std::optional<ParsedLine> TakeNumber(const OptionInfo& option, std::string_view value,
                                     RenameOptions& o, std::ostream& err) {
  if (!option.automatic.empty() && value == option.automatic) {
    o.*option.number = RenameOptions::kAutoWidth;
  } else if (!ParseNumber(value, option.max, o.*option.number)) {
    return Refused(err, "--" + std::string(option.spelling) +
                            _(" takes a whole number from 0 to ") + std::to_string(option.max) +
                            (option.automatic.empty() ? std::string()
                                                      : _(" or ") + std::string(option.automatic)) +
                            _(", not \"") + std::string(value) + "\"");
  }
  return std::nullopt;
}

// A step option: its field of the options, set as its row of the table says.
std::optional<ParsedLine> TakeStep(const OptionInfo& option, std::string_view value, Line& line,
                                   std::ostream& err) {
  line.given.set(std::size_t(&option - kOptionTable.data()));
  if (line.first_step.empty()) line.first_step = "--" + std::string(option.spelling);
  RenameOptions& o = line.options;
  switch (option.type) {
    case OptionInfo::Type::kFlag:
      o.*option.flag = true;
      break;
    case OptionInfo::Type::kText:
      o.*option.text = std::string(value);
      break;
    case OptionInfo::Type::kList:
      (o.*option.list).emplace_back(value);
      break;
    case OptionInfo::Type::kChoice:
      return TakeChoice(option, value, o, err);
    case OptionInfo::Type::kNumber:
      return TakeNumber(option, value, o, err);
    case OptionInfo::Type::kRange:
      if (!ParseRange(value, option.max, o.*option.range)) {
        const std::string most = std::to_string(option.max);
        return Refused(err, "--" + std::string(option.spelling) +
                                _(" takes START,COUNT: START from 1 to ") + most +
                                _(", or from -1 to -") + most +
                                _(" counting from the end, and COUNT from 0 to ") + most +
                                _(", not \"") + std::string(value) + "\"");
      }
      break;
  }
  return std::nullopt;
}

// --preset or --save-preset: a preset's name, given once.
std::optional<ParsedLine> TakePresetName(const RunOption& option, std::string_view value,
                                         std::string& name, Line& line, std::ostream& err) {
  const std::string option_name = "--" + std::string(option.spelling);
  if (!name.empty()) return Refused(err, option_name + _(" is given once"));
  if (!IsPresetName(value))
    return Refused(err, option_name + ": " + Quoted(value) +
                            _(" cannot name a preset: a name is one plain file name, without "
                              "\"/\", not starting with \".\""));
  name = value;
  // Neither means anything to an undo or a listing.
  if (line.first_step.empty()) line.first_step = option_name;
  return std::nullopt;
}

// --run=N: the number --history shows before a run, given once.
std::optional<ParsedLine> TakeRunNumber(const LineItem& item, Line& line, std::ostream& err) {
  if (line.run) return Refused(err, _("--run is given once"));
  std::uint64_t number;
  if (!ParseNumber(item.value, UINT64_MAX, number))
    return Refused(err, _("--run takes the number --history shows before a run, not \"") +
                            std::string(item.value) + "\"");
  line.run = number;
  if (line.first_run_flag.empty()) line.first_run_flag = item.argument;
  return std::nullopt;
}

// A run option: a flag of the line, a preset, or a request that ends the line here.
std::optional<ParsedLine> TakeRunOption(const LineItem& item, Line& line, std::ostream& err) {
  const RunOption& option = *item.option.run;
  switch (RunOptionId(&option - kRunOptions)) {
    case kDryRun:
      line.dry_run = true;
      if (line.first_run_flag.empty()) line.first_run_flag = item.argument;
      break;
    case kQuiet:
      line.quiet = true;
      if (line.first_run_flag.empty()) line.first_run_flag = item.argument;
      break;
    case kUndo:
      line.undo = true;
      break;
    case kRun:
      return TakeRunNumber(item, line, err);
    case kHistory:
      line.history = true;
      break;
    case kPreset:
      return TakePresetName(option, item.value, line.preset, line, err);
    case kSavePreset:
      return TakePresetName(option, item.value, line.save_preset, line, err);
    case kListPresets:
      line.list_presets = true;
      break;
    case kNamesFrom:
      if (line.names_from) return Refused(err, _("--names-from is given once"));
      if (item.value.empty())
        return Refused(err, _("--names-from needs a FILE, or \"-\" for standard input"));
      line.names_from = std::string(item.value);
      // The names of a run: nothing an undo or a listing takes.
      if (line.first_step.empty()) line.first_step = "--names-from";
      break;
    case kEdit:
      line.edit = true;
      if (line.first_step.empty()) line.first_step = "--edit";
      break;
    case kHelp:
      return CliRequest(CliHelp{});
    case kVersion:
      return CliRequest(CliVersion{});
    case kCompletions:
      return CliRequest(CliCompletions{std::string(item.value)});
  }
  return std::nullopt;
}

// One item of the walk taken into the line; the line's outcome when it ends it.
std::optional<ParsedLine> Take(const LineItem& item, Line& line, std::ostream& err) {
  const std::string option_name =
      item.option.run || item.option.step ? "--" + std::string(item.option.Spelling()) : "";
  switch (item.kind) {
    case LineItem::Kind::kEnd:
      break;
    case LineItem::Kind::kOperand:
      line.operands.emplace_back(item.value);
      break;
    case LineItem::Kind::kUnknown:
      return UnknownOption(err, item.argument);
    case LineItem::Kind::kValueRefused:
      return Refused(err, option_name + _(" takes no value"));
    case LineItem::Kind::kValueMissing:
      return Refused(err, option_name + _(" needs a value"));
    case LineItem::Kind::kValueDashed:
      return Refused(err, option_name + _(" needs a value; \"") + std::string(item.value) +
                              _("\" begins with \"-\", so it is not taken as one: to give it, "
                                "write ") +
                              option_name + "=" + std::string(item.value));
    case LineItem::Kind::kOption:
      if (item.option.run) return TakeRunOption(item, line, err);
      return TakeStep(*item.option.step, item.value, line, err);
  }
  return std::nullopt;
}

ParsedLine ListPresetsRequest(const Line& line, std::ostream& err) {
  if (line.undo || line.history || !line.first_step.empty() || !line.first_run_flag.empty() ||
      !line.operands.empty())
    return Refused(err, _("--list-presets takes no other option and no DIRECTORY"));
  return CliRequest(CliListPresets{});
}

ParsedLine HistoryRequest(const Line& line, std::ostream& err) {
  if (!line.first_step.empty() || !line.first_run_flag.empty())
    return Refused(err, _("--history takes no other option, not ") +
                            (line.first_step.empty() ? line.first_run_flag : line.first_step));
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() > 1)
    return Refused(err, _("--history takes one DIRECTORY at most, not ") +
                            std::to_string(operands.size()) + ": " + QuotedList(operands));
  if (operands.empty()) return CliRequest(CliHistory{});
  if (operands.front().empty()) return Refused(err, _("--history needs a DIRECTORY, not \"\""));
  return CliRequest(CliHistory{operands.front()});
}

ParsedLine UndoRequest(const Line& line, std::ostream& err) {
  // The undo gives back the names the journal recorded: a step option would
  // be ignored, and is most likely a run typed on the wrong line.
  if (!line.first_step.empty())
    return Refused(err, _("--undo takes no step option, not ") + line.first_step +
                            _(": it gives back the names the run's journal recorded"));
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty())
    return Refused(err, _("--undo needs the DIRECTORY whose last run it takes back"));
  if (operands.size() > 1)
    return Refused(err, _("--undo takes one DIRECTORY, not ") + std::to_string(operands.size()) +
                            ": " + QuotedList(operands));
  if (operands.front().empty()) return Refused(err, _("--undo needs a DIRECTORY, not \"\""));
  return CliRequest(CliUndo{operands.front(), line.dry_run, line.quiet, line.run});
}

ParsedLine RunRequest(Line line, std::ostream& err) {
  if (line.run) return Refused(err, _("--run goes with --undo: it names the run to take back"));
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty() && line.save_preset.empty())
    return Refused(err, _("no DIRECTORY given: name the directory whose files are renamed"));
  if (line.names_from && line.edit)
    return Refused(err, _("--names-from and --edit go one at a time"));
  if ((line.names_from || line.edit) && operands.size() > 1)
    return Refused(err, std::string(line.edit ? "--edit" : "--names-from") +
                            _(" takes one DIRECTORY, not a list of files: ") +
                            QuotedList(operands));
  if ((line.names_from || line.edit) && operands.empty())
    return Refused(err, std::string(line.edit ? "--edit" : "--names-from") +
                            _(" needs the DIRECTORY whose files it names"));
  // With a preset the options are judged once it is read beneath them.
  if (line.preset.empty() && !CheckRunOptions(line.options, line.given, err))
    return CliExit{kExitUsage};
  CliRun run{std::move(line.options),
             operands.empty() ? std::nullopt : std::optional<std::string>(operands.front()),
             line.dry_run,
             line.quiet,
             line.given,
             std::move(line.preset),
             std::move(line.save_preset),
             std::move(line.names_from),
             line.edit,
             operands.size() > 1 ? operands : std::vector<std::string>()};
  return CliRequest(std::move(run));
}

}  // namespace

ParsedLine ParseCommandLine(int argc, const char* const* argv, std::ostream& err) {
  Line line;
  LineWalk walk(argc, argv);
  for (LineItem item = walk.Next(); item.kind != LineItem::Kind::kEnd; item = walk.Next())
    if (std::optional<ParsedLine> end = Take(item, line, err)) return *std::move(end);
  for (std::string& operand : walk.Rest()) line.operands.push_back(std::move(operand));

  if (line.undo && line.history) return Refused(err, _("--undo and --history go one at a time"));
  if (line.list_presets) return ListPresetsRequest(line, err);
  if (line.history) return HistoryRequest(line, err);
  if (line.undo) return UndoRequest(line, err);
  return RunRequest(std::move(line), err);
}

}  // namespace zav
