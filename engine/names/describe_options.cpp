// SPDX-License-Identifier: MIT
#include <string>
#include <string_view>
#include <vector>

#include "engine/names/option_table.h"

namespace zav {
namespace {

// In double quotes, as a shell reads it back: ", \, $ and ` escaped.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string DescribeOptions(const RenameOptions& options) {
  std::string out;
  // Returns `out` itself, so that a caller can append "=" and a value to the word just begun.
  auto add = [&out](std::string_view spelling) -> std::string& {
    if (!out.empty()) out += ' ';
    return out.append("--").append(spelling);
  };
  for (const OptionInfo& option : kOptionTable) {
    // An option without a test has no needs and goes on to the switch.
    if (option.effective && !option.effective(options)) continue;
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        if (options.*option.flag) add(option.spelling);
        break;
      case OptionInfo::Type::kText:
        // Written even when empty: Substitute on with no FindText gives --substitute
        // --find-text="".
        add(option.spelling) += "=";
        AppendQuoted(out, options.*option.text);
        break;
      case OptionInfo::Type::kList:
        // One word for each text, in the list's order; an empty list writes nothing.
        for (const std::string& text : options.*option.list) {
          add(option.spelling) += "=";
          AppendQuoted(out, text);
        }
        break;
      case OptionInfo::Type::kNumber:
        // Compared with a freshly built RenameOptions, which holds the defaults.
        if (options.*option.number != RenameOptions{}.*option.number)
          add(option.spelling) += "=" + OptionValue(option, options);
        break;
      case OptionInfo::Type::kRange:
        if (options.*option.range != RenameOptions{}.*option.range)
          add(option.spelling) += "=" + OptionValue(option, options);
        break;
      case OptionInfo::Type::kChoice:
        // Index 0 counts as the default, so the first value of a choice is left out.
        if (option.get_choice(options) != 0)
          add(option.spelling) += "=" + OptionValue(option, options);
        break;
    }
  }
  return out;
}

std::vector<DescribedOption> ReadDescribedOptions(std::string_view text) {
  std::vector<DescribedOption> read;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // A word, to the first space outside double quotes; its quotes and the
    // backslashes before ", \, $ and ` go as a shell takes them away.
    std::string word;
    // An offset into `word`, where the quotes are already gone, not into `text`.
    std::size_t equals = std::string::npos;
    // A quote left open runs to the end of the text, spaces included.
    for (bool quoted = false; i < text.size() && (quoted || text[i] != ' '); ++i) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i + 1 < text.size()) {
        // The escaped byte is taken here, so an escaped quote does not end the quoting. A
        // backslash that ends the text stays as itself.
        word += text[++i];
      } else {
        // Only the first "=" outside quotes splits: --find-text="a=b" sets `equals` to 11, and the
        // value is a=b.
        if (c == '=' && equals == std::string::npos && !quoted) equals = word.size();
        word += c;
      }
    }
    DescribedOption option;
    // Without an "=", `equals` is npos and the whole word is the spelling.
    const std::string_view spelling = std::string_view(word).substr(0, equals);
    if (spelling.starts_with("--"))
      for (const OptionInfo& row : kOptionTable)
        if (row.spelling == spelling.substr(2)) option.option = &row;
    option.value = !option.option                ? word
                   : equals == std::string::npos ? std::string()
                                                 : word.substr(equals + 1);
    read.push_back(std::move(option));
  }
  return read;
}

}  // namespace zav
