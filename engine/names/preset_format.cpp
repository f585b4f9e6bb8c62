// SPDX-License-Identifier: MIT
#include "engine/names/preset_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/names/reason_table.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

// Turns a set of rename options into preset text and back, with kOptionTable deciding the keys,
// their order and the form of each value. Writing quotes texts and list entries with AppendQuoted
// and leaves the other types to OptionValue. Reading goes line by line, finds the key in the table
// and hands the value to ParseValue, which undoes the quoting through Unquote. Faults travel as
// error codes whose messages come from the words below. OverrideOptions walks the same table,
// whose positions are the bits of an OptionSet.
constexpr ReasonWords kPresetWords[] = {
    {PresetError::kNotAPreset, N_("not a preset of this program")},
    {PresetError::kNewerVersion, N_("written by a newer version of the program")},
    {PresetError::kUnknownKey, N_("no option is spelled so")},
    {PresetError::kBadValue, N_("a value the option does not take")},
    {PresetError::kRepeatedKey, N_("the option is given twice")},
    {PresetError::kBadLine, N_("not a line of the form key = value")},
    {PresetError::kTruncated, N_("the preset is cut short")},
    {PresetError::kBadName, N_("not a name a preset can have")},
    {PresetError::kTooLarge, N_("The preset is too large to be one")},
};

// `text` in double quotes: UTF-8 as it is, every other byte that is not
// printable as \xNN, so the file stays readable text whatever the name.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const auto c = std::uint8_t(text.front());
    std::size_t taken = 1;
    // These two would end the text early or start an escape when read back, so each gets a
    // backslash before it.
    if (c == '"' || c == '\\') {
      out.append({'\\', char(c)});
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else if (const std::size_t length = c >= 0x80 ? Utf8Length(text) : 0; length > 0) {
      out.append(text.substr(0, length));
      taken = length;
    } else {
      out += "\\x";
      AppendHex(out, c, 2);
    }
    text.remove_prefix(taken);
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of a quoted value, all of `value`; false when it is not one.
bool Unquote(std::string_view value, std::string& text) {
  // The size test comes first so that a lone quote cannot serve as both the opening and the
  // closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  value = value.substr(1, value.size() - 2);
  text.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') return false;
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash just before the closing quote escapes that quote, so the text has no end: "ab\"
    // is refused here.
    if (++i == value.size()) return false;
    switch (value[i]) {
      case '"':
      case '\\':
        text += value[i];
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'x': {
        // Both digits must lie inside the quotes. For \x41, i stands on the x, high is 4 and low
        // is 1, giving 4 * 16 + 1 = 65, the letter A.
        const int high = i + 2 < value.size() ? HexDigit(value[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(value[i + 2]) : -1;
        if (low < 0) return false;
        text += char(high * 16 + low);
        // Stops on the second digit; the loop's own ++i then steps past it.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Digits alone, no sign, at most `max`.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses "12x", where from_chars stops early without an error. A number over `max`
  // has already been stored in `value` by then, so a caller must not use it after false.
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

// Reads `value` into `option` of `o`.
bool ParseValue(const OptionInfo& option, std::string_view value, RenameOptions& o) {
  switch (option.type) {
    case OptionInfo::Type::kFlag:
      if (value != "on" && value != "off") return false;
      o.*option.flag = value == "on";
      return true;
    case OptionInfo::Type::kText:
      return Unquote(value, o.*option.text);
    case OptionInfo::Type::kList: {
      // Parsed into a local first, so a badly quoted text adds no entry to the list.
      std::string text;
      if (!Unquote(value, text)) return false;
      (o.*option.list).push_back(std::move(text));
      return true;
    }
    case OptionInfo::Type::kChoice:
      for (std::size_t i = 0; i < option.choices.size(); ++i) {
        if (option.choices[i].spelling != value) continue;
        // The position in `choices` is itself the value passed on, so the order of that table has
        // to match what set_choice expects.
        option.set_choice(o, int(i));
        return true;
      }
      return false;
    case OptionInfo::Type::kRange:
      return ParseRange(value, option.max, o.*option.range);
    case OptionInfo::Type::kNumber:
      // An empty `automatic` means the option has no such word; without the first test an empty
      // value would equal it and be accepted.
      if (!option.automatic.empty() && value == option.automatic) {
        o.*option.number = RenameOptions::kAutoWidth;
        return true;
      }
      return ParseNumber(value, option.max, o.*option.number);
  }
  return false;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

}  // namespace

const std::error_category& PresetCategory() noexcept {
  // Built once, on first use, and shared from then on: error codes compare categories by address,
  // so there must be a single object.
  static const ReasonCategory category("zavfiles-preset", kPresetWords);
  return category;
}

std::error_code make_error_code(PresetError e) noexcept {
  return {static_cast<int>(e), PresetCategory()};
}

std::string WritePreset(const RenameOptions& options) {
  std::string out = std::string(kPresetFormat) + " " + std::to_string(kPresetVersion) + "\n";
  out += "# Options of ZAV Files, spelled as zavfiles-cli spells them.\n";
  for (const OptionInfo& option : kOptionTable) {
    const std::string key = std::string(option.spelling) + " = ";
    switch (option.type) {
      case OptionInfo::Type::kText:
        out += key;
        AppendQuoted(out, options.*option.text);
        out += '\n';
        break;
      case OptionInfo::Type::kList:
        // One line per entry, which ParseValue appends one at a time in the same order; an empty
        // list writes no line.
        for (const std::string& text : options.*option.list) {
          out += key;
          AppendQuoted(out, text);
          out += '\n';
        }
        break;
      default:
        out += key + OptionValue(option, options) + "\n";
    }
  }
  return out + "end\n";
}

PresetFault ParsePreset(std::string_view text, RenameOptions& options) {
  // Filled in place of `options`, so that a fault on a late line cannot leave the caller with half
  // a preset.
  RenameOptions read;
  OptionSet seen;
  std::size_t number = 0;
  bool ended = false;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const bool whole = newline != std::string_view::npos;
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(whole ? newline + 1 : text.size());
    ++number;
    // Accepts files whose lines end in CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fault = [number](PresetError error) {
      return PresetFault{make_error_code(error), number};
    };

    if (number == 1) {
      const std::string_view head = line.substr(0, line.find(' '));
      // For "zavfiles-preset 1" the head is 15 bytes and the version starts at byte 16. With no
      // space in the line, head.size() + 1 would be past the end and substr would throw, hence the
      // min.
      const std::string_view version = line.substr(std::min(line.size(), head.size() + 1));
      int value = 0;
      const auto [end, error] =
          std::from_chars(version.data(), version.data() + version.size(), value);
      // Looks at where from_chars stopped, not at its error: a number too large for int still has
      // its digits consumed, so it counts as a newer version below and not as a foreign file.
      const bool digits = !version.empty() && end == version.data() + version.size();
      if (head != kPresetFormat || !digits || (error == std::errc() && value < 1))
        return fault(whole ? PresetError::kNotAPreset : PresetError::kTruncated);
      if (error != std::errc() || value > kPresetVersion) return fault(PresetError::kNewerVersion);
      continue;
    }
    line = Trimmed(line);
    if (line.empty() || line.starts_with('#')) continue;
    // After "end" only blank lines and comments may follow.
    if (ended) return fault(PresetError::kBadLine);
    // Tested before the check for a missing newline, so a file may stop right after "end".
    if (line == "end") {
      ended = true;
      continue;
    }
    // A line cut short is told as such, whatever it now looks like.
    if (!whole) return fault(PresetError::kTruncated);
    const std::size_t key_end = std::min(line.find_first_of(" \t="), line.size());
    const std::string_view key = line.substr(0, key_end);
    std::string_view rest = Trimmed(line.substr(key_end));
    if (!rest.starts_with('=')) return fault(PresetError::kBadLine);
    // Trimming stops at the quotes, so spaces inside a quoted text such as "_ " survive.
    rest = Trimmed(rest.substr(1));
    const auto* option = std::find_if(kOptionTable.begin(), kOptionTable.end(),
                                      [key](const OptionInfo& o) { return o.spelling == key; });
    if (option == kOptionTable.end()) return fault(PresetError::kUnknownKey);
    const std::size_t index = std::size_t(option - kOptionTable.begin());
    if (seen[index] && option->type != OptionInfo::Type::kList)
      return fault(PresetError::kRepeatedKey);
    seen.set(index);
    if (!ParseValue(*option, rest, read)) return fault(PresetError::kBadValue);
  }
  if (!ended) return {make_error_code(PresetError::kTruncated), std::max<std::size_t>(number, 1)};
  options = std::move(read);
  return {};
}

bool IsPresetName(std::string_view name) noexcept {
  // Refusing a leading dot also rules out "." and "..". The length is counted in bytes, not
  // characters.
  if (name.empty() || name.size() > kLongestPresetName || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast; with it, non-ASCII names are accepted.
    return c == '/' || std::uint8_t(c) < 0x20 || std::uint8_t(c) == 0x7f;
  });
}

RenameOptions OverrideOptions(RenameOptions base, const RenameOptions& given,
                              const OptionSet& chosen) {
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    // Options not chosen keep the value from `base`, even where `given` holds something else.
    if (!chosen[i]) continue;
    const OptionInfo& option = kOptionTable[i];
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        base.*option.flag = given.*option.flag;
        break;
      case OptionInfo::Type::kText:
        base.*option.text = given.*option.text;
        break;
      case OptionInfo::Type::kChoice:
        option.set_choice(base, option.get_choice(given));
        break;
      case OptionInfo::Type::kNumber:
        base.*option.number = given.*option.number;
        break;
      case OptionInfo::Type::kList:
        // Replaces the whole list; entries from `base` are not kept alongside, unlike the
        // appending done while a preset is read.
        base.*option.list = given.*option.list;
        break;
      case OptionInfo::Type::kRange:
        base.*option.range = given.*option.range;
        break;
    }
  }
  return base;
}

}  // namespace zav
