#include "cli/dry_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/unique_fd.h"

namespace zav {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Why `name` in `at` would not open as a directory: as the real rename says
// it, a symbolic link in the way is named as such.
std::error_code OpenError(int at, const char* name) {
  const std::error_code error = LastError();
  struct stat st;
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return EngineError::kThroughLink;
  return error;
}

// Identifies the mount a directory is on: a rename cannot cross mounts, even
// two mounts of the same file system.
std::uint64_t MountOf(int fd) {
  struct statx st;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) == 0 && (st.stx_mask & STATX_MNT_ID))
    return st.stx_mnt_id;
  struct stat plain;
  return ::fstat(fd, &plain) == 0 ? plain.st_dev : 0;
}

class DryRunDirectory final : public Directory {
 public:
  DryRunDirectory(std::unique_ptr<Directory> real, UniqueFd fd)
      : real_(std::move(real)), fd_(std::move(fd)), mount_(MountOf(fd_.get())) {
    struct statvfs vfs;
    read_only_ = ::fstatvfs(fd_.get(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  }

  const std::string& Path() const override { return real_->Path(); }
  std::error_code List(EntrySink& sink) override { return real_->List(sink); }

  // Follows the real rename step by step: the same checks on the new name,
  // the same opening of its subdirectories, then the kernel's own checks in
  // the kernel's order (mount, read-only, taken name, permissions).
  std::error_code Rename(const char* from, const char* to) override {
    UniqueFd parent;
    std::string parent_key;
    const char* leaf = to;
    if (const char* slash = std::strrchr(to, '/')) {
      if (to[0] == '/') return EngineError::kOutsideDirectory;
      if (slash[1] == '\0') return EngineError::kInvalidName;
      if (auto error = OpenBelow(std::string_view(to, slash - to), parent, parent_key))
        return error;
      leaf = slash + 1;
    }
    const int to_dir = parent ? parent.get() : fd_.get();
    if (parent && MountOf(to_dir) != mount_)
      return std::make_error_code(std::errc::cross_device_link);
    // The kernel refuses "." as a new name before it looks at the mount.
    if (std::strcmp(leaf, ".") == 0) return std::make_error_code(std::errc::file_exists);
    if (read_only_) return std::make_error_code(std::errc::read_only_file_system);

    std::string key = parent_key.empty() ? std::string(leaf) : parent_key + "/" + leaf;
    if (auto error = CheckFree(from, to, key, to_dir, leaf, bool(parent))) return error;
    if (auto error = CheckMayMove(from, to_dir)) return error;

    moved_[from].clear();
    moved_[std::move(key)] = from;
    return {};
  }

 private:
  // Opens the subdirectory `relative` one component at a time as the real
  // rename does, consulting the pretended renames first. `key` receives the
  // path without "." and empty components.
  std::error_code OpenBelow(std::string_view relative, UniqueFd& out, std::string& key) const {
    UniqueFd current;
    std::size_t start = 0;
    while (start <= relative.size()) {
      std::size_t end = relative.find('/', start);
      if (end == std::string_view::npos) end = relative.size();
      const std::string part(relative.substr(start, end - start));
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") return EngineError::kOutsideDirectory;
      std::string next_key = key.empty() ? part : key + "/" + part;
      if (auto it = moved_.find(next_key); it != moved_.end()) {
        if (it->second.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
        // A file was moved here: open it where it really is, to fail the same way.
        UniqueFd file = OpenDirectoryAt(fd_.get(), it->second.c_str(), O_NOFOLLOW);
        return file ? std::make_error_code(std::errc::not_a_directory)
                    : OpenError(fd_.get(), it->second.c_str());
      }
      const int at = current ? current.get() : fd_.get();
      UniqueFd next = OpenDirectoryAt(at, part.c_str(), O_NOFOLLOW);
      if (!next) return OpenError(at, part.c_str());
      current = std::move(next);
      key = std::move(next_key);
    }
    if (!current) current = OpenDirectoryAt(fd_.get(), ".");
    if (!current) return LastError();
    out = std::move(current);
    return {};
  }

  // EEXIST when `key` is taken, after the pretended renames.
  std::error_code CheckFree(const char* from, const char* to, const std::string& key, int to_dir,
                            const char* leaf, bool has_parent) const {
    if (auto it = moved_.find(key); it != moved_.end()) {
      if (it->second.empty()) return {};
      return std::make_error_code(std::errc::file_exists);
    }
    struct stat target;
    if (::fstatat(to_dir, leaf, &target, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? std::error_code() : LastError();
    // On a case-insensitive file system a change of case finds the file
    // itself, and the real rename then goes through a temporary name.
    // Two hard links whose names differ in case alone are two entries: taken.
    struct stat source;
    if (!has_parent && EqualIgnoringAsciiCase(from, to) &&
        ::fstatat(fd_.get(), from, &source, AT_SYMLINK_NOFOLLOW) == 0 &&
        source.st_dev == target.st_dev && source.st_ino == target.st_ino && !Lists(to))
      return {};
    return std::make_error_code(std::errc::file_exists);
  }

  // The permission checks of a rename: write and search permission on both
  // directories, and the sticky bit of the run directory.
  std::error_code CheckMayMove(const char* from, int to_dir) const {
    if (::faccessat(fd_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0 ||
        (to_dir != fd_.get() && ::faccessat(to_dir, ".", W_OK | X_OK, AT_EACCESS) != 0))
      return LastError();
    struct stat dir, file;
    const uid_t me = ::geteuid();
    if (me != 0 && ::fstat(fd_.get(), &dir) == 0 && (dir.st_mode & S_ISVTX) && dir.st_uid != me &&
        ::fstatat(fd_.get(), from, &file, AT_SYMLINK_NOFOLLOW) == 0 && file.st_uid != me)
      return std::make_error_code(std::errc::operation_not_permitted);
    return {};
  }

  // Whether the real directory has an entry named exactly `name`.
  bool Lists(std::string_view name) const {
    struct Finder final : EntrySink {
      std::string_view wanted;
      bool found = false;
      void OnEntry(std::string_view n, EntryKind, std::uint64_t) override {
        found = found || n == wanted;
      }
    } finder;
    finder.wanted = name;
    return !real_->List(finder) && finder.found;
  }

  std::unique_ptr<Directory> real_;
  UniqueFd fd_;
  std::uint64_t mount_;
  bool read_only_ = false;
  // Paths the pretended renames changed: the original name of the file now
  // there, or empty when the path is now free.
  std::unordered_map<std::string, std::string> moved_;
};

}  // namespace

std::error_code DryRunFileSystem::OpenDirectory(const std::string& path,
                                                std::unique_ptr<Directory>& directory) {
  std::unique_ptr<Directory> real;
  if (auto error = real_.OpenDirectory(path, real)) return error;
  // A descriptor of our own for the look-ups, on the directory just opened.
  UniqueFd fd = OpenDirectoryAt(AT_FDCWD, real->Path().c_str());
  if (!fd) return LastError();
  directory = std::make_unique<DryRunDirectory>(std::move(real), std::move(fd));
  return {};
}

}  // namespace zav
