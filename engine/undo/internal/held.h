// SPDX-License-Identifier: MIT
// Who holds a journal an undo wants. Internal to the undo stage.
#pragma once

#include <string>
#include <system_error>

#include "engine/fs/journal_store.h"

namespace zav {

// What holding the journal `name` now says of its run: a run still
// renaming under it (kStillRenaming), or another undo taking it back
// (kUndoGoesOn); nothing when neither.
std::error_code HeldBy(JournalStore& store, const std::string& name);

}  // namespace zav
