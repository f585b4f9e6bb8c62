// SPDX-License-Identifier: MIT
// Who holds a journal an undo wants, and the folders it opens. Internal to
// the undo stage.
#pragma once

#include <string>
#include <system_error>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/undo/undo.h"

namespace zav {

// What holding the journal `name` now says of its run: a run still
// renaming under it (kStillRenaming), or another undo taking it back
// (kUndoGoesOn); nothing when neither.
std::error_code HeldBy(JournalStore& store, const std::string& name);

// Opens on `fs` by its recorded path each folder of the run `target` holds
// whose part is not taken back yet and renamed something, but for those
// open already: the undo takes the run back whole.
std::error_code OpenFolders(FileSystem& fs, UndoTarget& target);

}  // namespace zav
