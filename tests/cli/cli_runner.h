// SPDX-License-Identifier: MIT
// Runs zavfiles-cli in-process and keeps what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace zav::testing {

// Calls RunCli directly with string streams in place of the standard ones, and hands back its
// status and both texts together.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline CliResult RunCliWith(const std::vector<std::string>& args,
                            const CliEnvironment& environment = {}) {
  // The pointers borrow from `args`, which outlives the call, so nothing is copied.
  std::vector<const char*> argv = {"zavfiles-cli"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  CliResult result;
  result.status = RunCli(int(argv.size()), argv.data(), out, err, environment);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace zav::testing
