// SPDX-License-Identifier: MIT
// How zavfiles-cli is used: its --help, made from the option tables, and
// the form of every usage error.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zav {

// The text of --help: the forms of the line, each option with its help, the
// output and the exit statuses, in lines of at most 80 columns.
std::string HelpText();

// Prints `message` as a usage error with the hint to --help on `err`; returns
// the exit status of a usage error.
int UsageError(std::ostream& err, std::string_view message);

// Appends `text` broken into lines of at most 80 columns, each line after
// the first starting at `indent`; the first continues from `column`.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t column);

}  // namespace zav
