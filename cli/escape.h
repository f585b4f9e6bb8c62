// SPDX-License-Identifier: MIT
// Shows a file name on a terminal without letting it forge lines or
// terminal commands.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// Appends `name` between double quotes. Printable UTF-8 passes unchanged;
// control characters become \n, \t, \r or \xNN, bytes that are not valid
// UTF-8 become \xNN, invisible layout controls (C1, bidirectional overrides,
// line separators) become \uNNNN, and '"' and '\' are escaped so the text
// reads back to exactly one name.
void AppendQuotedName(std::string& out, std::string_view name);

// Appends `text` as it is, but for what would forge lines or terminal
// commands, escaped as AppendQuotedName escapes it: for a text that quotes
// its own parts, such as the options a journal records.
void AppendShownText(std::string& out, std::string_view text);

// `name` quoted as AppendQuotedName does it.
inline std::string Quoted(std::string_view name) {
  std::string text;
  AppendQuotedName(text, name);
  return text;
}

}  // namespace zav
