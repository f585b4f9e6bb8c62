// SPDX-License-Identifier: MIT
// A snapshot of everything below a directory, links not followed: two
// snapshots compare equal when no entry was added, removed, renamed or
// changed.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zav::testing {

// Path below the root -> what it holds: a file's bytes, "-> target" for a
// symbolic link, "<dir>", "<other>".
using TreeSnapshot = std::map<std::string, std::string>;

// The entry names of the directory `path`, without "." and "..".
inline std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

inline void AddToSnapshot(const std::string& root, const std::string& relative,
                          TreeSnapshot& tree) {
  for (const auto& name : EntryNames(root + "/" + relative)) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + path;
    struct stat st;
    ASSERT_EQ(::lstat(full.c_str(), &st), 0) << path;
    if (S_ISDIR(st.st_mode)) {
      tree[path] = "<dir>";
      AddToSnapshot(root, path, tree);
    } else if (S_ISLNK(st.st_mode)) {
      tree[path] = "-> " + std::filesystem::read_symlink(full).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(full, std::ios::binary);
      tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      tree[path] = "<other>";
    }
  }
}

inline TreeSnapshot Snapshot(const std::string& root) {
  TreeSnapshot tree;
  AddToSnapshot(root, "", tree);
  return tree;
}

}  // namespace zav::testing
