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

// Everything below `root`: each path with what it holds (a file's bytes, a
// link's target, "<dir>"), links not followed. Shows that nothing changed.
inline std::map<std::string, std::string> Tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const std::string key = path.lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[key] = "-> " + fs::read_symlink(path).string();
    } else if (it->is_directory()) {
      tree[key] = "<dir>";
    } else {
      std::ifstream in(path, std::ios::binary);
      tree[key] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

}  // namespace zav::testing
