// SPDX-License-Identifier: MIT
// The new names of --names-from and --edit: a list read from a file or
// standard input, or the names the options give, written to a temporary
// file that an editor changes; and each mistake of a list, named by its line.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/engine.h"
#include "environment.h"
#include "requests.h"

namespace zav {

// Where a list of names came from, as its messages name it.
struct NameSource {
  std::string shown;  // "names.txt" quoted, or "standard input"
  // The temporary file --edit made, removed with the source unless kept.
  std::string temporary;
  bool keep = false;

  NameSource() = default;
  NameSource(const NameSource&) = delete;
  NameSource& operator=(const NameSource&) = delete;
  ~NameSource();
};

// Says that `directory` cannot be read, and why. Returns the exit status.
int CannotReadDirectory(std::ostream& err, const std::string& directory, std::error_code error);

// Reads the list of --names-from (a file, or "-" for standard input).
// Returns the exit status when it cannot be read, after saying why.
std::optional<int> ReadNamesFrom(const std::string& path, const CliEnvironment& environment,
                                 std::ostream& err, TypedNames& typed, NameSource& source);

// --edit: writes the new names the options give the files of the request's
// directory (its dry run) to a temporary file, opens the editor on it and
// reads back what was saved. Returns the exit status when the run ends here
// (the directory cannot be read, no editor, nothing saved), after saying why.
std::optional<int> EditNames(const CliRun& request, const CliEnvironment& environment,
                             std::ostream& err, TypedNames& typed, NameSource& source);

// The words of VISUAL or EDITOR, split as a shell splits a simple command
// ('…' and "…" quote, a backslash takes the next character as it is, blanks
// part the words) but with nothing expanded; none when a quote is left open
// or a backslash ends the text.
std::optional<std::vector<std::string>> SplitCommand(std::string_view text);

// Writes each mistake of `typed`, with its line of `source`, then that
// nothing was renamed. Returns the exit status.
int ReportNameProblems(std::ostream& err, const NameSource& source, const TypedNames& typed,
                       const std::vector<NameProblem>& problems);

}  // namespace zav
