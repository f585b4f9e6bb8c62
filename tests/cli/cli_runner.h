// SPDX-License-Identifier: MIT
// Runs zavfiles-cli in-process and keeps what it printed.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/support/tree.h"

namespace zav::testing {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline CliResult RunCliWith(const std::vector<std::string>& args,
                            const CliEnvironment& environment = {}) {
  std::vector<const char*> argv = {"zavfiles-cli"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  CliResult result;
  result.status = RunCli(int(argv.size()), argv.data(), out, err, environment);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Everything below `root`; shows that nothing changed.
inline TreeSnapshot Tree(const std::string& root) {
  return Snapshot(root);
}

}  // namespace zav::testing
