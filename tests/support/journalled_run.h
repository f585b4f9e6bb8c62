// SPDX-License-Identifier: MIT
// Runs whose journals a test reads, and the identity a journal records of a
// directory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/run/convert.h"
#include "engine/run/directory_listing.h"

namespace zav::testing {

// The device and inode of `path` itself (a link is not followed); none when
// it cannot be asked.
inline FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// A run over `path` with `options`, journalled in `store`, nobody watching.
inline RunSummary RunJournalled(FileSystem& fs, const std::string& path,
                                const RenameOptions& options, JournalStore& store) {
  DirectoryListing listing;
  ProgressObserver quiet;
  return ConvertDirectory(fs, listing, options, path, quiet, &store);
}

}  // namespace zav::testing
