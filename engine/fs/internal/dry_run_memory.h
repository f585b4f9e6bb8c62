// SPDX-License-Identifier: MIT
// What a dry run learns of a directory that no option changes: its entries,
// whether the file system folds case, and which files a rename may take
// without more ado. DryRunCache keeps it from one run to the next while the
// directory stays the same; a plain dry run keeps it for its one run.
// Internal to the engine's POSIX files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/listed_files.h"
#include "engine/fs/name_table.h"

namespace zav {

struct DryRunMemory {
  // The directory it was learnt of.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool listed_all = false;  // `files` and `facts` are the directory's
  bool folds = false;       // the file system folds case
  // The directory's entries as a listing holds them, without inode numbers,
  // shared with the listings read from it, which keep them after Forget.
  std::shared_ptr<ListedFiles> files = NewFiles();

  // What is known of each listed file: whether the listing gave a symbolic
  // link, and whether a rename may take it without more ado (no immutable or
  // append-only flag, and an owner the sticky bit lets go), which holds for
  // most files and is asked of the kernel only where the file system keeps
  // such flags or the owner matters.
  enum Fact : std::uint8_t { kListedFile, kListedLink, kPlainFile, kPlainLink };
  std::vector<Fact> facts;  // by the file's place in `files`

  std::size_t Entries() const { return files->Entries(); }
  const char* Name(std::uint32_t entry) const { return files->Entry(entry); }
  // The entry named `name` (of hash NameTable::Hash(name)), in its folded
  // spelling where the file system folds case; NameTable::kNone when none.
  std::uint32_t Find(std::string_view name, std::uint64_t hash) const {
    return files->FindEntry(name, hash, folds);
  }

  void Forget() {
    facts = {};
    listed_all = false;
    files = NewFiles();
  }

 private:
  static std::shared_ptr<ListedFiles> NewFiles() { return std::make_shared<ListedFiles>(); }
};

// Opens `path` as a dry-run directory that answers from `memory` and adds
// to it what it learns; a plain dry-run directory without.
std::error_code OpenDryRunDirectory(const std::string& path, DryRunMemory* memory,
                                    std::unique_ptr<Directory>& directory);

}  // namespace zav
