// SPDX-License-Identifier: MIT
// Shell completions of zavfiles-cli, written from the option table.
#pragma once

#include <iosfwd>
#include <string_view>

namespace zav {

// Writes the completion script for `shell` ("bash", "zsh" or "fish") on
// `out`. Returns false, writing nothing, for any other shell.
bool WriteCompletions(std::string_view shell, std::ostream& out);

}  // namespace zav
