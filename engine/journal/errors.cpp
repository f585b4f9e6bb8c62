// SPDX-License-Identifier: MIT
// Why a journal could not be written, read back or undone.
#include <string>

#include "engine/journal/journal.h"

namespace zav {
namespace {

class JournalCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zavfiles-journal"; }
  std::string message(int value) const override {
    switch (static_cast<JournalError>(value)) {
      case JournalError::kDamaged:
        return "The journal of the run is damaged";
      case JournalError::kNoRun:
        return "No run on this directory can be undone";
      case JournalError::kDirectoryChanged:
        return "The directory is no longer the one the run renamed in";
      case JournalError::kFileMissing:
        return "The file is no longer there";
      case JournalError::kFileChanged:
        return "Another file has the name now: renamed again or replaced";
      case JournalError::kOldNameTaken:
        return "The old name is taken by another file";
      case JournalError::kNoJournalFolder:
        return "No folder for the journals (HOME is not set)";
      case JournalError::kInsideJournalFolder:
        return "The directory holds the journals themselves";
      case JournalError::kUnrecorded:
        return "The last run on this directory could not be recorded and cannot be undone";
      case JournalError::kNotAFile:
        return "The name holds a directory or a device now, not the file renamed";
      case JournalError::kNotRecorded:
        return "The journal could not record the file, so it keeps its name";
      case JournalError::kStillRenaming:
        return "The run is still renaming: take it back once it has ended";
      case JournalError::kUndoGoesOn:
        return "Another undo is taking this run back";
    }
    return "Unknown error";
  }
};

}  // namespace

const std::error_category& JournalCategory() noexcept {
  static const JournalCategoryImpl category;
  return category;
}

std::error_code make_error_code(JournalError e) noexcept {
  return {static_cast<int>(e), JournalCategory()};
}

}  // namespace zav
