// SPDX-License-Identifier: MIT
// The command-line companion: the same run as the windows, from a shell.
#pragma once

#include <iosfwd>

#include "environment.h"  // IWYU pragma: export
#include "exit_status.h"  // IWYU pragma: export

namespace zav {

// The whole tool: parses, runs or previews, prints. Returns the exit status.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

}  // namespace zav
