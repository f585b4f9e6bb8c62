// SPDX-License-Identifier: MIT
// A system-call table that stands for a file system with or without a
// no-replace rename and hard links, each call a step a test can script.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/internal/system_calls.h"

namespace zav::testing {

inline constexpr const char* kFresh = "zavfiles-unfinished-";

// The real calls, on a file system that may lack RENAME_NOREPLACE (EINVAL)
// and hard links (EPERM). Each call is a numbered step; a test makes a step
// fail or lets another process act just before it. Fresh names are
// numbered, so "~2-a" in a step stands for the second fresh name made from "a".
class ScriptedCalls final : public SystemCalls {
 public:
  bool no_replace = true;
  bool links = true;
  // A no-replace rename to a spelling differing in case alone meets the
  // file's own name, as on a case-insensitive file system.
  bool folds_case = false;
  std::vector<std::string> steps;
  std::map<std::size_t, int> fail;                      // step -> errno, nothing done
  std::map<std::size_t, std::function<void()>> before;  // step -> another process acts first
  // As libfuse numbers files without use_ino: a name given by a link, or
  // (`renumbers_renames`) by a plain rename, shows an inode number of its own.
  bool renumbers_links = false;
  bool renumbers_renames = false;
  int failures_left = 0;  // with fail_from: so many steps from there on fail
  std::size_t fail_from = SIZE_MAX;

  int RenameAt(int fd, const char* from, int to_dir, const char* to, unsigned flags) override {
    if (Fails("rename " + Short(from) + " > " + Short(to) + (flags ? " noreplace" : ""))) return -1;
    if (flags && !no_replace) return Error(EINVAL);
    if (flags && folds_case && EqualIgnoringAsciiCase(from, to)) return Error(EEXIST);
    if (SystemCalls::RenameAt(fd, from, to_dir, to, flags) != 0) return -1;
    const bool numbered = renumbered_.erase(from) > 0;
    if (numbered || (renumbers_renames && flags == 0)) renumbered_.insert(to);
    return 0;
  }
  int LinkAt(int fd, const char* from, int to_dir, const char* to) override {
    if (Fails("link " + Short(from) + " > " + Short(to))) return -1;
    if (!links) return Error(EPERM);
    if (SystemCalls::LinkAt(fd, from, to_dir, to) != 0) return -1;
    if (renumbers_links) renumbered_.insert(to);
    return 0;
  }
  int UnlinkAt(int dir, const char* name) override {
    if (Fails("unlink " + Short(name))) return -1;
    if (SystemCalls::UnlinkAt(dir, name) != 0) return -1;
    renumbered_.erase(name);
    return 0;
  }
  int CreateExclusive(int dir, const char* name) override {
    if (Fails("create " + Short(name))) return -1;
    return SystemCalls::CreateExclusive(dir, name);
  }
  int FstatAt(int dir, const char* name, struct stat* st) override {
    if (Fails("stat " + Short(name))) return -1;
    if (SystemCalls::FstatAt(dir, name, st) != 0) return -1;
    if (renumbered_.count(name)) st->st_ino += std::uint64_t(1) << 40;
    return 0;
  }
  std::uint64_t Random() override { return ++random_; }

 private:
  static int Error(int error) {
    errno = error;
    return -1;
  }
  bool Fails(std::string step) {
    const std::size_t index = steps.size();
    steps.push_back(std::move(step));
    if (auto it = before.find(index); it != before.end()) it->second();
    if (auto it = fail.find(index); it != fail.end()) return Error(it->second), true;
    if (index >= fail_from && failures_left > 0) return --failures_left, Error(EIO), true;
    return false;
  }
  // "zavfiles-unfinished-0000000000000002-a" -> "~2-a".
  static std::string Short(std::string name) {
    for (std::size_t at; (at = name.find(kFresh)) != std::string::npos;) {
      std::size_t digits = at + std::strlen(kFresh);
      while (name[digits] == '0') ++digits;
      name.replace(at, digits - at, "~");
    }
    return name;
  }
  std::uint64_t random_ = 0;
  std::set<std::string> renumbered_;  // names showing a number of their own
};

enum class Kind { kNoReplace, kLinks, kPlaceholder };

inline void Configure(ScriptedCalls& calls, Kind kind) {
  calls.no_replace = kind == Kind::kNoReplace;
  calls.links = kind != Kind::kPlaceholder;
}

}  // namespace zav::testing
