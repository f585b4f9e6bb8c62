// A file system that lists the real directory but only pretends to rename,
// so a preview goes through the very run the real one makes.
#pragma once

#include <memory>
#include <string>
#include <system_error>

#include "engine/engine.h"

namespace zav {

// Lists through `real`; renames are checked against the real directory as
// it would stand after the renames pretended so far, and answer with the
// error the real rename would give (EEXIST for a taken name, ENOENT or
// ENOTDIR for a missing subdirectory, a link in the way, a read-only or
// unwritable directory, another file system). Nothing is ever changed.
class DryRunFileSystem final : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

  bool IsDirectory(const std::string& path) override { return real_.IsDirectory(path); }
  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override;

 private:
  FileSystem& real_;
};

}  // namespace zav
