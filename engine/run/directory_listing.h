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
#include "engine/fs/listed_files.h"
#include "engine/names/name_filter.h"  // ListingLess, the listing's order

namespace zav {

// Holds the names of one directory's files (see ListedFiles for which, and
// in what order). A file's ordinal is its index.
class DirectoryListing {
 public:
  // Makes the listing hold the files of `directory`, read anew every time:
  // names kept from an earlier read would miss what other programs changed.
  std::error_code Show(Directory& directory);

  std::size_t Count() const noexcept { return files_->Count(); }
  // The name at `index`, NUL-terminated in storage.
  std::string_view Name(std::size_t index) const noexcept;
  const char* CName(std::size_t index) const noexcept { return files_->Name(index); }
  // Whether the directory, when last read, had an entry named exactly `name`:
  // a listed file, or another entry (hidden, a subdirectory, a socket...).
  bool Holds(std::string_view name) const { return files_->Holds(name); }
  // The index of the file named exactly `name`; ListedFiles::kNone when none.
  std::size_t Find(std::string_view name) const { return files_->Find(name); }
  std::size_t FindFolded(std::string_view name) const { return files_->FindFolded(name); }
  // The bytes of every name held, counting a NUL after each.
  std::size_t NameBytes() const noexcept { return files_->NameBytes(); }
  // Full path of the directory last read; empty before the first read.
  const std::string& Path() const noexcept { return path_; }

 private:
  std::error_code Read(Directory& directory);
  // Drops the names after a failed read, so nothing stale is processed.
  std::error_code Forget(std::error_code error);

  std::string path_;
  // Shared with the dry run that read them when it keeps them (see
  // DryRunCache), so that its listings copy no name.
  std::shared_ptr<const ListedFiles> files_ = std::make_shared<ListedFiles>();
};

}  // namespace zav
