// SPDX-License-Identifier: MIT
#include <string>

#include "engine/fs/file_system.h"

namespace zav {
namespace {

// Gives the engine's own errors the form of std::error_code, so they travel the same return path
// as errno values; a number outside the enum, such as 0 or 7, reads "Unknown error".
class EngineCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zavfiles"; }
  std::string message(int value) const override {
    switch (static_cast<EngineError>(value)) {
      case EngineError::kEmptyName:
        return "New name is empty";
      case EngineError::kInvalidName:
        return "New name is not valid";
      case EngineError::kOutsideDirectory:
        return "New name leads outside the directory";
      case EngineError::kThroughLink:
        return "New name leads through a symbolic link";
      case EngineError::kCannotReplaceSafely:
        return "File system cannot rename without risk of replacing a file";
      case EngineError::kHiddenName:
        return "New name starts with \".\" and would hide the file";
    }
    return "Unknown error";
  }
};

}  // namespace

// Categories compare by address, so every code must refer to this one object, built on the first
// call.
const std::error_category& EngineCategory() noexcept {
  static const EngineCategoryImpl category;
  return category;
}

// Found by argument-dependent lookup when an EngineError is converted to std::error_code;
// kEmptyName becomes 1, as 0 would test as success.
std::error_code make_error_code(EngineError e) noexcept {
  return {static_cast<int>(e), EngineCategory()};
}

}  // namespace zav
