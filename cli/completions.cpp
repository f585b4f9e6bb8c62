// SPDX-License-Identifier: MIT
#include "completions.h"

#include <ostream>
#include <string>
#include <vector>

#include "engine/names/option_table.h"
#include "run_options.h"

namespace zav {
namespace {

// One option as the completions offer it.
struct Completion {
  // 0 when there is no short form, which is so for every option taken from kOptionTable.
  char short_name = 0;
  std::string spelling;              // after "--"
  std::string description;           // one short line
  // When this is set while `choices` and `values_command` are both empty, the value is free text
  // and the shells have nothing to suggest for it.
  bool takes_value = false;          // a text or a choice
  std::vector<std::string> choices;  // the values a choice takes
  std::string values_command;        // a command that prints the values, one a line
};

// The help up to its first ": ", which names the control or says what the
// option does: short enough for a completion menu.
std::string ShortDescription(std::string_view help) {
  // Without a ": " find gives npos, and substr then keeps the whole help. "a: b: c" is cut to "a".
  return std::string(help.substr(0, help.find(": ")));
}

std::vector<Completion> Completions() {
  std::vector<Completion> all;
  for (const RunOption& option : kRunOptions) {
    // An option without help text is left out of the completions of all three shells.
    if (option.help.empty()) continue;
    all.push_back({option.short_name,
                   std::string(option.spelling),
                   ShortDescription(option.help),
                   !option.value_name.empty(),
                   {},
                   std::string(option.values_command)});
  }
  for (const OptionInfo& option : kOptionTable) {
    // The fields are filled by position, here and in the loop above, so a change in the order of
    // Completion's members must be followed in both places.
    Completion c{0,
                 std::string(option.spelling),
                 ShortDescription(option.help),
                 option.type != OptionInfo::Type::kFlag,
                 {},
                 {}};
    for (const ChoiceValue& value : option.choices) c.choices.emplace_back(value.spelling);
    all.push_back(std::move(c));
  }
  return all;
}

// `text` inside single quotes for a POSIX shell.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  // Nothing can be escaped inside POSIX single quotes, so each quote closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  // The shells split the result at its spaces again, so a word that held a space would come apart
  // into two suggestions.
  for (const auto& word : words) text.append(text.empty() ? "" : " ").append(word);
  return text;
}

void WriteBash(std::ostream& out, const std::vector<Completion>& all) {
  std::vector<std::string> options;
  std::vector<std::string> texts;
  for (const Completion& c : all) {
    if (c.short_name) options.push_back(std::string("-") + c.short_name);
    options.push_back("--" + c.spelling);
    // Gathers the options with free text, which share one case arm further down.
    if (c.takes_value && c.choices.empty() && c.values_command.empty())
      texts.push_back("--" + c.spelling);
  }
  out << "# bash completion for zavfiles-cli\n"
         "_zavfiles_cli() {\n"
         "  local IFS=$'\\n' cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "  # \"--option=value\" arrives as three words when \"=\" breaks words.\n"
         "  if [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
         "    prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "  fi\n"
         "  case $prev in\n";
  for (const Completion& c : all) {
    // This arm keeps the function's IFS, a newline, so a value with spaces, one to a line, stays a
    // single suggestion. The arm for choices sets IFS to a space for compgen alone, since its list
    // is joined by spaces. No option gets both arms: choices come only from kOptionTable, commands
    // only from kRunOptions.
    if (!c.values_command.empty())
      out << "    --" << c.spelling << ")\n      COMPREPLY=($(compgen -W \"$(" << c.values_command
          << ")\" -- \"$cur\"))\n      return ;;\n";
    if (c.choices.empty()) continue;
    out << "    --" << c.spelling << ")\n      COMPREPLY=($(IFS=' ' compgen -W "
        << ShellQuoted(Joined(c.choices)) << " -- \"$cur\"))\n      return ;;\n";
  }
  // Joins the names as --a|--b and empties COMPREPLY, so that neither options nor directories are
  // offered where a text is due. Without the test, an empty list would write an arm with no
  // pattern, a syntax error in bash.
  if (!texts.empty()) {
    std::string pattern;
    for (const auto& text : texts) pattern.append(pattern.empty() ? "" : "|").append(text);
    out << "    " << pattern << ")\n      COMPREPLY=()\n      return ;;\n";
  }
  // Reached only when the previous word is not an option awaiting a value, as each arm above
  // returns. A word starting with "-" completes to options, any other to directories.
  out << "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(IFS=' ' compgen -W "
      << ShellQuoted(Joined(options))
      << " -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _zavfiles_cli zavfiles-cli\n";
}

// A description inside the brackets of one zsh _arguments option entry.
std::string ZshDescription(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // A bare "]" would end the description early. This escaping is for _arguments; the caller adds
    // the shell's quotes afterwards, around the whole entry.
    if (c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void WriteZsh(std::ostream& out, const std::vector<Completion>& all) {
  out << "#compdef zavfiles-cli\n"
         "# zsh completion for zavfiles-cli\n"
         "_arguments -s -S";
  // For -n and --dry-run the entry reads '(-n --dry-run)'{-n,--dry-run}'[...]'. The braces must
  // stay outside the quotes, or zsh would not expand them.
  for (const Completion& c : all) {
    // "-n" and "--dry-run" are one option: brace expansion gives an _arguments entry
    // for each, and each excludes both.
    const std::string name =
        c.short_name ? "'(-" + std::string(1, c.short_name) + " --" + c.spelling + ")'{-" +
                           std::string(1, c.short_name) + ",--" + c.spelling + "}"
                     : ShellQuoted("--" + c.spelling + (c.takes_value ? "=" : ""));
    std::string rest = "[" + ZshDescription(c.description) + "]";
    if (!c.values_command.empty()) {
      // The (f) flag splits the command's output at newlines only, so values with spaces stay
      // whole. The command runs at each completion, so the values are current.
      rest += ":value:{compadd -- ${(f)\"$(" + c.values_command + ")\"}}";
    } else if (c.takes_value) {
      // A lone space as the action makes zsh show the label "text" and complete nothing.
      rest += c.choices.empty() ? ":text: " : ":value:(" + Joined(c.choices) + ")";
    }
    out << " \\\n  " << name << ShellQuoted(rest);
  }
  // Each entry starts with the backslash and newline that continue the command, so the last one
  // needs nothing after it.
  out << " \\\n  '1:directory:_files -/'\n";
}

// `text` inside single quotes for fish, which escapes only ' and \.
std::string FishQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

void WriteFish(std::ostream& out, const std::vector<Completion>& all) {
  // -f turns off fish's own file suggestions, and the function then puts back directories alone.
  out << "# fish completion for zavfiles-cli\n"
         "complete -c zavfiles-cli -f -a '(__fish_complete_directories)'\n";
  for (const Completion& c : all) {
    out << "complete -c zavfiles-cli";
    if (c.short_name) out << " -s " << c.short_name;
    out << " -l " << c.spelling;
    // -x means that a value is required and that files are not offered for it.
    if (c.takes_value) out << " -x";
    if (!c.choices.empty()) out << " -a " << FishQuoted(Joined(c.choices));
    // The parentheses sit inside single quotes, so fish runs the command when completing, not when
    // it loads the script.
    if (!c.values_command.empty()) out << " -a " << FishQuoted("(" + c.values_command + ")");
    out << " -d " << FishQuoted(c.description) << '\n';
  }
}

}  // namespace

// An unknown shell name gives false with nothing written to `out`, leaving the message to the
// caller.
bool WriteCompletions(std::string_view shell, std::ostream& out) {
  const std::vector<Completion> all = Completions();
  if (shell == "bash") {
    WriteBash(out, all);
  } else if (shell == "zsh") {
    WriteZsh(out, all);
  } else if (shell == "fish") {
    WriteFish(out, all);
  } else {
    return false;
  }
  return true;
}

}  // namespace zav
