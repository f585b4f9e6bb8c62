// SPDX-License-Identifier: MIT
// A real temporary directory for tests, built from a list of names and
// removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zav::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Creates a file holding `contents` (default: its own name).
  void AddFile(const std::string& name, const std::string* contents = nullptr) const;
  void AddFiles(const std::vector<std::string>& names) const;
  void AddDirectory(const std::string& name) const;
  void AddSymlink(const std::string& name, const std::string& target) const;
  // The contents of a file, or "<missing>".
  std::string Read(const std::string& name) const;
  // Every entry name of the directory (or a subdirectory), hidden ones included.
  std::set<std::string> Names(const std::string& sub = "") const;

 private:
  std::string path_;
};

}  // namespace zav::testing
