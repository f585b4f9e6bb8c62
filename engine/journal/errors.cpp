// SPDX-License-Identifier: MIT
// Why a journal could not be written, read back or undone.
#include "engine/journal/journal.h"
#include "engine/names/reason_table.h"

namespace zav {
namespace {

// One row for each JournalError value, in the order of the enum. The codes skip 11, so position
// and code part ways: kNotRecorded is code 12 but sits at index 10, and a row has to be matched by
// its code, not its position. A new enumerator needs its row added here by hand, as the array's
// size comes from the rows alone.
constexpr ReasonWords kJournalWords[] = {
    {JournalError::kDamaged, N_("The journal of the run is damaged")},
    {JournalError::kNoRun, N_("No run on this directory can be undone")},
    {JournalError::kDirectoryChanged, N_("The directory is no longer the one the run renamed in")},
    {JournalError::kFileMissing, N_("The file is no longer there")},
    {JournalError::kFileChanged,
     N_("The name holds another inode number than the run recorded: the file was renamed again "
        "or replaced, or the file system renumbered it")},
    {JournalError::kOldNameTaken, N_("The old name is taken by another file")},
    {JournalError::kNoJournalFolder, N_("No folder for the journals: XDG_STATE_HOME is not an "
                                        "absolute path and no home folder was found")},
    {JournalError::kInsideJournalFolder, N_("The directory holds the journals themselves")},
    {JournalError::kUnrecorded,
     N_("The last run on this directory could not be recorded and cannot be undone")},
    {JournalError::kNotAFile,
     N_("The name holds a directory, a link to one, or a device now, not the file renamed")},
    {JournalError::kNotRecorded, N_("The journal could not record the file, so it keeps its name")},
    {JournalError::kStillRenaming, N_("The run is still renaming: take it back once it has ended")},
    {JournalError::kUndoGoesOn, N_("Another undo is taking this run back")},
    {JournalError::kRenumbered,
     N_("The file system gave the renamed files new inode numbers, by which an undo could not "
        "tell them from other files")},
    {JournalError::kFileRecreated,
     N_("The name holds a file created after the run under the recorded inode number: the file "
        "was replaced")},
    {JournalError::kLeftUnfinished,
     N_("A rename of the run was cut short between two steps and left this name; the undo "
        "cannot tell which file it holds")},
    {JournalError::kPlaceholderLeft,
     N_("The file is back, and its new name holds an empty file: the run's placeholder if a "
        "kill cut the rename short, or another's file; it is left as it is")},
    {JournalError::kNoSuchRun, N_("No run of that number is kept")},
    {JournalError::kOtherDirectory, N_("The run was made on another directory")},
    {JournalError::kUndone, N_("The run is undone already")},
    {JournalError::kNothingToUndo, N_("The run renamed no file: there is nothing to undo")},
    {JournalError::kLaterRunFirst, N_("A later run on the directory stands in the way")},
};

}  // namespace

// Every journal error code must carry this one object, because std::error_category compares by
// address: a second instance with the same name and words would make equal codes compare unequal.
const std::error_category& JournalCategory() noexcept {
  // Built on the first call, once even when threads race, so code that runs during static
  // initialization can already use it.
  static const ReasonCategory category("zavfiles-journal", kJournalWords);
  return category;
}

// Found by argument-dependent lookup once is_error_code_enum is specialized for JournalError,
// which lets a function returning std::error_code simply return JournalError::kNoRun.
std::error_code make_error_code(JournalError e) noexcept {
  // The number passes through unchanged, so kNoRun becomes value 2. No enumerator is 0, which
  // std::error_code would test as success.
  return {static_cast<int>(e), JournalCategory()};
}

}  // namespace zav
