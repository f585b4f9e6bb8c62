// SPDX-License-Identifier: MIT
// Why a journal could not be written, read back or undone.
#include "engine/journal/journal.h"
#include "engine/names/reason_table.h"

namespace zav {
namespace {

constexpr ReasonWords kJournalWords[] = {
    {JournalError::kDamaged, N_("The journal of the run is damaged")},
    {JournalError::kNoRun, N_("No run on this directory can be undone")},
    {JournalError::kDirectoryChanged, N_("The directory is no longer the one the run renamed in")},
    {JournalError::kFileMissing, N_("The file is no longer there")},
    {JournalError::kFileChanged, N_("Another file has the name now: renamed again or replaced")},
    {JournalError::kOldNameTaken, N_("The old name is taken by another file")},
    {JournalError::kNoJournalFolder, N_("No folder for the journals: XDG_STATE_HOME is not an "
                                        "absolute path and no home folder was found")},
    {JournalError::kInsideJournalFolder, N_("The directory holds the journals themselves")},
    {JournalError::kUnrecorded,
     N_("The last run on this directory could not be recorded and cannot be undone")},
    {JournalError::kNotAFile,
     N_("The name holds a directory or a device now, not the file renamed")},
    {JournalError::kNotRecorded, N_("The journal could not record the file, so it keeps its name")},
    {JournalError::kStillRenaming, N_("The run is still renaming: take it back once it has ended")},
    {JournalError::kUndoGoesOn, N_("Another undo is taking this run back")},
};

}  // namespace

const std::error_category& JournalCategory() noexcept {
  static const ReasonCategory category("zavfiles-journal", kJournalWords);
  return category;
}

std::error_code make_error_code(JournalError e) noexcept {
  return {static_cast<int>(e), JournalCategory()};
}

}  // namespace zav
