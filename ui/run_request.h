// SPDX-License-Identifier: MIT
// What the main window hands over when the user asks for a run or an undo.
#pragma once

#include <string>
#include <variant>

#include "engine/engine.h"

namespace zav {

// One run shown by the progress window, with the listing the main window
// keeps and where runs are journalled (not journalled when null).
struct RunRequest {
  // "&Converti": renames the files of `directory`, as typed, with `options`.
  struct Rename {
    RenameOptions options;
    std::string directory;
  };
  // Ctrl+Z: takes back the recorded run `target` (kept in `journal`) in
  // `directory`, as typed.
  struct TakeBack {
    UndoTarget* target;
    std::string directory;
  };

  DirectoryListing& listing;
  JournalStore* journal = nullptr;
  std::variant<Rename, TakeBack> what;

  const std::string& DirectoryText() const {
    return std::visit([](const auto& w) -> const std::string& { return w.directory; }, what);
  }
  const TakeBack* Undo() const { return std::get_if<TakeBack>(&what); }
};

}  // namespace zav
