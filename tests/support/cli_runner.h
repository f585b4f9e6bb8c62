// SPDX-License-Identifier: MIT
// Runs zavfiles-cli in-process and keeps what it printed, or only parses its
// command line. Header only: the test programs that use it link zav::cli.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli.h"
#include "cli/parse.h"
#include "engine/engine.h"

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

// The options zavfiles-cli reads from `args`, which must parse, as given
// (before EffectiveOptions).
inline RenameOptions ParsedOptions(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"zavfiles-cli"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  std::ostringstream err;
  const ParsedLine parsed = ParseCommandLine(int(argv.size()), argv.data(), err);
  const auto* request = std::get_if<CliRequest>(&parsed);
  const auto* run = request ? std::get_if<CliRun>(request) : nullptr;
  EXPECT_NE(run, nullptr) << err.str();
  return run ? run->options : RenameOptions();
}

}  // namespace zav::testing
