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

// `name` quoted as AppendQuotedName does it.
inline std::string Quoted(std::string_view name) {
  std::string text;
  AppendQuotedName(text, name);
  return text;
}

}  // namespace zav
