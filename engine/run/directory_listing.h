// SPDX-License-Identifier: MIT
// The kept list of the ordinary files of the directory last read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/names/name_filter.h"  // ListingLess, the listing's order

namespace zav {

// Holds the names of one directory's files: every entry that is not a
// directory, not hidden (a leading ".") and not a socket, FIFO or device.
// Sorted with A-Z folded to a-z, ties broken by plain byte order, so the
// order is total and the same on every run. A file's ordinal is its index.
class DirectoryListing {
 public:
  // Makes the listing hold the files of `directory`, read anew every time:
  // names kept from an earlier read would miss what other programs changed.
  std::error_code Show(Directory& directory);

  // Reads the directory last read again, by its path.
  std::error_code Refresh(FileSystem& fs);

  std::size_t Count() const noexcept { return entries_.size(); }
  // The name at `index`, NUL-terminated in storage.
  std::string_view Name(std::size_t index) const noexcept;
  const char* CName(std::size_t index) const noexcept { return entries_[index].name; }
  // The inode number the directory gave the entry at `index` when it was read.
  std::uint64_t Inode(std::size_t index) const noexcept { return entries_[index].inode; }
  // Whether the directory, when last read, had an entry named exactly `name`
  // that is not hidden: a listed file, or a subdirectory, socket and the like.
  bool Holds(std::string_view name) const;
  // The bytes of every name held, counting a NUL after each.
  std::size_t NameBytes() const noexcept { return name_bytes_; }
  // Full path of the directory last read; empty before the first read.
  const std::string& Path() const noexcept { return path_; }

 private:
  std::error_code Read(Directory& directory);
  // Drops the names after a failed read, so nothing stale is processed.
  std::error_code Forget(std::error_code error);

  std::string path_;
  struct Entry {
    const char* name;  // in one of blocks_
    std::uint64_t inode;
  };
  // The names, each followed by a NUL, in blocks that never move: a block
  // that doubled its way up would copy every name to fresh pages each time.
  std::vector<std::unique_ptr<char[]>> blocks_;
  // Or, when the directory kept the names already (a dry run that keeps
  // what it learns), their owner: the names are borrowed, not copied.
  std::shared_ptr<const void> borrowed_;
  std::size_t name_bytes_ = 0;
  std::vector<Entry> entries_;  // sorted by name
  std::string others_;          // the other entries not hidden, each followed by a NUL
};

}  // namespace zav
