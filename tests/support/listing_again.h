// SPDX-License-Identifier: MIT
// A listing read again, as a window reads its directory after a run.
#pragma once

#include <memory>
#include <system_error>

#include "engine/fs/file_system.h"
#include "engine/run/directory_listing.h"

namespace zav::testing {

// Reads the directory `listing` last read again, by its path; a listing
// whose directory cannot be opened any more holds no names.
inline std::error_code ReadAgain(DirectoryListing& listing, FileSystem& fs) {
  if (listing.Path().empty()) return {};
  std::unique_ptr<Directory> directory;
  if (const std::error_code error = fs.OpenDirectory(listing.Path(), directory)) {
    listing = DirectoryListing();
    return error;
  }
  return listing.Show(*directory);
}

}  // namespace zav::testing
