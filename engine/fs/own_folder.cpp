// SPDX-License-Identifier: MIT
// The system calls behind the folders of the user's own files.
#include "engine/fs/internal/own_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "engine/names/reason_table.h"

namespace zav {
namespace {

// Finds, creates and opens the user's own folders and files, then moves bytes in and out of them.
// UserFolder picks a path, OpenOwnFolder turns it into a descriptor, and OpenOwnFile opens names
// relative to a folder's descriptor. Owner and mode are read from what was opened, not from the
// path, so a name swapped after the open cannot change the answer. Failures come back as error
// codes, from errno or from the reasons below.
constexpr ReasonWords kOwnFolderWords[] = {
    {OwnFolderError::kNotOwned, N_("The folder belongs to another user")},
    {OwnFolderError::kOpenToOthers, N_("Other users can write in the folder")},
    {OwnFolderError::kNotAFolder, N_("The folder is a symbolic link or not a folder")},
    {OwnFolderError::kFileNotOwned, N_("The file belongs to another user")},
    {OwnFolderError::kFileOpenToOthers, N_("Other users can write to the file")},
    {OwnFolderError::kNotAFile, N_("The file is a symbolic link or not a regular file")},
};

// Makes `path` and the folders above it that are missing.
std::error_code MakeFolders(const std::string& path) {
  // The search starts past the leading slash, so no empty part is made: "/a/b" gives "/a", then at
  // npos the whole "/a/b", and ends.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // EEXIST also passes for something that is no folder; opening the parent afterwards reports
    // that.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
    if (slash == std::string::npos) return {};
  }
}

// Whether the folder or file `st` is this user's alone: owned, and writable
// by nobody else.
std::error_code CheckOwned(const struct stat& st, bool folder) {
  if (st.st_uid != ::geteuid())
    return folder ? OwnFolderError::kNotOwned : OwnFolderError::kFileNotOwned;
  // 0755 passes; 0775 leaves the group's write bit and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return folder ? OwnFolderError::kOpenToOthers : OwnFolderError::kFileOpenToOthers;
  return {};
}

}  // namespace

const std::error_category& OwnFolderCategory() noexcept {
  // Error categories compare by address, so every code must share this one object.
  static const ReasonCategory category("zavfiles-own-folder", kOwnFolderWords);
  return category;
}

std::error_code make_error_code(OwnFolderError e) noexcept {
  return {static_cast<int>(e), OwnFolderCategory()};
}

std::string UserFolder(const char* variable, std::string_view fallback) {
  const char* set = std::getenv(variable);
  // A relative value is ignored as if unset, and HOME is tried next.
  if (set && set[0] == '/') return std::string(set) + "/zavfiles";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) base = user->pw_dir;
  }
  // The empty result means no folder was found; OpenOwnFolder refuses it.
  if (base.empty() || base.front() != '/') return {};
  return base + "/" + std::string(fallback) + "/zavfiles";
}

std::error_code OpenOwnFolder(const std::string& folder, bool create, UniqueFd& dir) {
  if (folder.empty() || folder.front() != '/')
    return std::make_error_code(std::errc::no_such_file_or_directory);
  // "/x/y/" must become "/x/y", or the leaf cut off below would be empty.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string parent_path = slash == 0 ? "/" : path.substr(0, slash);
  const std::string leaf = path.substr(slash + 1);
  // Only the root itself gets here with no leaf.
  if (leaf.empty()) return OwnFolderError::kNotAFolder;
  if (create)
    if (auto error = MakeFolders(parent_path)) return error;
  UniqueFd parent = OpenDirectoryAt(AT_FDCWD, parent_path.c_str());
  if (!parent) return LastError();
  if (create && ::mkdirat(parent.get(), leaf.c_str(), 0700) != 0 && errno != EEXIST)
    return LastError();
  UniqueFd opened = OpenDirectoryAt(parent.get(), leaf.c_str(), O_NOFOLLOW);
  if (!opened) {
    // Saved first, because fstatat may overwrite errno.
    const int error = errno;
    struct stat st;
    if (error == ELOOP ||
        (error == ENOTDIR && ::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0))
      return OwnFolderError::kNotAFolder;
    return {error, std::generic_category()};
  }
  struct stat st;
  if (::fstat(opened.get(), &st) != 0) return LastError();
  if (auto error = CheckOwned(st, true)) return error;
  // Handed over only after the checks, so a failure leaves the caller's descriptor as it was.
  dir = std::move(opened);
  return {};
}

std::error_code OpenOwnFile(int dir, const std::string& name, int flags, bool owned, UniqueFd& fd) {
  if (!IsPlainName(name)) return std::make_error_code(std::errc::invalid_argument);
  // O_NONBLOCK keeps a FIFO from stalling the open before it is refused below. No mode is passed,
  // so `flags` must not hold O_CREAT. `fd` is replaced before the checks: go by the returned code,
  // not by whether it is open.
  fd.Reset(RetryOnEintr(
      [&] { return ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  if (!fd) return errno == ELOOP ? OwnFolderError::kNotAFile : LastError();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return OwnFolderError::kNotAFile;
  if (owned)
    if (auto error = CheckOwned(st, false)) return error;
  return {};
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return LastError();
    // A write may take only part: 4 of 10 bytes leaves 6 for the next turn.
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

namespace {

// Reads with `read(buffer, size, done)` until the end or `limit` bytes,
// starting with room for `expected` (what fstat says is left) and one byte
// more, to see the end in the first reads.
template <typename Read>
std::error_code ReadUpToWith(std::size_t expected, std::size_t limit, std::string& bytes,
                             Read read) {
  // With 10 expected and a limit of 100 there is room for 11: one read fills 10, the next gets 0
  // and ends without growing. Reaching `limit` is no error, so a full result does not tell whether
  // more follows.
  bytes.resize(expected < limit ? expected + 1 : limit);
  std::size_t filled = 0;
  while (filled < limit) {
    // The room must never be 0, as a read of no bytes would look like the end.
    if (filled == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit));
    const ssize_t n =
        RetryOnEintr([&] { return read(bytes.data() + filled, bytes.size() - filled, filled); });
    if (n < 0) {
      const std::error_code error = LastError();
      bytes.clear();
      return error;
    }
    if (n == 0) break;
    filled += std::size_t(n);
  }
  bytes.resize(filled);
  return {};
}

}  // namespace

std::error_code ReadUpTo(int fd, std::size_t limit, std::string& bytes) {
  struct stat st;
  std::size_t size = 0;
  // Only a first guess: when it stays 0, the buffer starts at one byte and doubles.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) size = std::size_t(st.st_size);
  return ReadUpToWith(size, limit, bytes, [fd](char* buffer, std::size_t room, std::size_t) {
    return ::read(fd, buffer, room);
  });
}

std::error_code ReadUpToAt(int fd, std::size_t offset, std::size_t limit, std::string& bytes) {
  struct stat st;
  std::size_t size = 0;
  // An offset at or past the end keeps the size 0 and avoids an unsigned wrap.
  if (::fstat(fd, &st) == 0 && std::size_t(st.st_size) > offset)
    size = std::size_t(st.st_size) - offset;
  return ReadUpToWith(size, limit, bytes,
                      [fd, offset](char* buffer, std::size_t room, std::size_t done) {
                        // pread leaves the descriptor's position alone, so the place is worked out
                        // each time: offset 100 with 40 done reads at 140.
                        return ::pread(fd, buffer, room, off_t(offset + done));
                      });
}

}  // namespace zav
