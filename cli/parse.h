// SPDX-License-Identifier: MIT
// The command line of zavfiles-cli, read into the request it makes.
#pragma once

#include <iosfwd>
#include <variant>

#include "requests.h"

namespace zav {

// A line refused: its message is written, and the tool exits with `status`.
struct CliExit {
  int status;
};

// What a command line comes to: the request it makes, or its refusal.
using ParsedLine = std::variant<CliRequest, CliExit>;

// Reads the command line: its run options, and one option per entry of the
// option table. Usage errors and warnings are written on `err`. Uses
// getopt_long, whose state is the process's: one parse at a time.
ParsedLine ParseCommandLine(int argc, const char* const* argv, std::ostream& err);

}  // namespace zav
