// SPDX-License-Identifier: MIT
// What a dry run learns of a directory that no option changes: its entries,
// whether the file system folds case, and which files a rename may take
// without more ado. DryRunCache keeps it from one run to the next while the
// directory stays the same. Internal to the engine's POSIX files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/internal/name_table.h"
#include "engine/fs/listed_files.h"

namespace zav {

struct DryRunMemory {
  // The directory it was learnt of.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  // Every listed name by its key (of its folded spelling where the file
  // system folds case), with what is known of the file: whether a rename may
  // take it without more ado (no immutable or append-only flag, and an owner
  // the sticky bit lets go), which holds for most files.
  enum Fact : std::uint8_t { kListed = 1, kPlainFile, kPlainLink };
  NameTable listed;

  bool listed_all = false;  // `files`, `rest` and `listed` are the directory's
  bool folds = false;       // the file system folds case
  // The directory's files as a listing holds them, without inode numbers,
  // shared with the listings read from it, which keep them after Forget.
  std::shared_ptr<ListedFiles> files = NewFiles();
  // The names of the other entries (hidden, or no file), in `files`' blocks.
  std::vector<const char*> rest;

  void Forget() {
    listed = {};
    listed_all = false;
    files = NewFiles();
    rest = {};
  }

 private:
  static std::shared_ptr<ListedFiles> NewFiles() { return std::make_shared<ListedFiles>(); }
};

// Opens `path` as a dry-run directory that answers from `memory` and adds
// to it what it learns; a plain dry-run directory without.
std::error_code OpenDryRunDirectory(const std::string& path, DryRunMemory* memory,
                                    std::unique_ptr<Directory>& directory);

}  // namespace zav
