// SPDX-License-Identifier: MIT
#include "engine/fs/file_system.h"
#include "engine/names/reason_table.h"

namespace zav {
namespace {

// Turns EngineError values into std::error_code: make_error_code pairs the number with the one
// category object, which is built from this table of words. Rows carry their own enumerator and
// are not in numeric order: kHiddenName (6) stands before kCannotReplaceSafely (5).
constexpr ReasonWords kEngineWords[] = {
    {EngineError::kEmptyName, N_("New name is empty")},
    {EngineError::kInvalidName, N_("New name is not valid")},
    {EngineError::kOutsideDirectory, N_("New name leads outside the directory")},
    {EngineError::kThroughLink, N_("New name leads through a symbolic link")},
    {EngineError::kHiddenName, N_("New name starts with \".\" and would hide the file")},
    {EngineError::kCannotReplaceSafely,
     N_("File system cannot rename without risk of replacing a file")},
    {EngineError::kCycleBroken,
     N_("Another file of its cycle of new names could not be renamed, so it keeps its name")},
    {EngineError::kCompanionFailed,
     N_("Another file of its set could not take its new name, so the set keeps its names")},
    {EngineError::kSidecarAlone,
     N_("A sidecar whose main file is not renamed with it keeps its name")},
    {EngineError::kNotOrdinaryFile, N_("Not an ordinary file")},
    {EngineError::kGivenTwice, N_("The same file is given twice")},
};

}  // namespace

const std::error_category& EngineCategory() noexcept {
  // Built once, on the first call, even with several threads calling. Error categories compare by
  // address, so codes match only while they share this one object.
  static const ReasonCategory category("zavfiles", kEngineWords);
  return category;
}

std::error_code make_error_code(EngineError e) noexcept {
  // kGivenTwice becomes value 11 here, unequal to errno 11 in the system category. No enumerator
  // is 0, so each one tests as a failure.
  return {static_cast<int>(e), EngineCategory()};
}

}  // namespace zav
