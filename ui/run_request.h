// SPDX-License-Identifier: MIT
// What the main window hands over when the user asks for a run or an undo.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "engine/engine.h"

namespace zav {

// The new names typed in the preview window, by the old names of their
// files: bytes, as the file system takes them.
using TypedNameMap = std::map<std::string, std::string>;

// The typed names as a run takes them, by old name.
inline TypedNames TypedList(const TypedNameMap& typed) {
  TypedNames list;
  list.by_old_name = true;
  for (const auto& [old_name, new_name] : typed) {
    list.old_names.push_back(old_name);
    list.names.push_back(new_name);
  }
  return list;
}

// One run shown by the progress window, with the listing the main window
// keeps and where runs are journalled (not journalled when null).
struct RunRequest {
  // "&Converti": renames the files of `directory`, as typed, with `options`,
  // those of `typed` to the names typed for them; with `files`, those files
  // alone (a selection, from one folder or several) as one run.
  struct Rename {
    RenameOptions options;
    std::string directory;
    TypedNameMap typed = {};
    std::vector<std::string> files = {};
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
  // Whether the main window holds a selection of files the run or undo may
  // rename: their paths are kept to follow them.
  bool selecting = false;
  bool Selecting() const { return selecting; }
};

}  // namespace zav
