// SPDX-License-Identifier: MIT
// What a dry run learns of a directory that no option changes: its entries,
// whether the file system folds case, and which files a rename may take
// without more ado. DryRunCache keeps it from one run to the next while the
// directory stays the same. Internal to the engine's POSIX files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/internal/name_table.h"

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

  struct Entry {
    const char* name;  // in one of the blocks below
    std::uint64_t inode;
    std::uint32_t size;
    EntryKind kind;
  };
  bool listed_all = false;     // the entries below and `listed` are the directory's
  bool folds = false;          // the file system folds case
  std::vector<Entry> entries;  // in the listing's order (ListingLess)

  std::string_view Name(const Entry& entry) const { return {entry.name, entry.size}; }

  // The names, each followed by a NUL, in blocks that never move: one that
  // doubled its way up would copy every name to fresh pages each time, a
  // while in which the process's other threads wait for their own pages.
  // Shared with the listings read from it, which keep them after Forget.
  struct Names {
    std::vector<std::unique_ptr<char[]>> blocks;
  };
  std::shared_ptr<const Names> KeptNames() const { return names_; }

  // Keeps a copy of `name`, NUL-terminated.
  const char* Copy(std::string_view name) {
    if (name.size() + 1 > room_) {
      room_ = std::max(kBlock, name.size() + 1);
      names_->blocks.push_back(std::make_unique_for_overwrite<char[]>(room_));
      free_ = names_->blocks.back().get();
    }
    char* copy = free_;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    free_ += name.size() + 1;
    room_ -= name.size() + 1;
    return copy;
  }

  void Forget() {
    listed = {};
    listed_all = false;
    names_ = std::make_shared<Names>();
    free_ = nullptr;
    room_ = 0;
    entries = {};
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  std::shared_ptr<Names> names_ = std::make_shared<Names>();
  char* free_ = nullptr;
  std::size_t room_ = 0;
};

// Opens `path` as a dry-run directory that answers from `memory` and adds
// to it what it learns; a plain dry-run directory without.
std::error_code OpenDryRunDirectory(const std::string& path, DryRunMemory* memory,
                                    std::unique_ptr<Directory>& directory);

}  // namespace zav
