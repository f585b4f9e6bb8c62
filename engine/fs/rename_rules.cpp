// SPDX-License-Identifier: MIT
#include "engine/fs/rename_rules.h"

namespace zav {

std::error_code CheckNewName(std::string_view name) {
  if (name.empty()) return EngineError::kEmptyName;
  if (name.find('\0') != std::string_view::npos) return EngineError::kInvalidName;
  if (name.front() == '/') return EngineError::kOutsideDirectory;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (part == "..") return EngineError::kOutsideDirectory;
    if (slash == std::string_view::npos) {
      if (part.empty()) return EngineError::kInvalidName;
      if (part.front() == '.') return EngineError::kHiddenName;
      return {};
    }
    start = slash + 1;
  }
}

}  // namespace zav
