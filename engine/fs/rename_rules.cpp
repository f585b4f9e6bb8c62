// SPDX-License-Identifier: MIT
#include "engine/fs/rename_rules.h"

#include <atomic>

namespace zav {

// A directory of no file system (a test's): names fresh within the process.
std::string Directory::FreshName(std::string_view from) {
  static std::atomic<std::uint64_t> counter = 0;
  // Incremented before use, so the first name carries 5a5a000000000001.
  return UnfinishedName(0x5a5a000000000000 + ++counter, from);
}

std::error_code CheckNewName(std::string_view name) {
  if (name.empty()) return EngineError::kEmptyName;
  if (name.find('\0') != std::string_view::npos) return EngineError::kInvalidName;
  if (name.front() == '/') return EngineError::kOutsideDirectory;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    // At the last component `slash` is npos, and substr cuts the huge length to what remains.
    const std::string_view part = name.substr(start, slash - start);
    // Refused at any depth, even in "a/../b", which would stay inside.
    if (part == "..") return EngineError::kOutsideDirectory;
    if (slash == std::string_view::npos) {
      // "a/" ends in an empty component and is refused, while "a//b" passes. Likewise only the
      // last component may not start with a dot: ".a/b" passes, "a/.b" does not.
      if (part.empty()) return EngineError::kInvalidName;
      if (part.front() == '.') return EngineError::kHiddenName;
      return {};
    }
    start = slash + 1;
  }
}

std::error_code CheckNameLength(std::string_view name, std::size_t name_max) {
  // PATH_MAX counts the NUL after the name.
  constexpr std::size_t kPathMax = 4096;
  // So 4095 bytes is the longest name let through.
  if (name.size() >= kPathMax ||
      (name_max > 0 && name.size() > name_max && name.find('/') == std::string_view::npos))
    return std::make_error_code(std::errc::filename_too_long);
  return {};
}

}  // namespace zav
