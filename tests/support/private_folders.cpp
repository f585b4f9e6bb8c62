// SPDX-License-Identifier: MIT
// Every test program keeps the journals and presets of the runs it makes
// (in-process or through the programs it starts) in folders of its own,
// made as it starts and removed as it ends: never in the user's, nor in
// another test program's. A test that needs other folders sets its own.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateFolders {
  PrivateFolders() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zavhome-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    root = pattern;
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  }
  ~PrivateFolders() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
  std::string root;
};

const PrivateFolders folders;

}  // namespace
