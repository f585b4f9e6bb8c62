// SPDX-License-Identifier: MIT
// What the real directory and the dry run share: the descriptor the run
// opened, its listing, and the walk of a new name to the directory it lands
// in. Internal to the engine's POSIX files.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>

#include "engine/fs/file_system.h"
#include "engine/fs/internal/unique_fd.h"

namespace zav {

class SystemCalls;

class PosixDirectoryBase : public Directory {
 public:
  PosixDirectoryBase(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  const std::string& Path() const override { return path_; }
  std::error_code List(EntrySink& sink) override;
  std::error_code Identify(const char* name, FileIdentity& identity) override;
  std::size_t NameMax() override;
  bool NamesAreUtf8() override;
  std::error_code OpenToRead(const char* name, ReadOnlyFile& file) override;
  std::string FreshName(std::string_view from) override;
  std::error_code Stat(const char* name, FileStat& stat) override;

 protected:
  // Where a new name lands: an open subdirectory, or the run directory itself.
  struct Target {
    UniqueFd parent;
    const char* leaf = nullptr;
    std::string key;  // the path below the run directory, "." and empty parts left out
    int Dir(int run) const { return parent ? parent.get() : run; }
  };

  // List, telling through `link`, before each entry is reported, whether
  // it is itself a symbolic link (which `EntryKind` follows).
  std::error_code ListEntries(EntrySink& sink, bool* link);

  // Opens the subdirectories of `to` one component at a time, refusing
  // symbolic links and "..", so a new name can never lead outside the run
  // directory. `want_key` asks for Target::key.
  std::error_code Resolve(const char* to, Target& target, bool want_key) const;

  // Which file `target` names, asked of the file system.
  std::error_code IdentifyAt(const Target& target, FileIdentity& identity);

  // statx(2) of `leaf` in `dir`, links not followed: the real directory
  // makes it through its system-call table.
  virtual int StatxAt(int dir, const char* leaf, unsigned mask, struct statx* st);

  // The table the files OpenToRead opens are read through: the kernel's, the
  // real directory's own table.
  virtual SystemCalls& Calls() const;

  // Consulted for each subdirectory on the way, by its key: the dry run
  // answers for the paths its pretended renames changed.
  virtual std::error_code Pretended(std::string_view /*key*/, bool& known) const {
    known = false;
    return {};
  }

  UniqueFd fd_;
  std::string path_;

 private:
  std::size_t name_max_ = 0;
  bool name_max_asked_ = false;
  signed char utf8_ = -1;  // NamesAreUtf8(), once asked
};

// Which file `st` describes; its birth time where the file system keeps one.
FileIdentity IdentityOf(const struct statx& st);

// Opens `path` as a directory: its descriptor and full path.
std::error_code OpenPosixDirectory(const std::string& path, UniqueFd& fd, std::string& full);

}  // namespace zav
