// SPDX-License-Identifier: MIT
// What the main window hands over when the user asks for a run.
#pragma once

#include <string>

#include "engine/engine.h"

namespace zav {

// One run asked for by "&Converti": the directory as typed, the options of
// the run, and the listing the main window keeps between runs.
struct RunRequest {
  DirectoryListing& listing;
  RenameOptions options;
  std::string directory;
  // Where the run is journalled so that it can be undone; not journalled when null.
  JournalStore* journal = nullptr;
  // When set, the run takes back this recorded run (kept in `journal`)
  // instead of renaming with `options`.
  UndoTarget* undo = nullptr;
};

}  // namespace zav
