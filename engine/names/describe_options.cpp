// SPDX-License-Identifier: MIT
#include <string>
#include <string_view>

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
  auto add = [&out](std::string_view spelling) -> std::string& {
    if (!out.empty()) out += ' ';
    return out.append("--").append(spelling);
  };
  for (const OptionInfo& option : kOptionTable) {
    if (option.effective && !option.effective(options)) continue;
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        if (options.*option.flag) add(option.spelling);
        break;
      case OptionInfo::Type::kText:
        add(option.spelling) += "=";
        AppendQuoted(out, options.*option.text);
        break;
      case OptionInfo::Type::kList:
        for (const std::string& text : options.*option.list) {
          add(option.spelling) += "=";
          AppendQuoted(out, text);
        }
        break;
      case OptionInfo::Type::kNumber:
        if (options.*option.number != RenameOptions{}.*option.number)
          add(option.spelling) += "=" + OptionValue(option, options);
        break;
      case OptionInfo::Type::kRange:
        if (options.*option.range != RenameOptions{}.*option.range)
          add(option.spelling) += "=" + OptionValue(option, options);
        break;
      case OptionInfo::Type::kChoice:
        if (option.get_choice(options) != 0)
          add(option.spelling) += "=" + OptionValue(option, options);
        break;
    }
  }
  return out;
}

}  // namespace zav
