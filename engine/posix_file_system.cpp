// The only file in the engine that makes system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "engine/file_system.h"
#include "engine/text_ops.h"
#include "engine/unique_fd.h"

namespace zav {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Owns a directory stream.
class UniqueDir {
 public:
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() {
    if (dir_) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

class PosixDirectory final : public Directory {
 public:
  PosixDirectory(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  const std::string& Path() const override { return path_; }

  std::error_code List(EntrySink& sink) override {
    // A stream of its own, so that every listing starts from the beginning.
    UniqueFd fd = OpenDirectoryAt(fd_.get(), ".");
    if (!fd) return LastError();
    UniqueDir dir(::fdopendir(fd.get()));
    if (!dir.get()) return LastError();
    fd.Release();  // the stream owns it now
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) return LastError();
        return {};
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      sink.OnEntry(name, KindAt(::dirfd(dir.get()), entry), entry->d_ino);
    }
  }

  std::error_code Rename(const char* from, const char* to) override {
    UniqueFd parent;
    const char* leaf = to;
    if (auto error = SplitBelow(to, parent, leaf)) return error;
    const int to_dir = parent ? parent.get() : fd_.get();
    // Taking a file back from a subdirectory: its path is opened the same
    // careful way, never through a link.
    UniqueFd from_parent;
    const char* from_leaf = from;
    if (auto error = SplitBelow(from, from_parent, from_leaf)) return error;
    if (from_parent) {
      if (RetryOnEintr([&] {
            return ::renameat2(from_parent.get(), from_leaf, to_dir, leaf, RENAME_NOREPLACE);
          }) == 0)
        return {};
      return LastError();
    }
    if (RetryOnEintr(
            [&] { return ::renameat2(fd_.get(), from, to_dir, leaf, RENAME_NOREPLACE); }) == 0)
      return {};
    const int error = errno;
    if (error == EINVAL) return LinkThenUnlink(from, to_dir, leaf);
    // Only when no entry of its own carries the new name: on a case-sensitive
    // file system two hard links may differ in case alone.
    if (error == EEXIST && !parent && EqualIgnoringAsciiCase(from, to) && SameFile(from, to) &&
        !Lists(to))
      return ChangeCaseOnly(from, to);
    return {error, std::generic_category()};
  }

  std::error_code Identify(const char* name, FileIdentity& identity) override {
    UniqueFd parent;
    const char* leaf = name;
    if (auto error = SplitBelow(name, parent, leaf)) return error;
    struct stat st;
    if (::fstatat(parent ? parent.get() : fd_.get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return LastError();
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return {};
  }

 private:
  static EntryKind KindAt(int dir_fd, const dirent* entry) {
    switch (entry->d_type) {
      case DT_REG:
        return EntryKind::kFile;
      case DT_DIR:
        return EntryKind::kDirectory;
      case DT_LNK:
        return KindOfLink(dir_fd, entry->d_name);
      case DT_UNKNOWN:
        break;
      default:
        return EntryKind::kOther;
    }
    struct stat st;
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kFile;
    if (S_ISLNK(st.st_mode)) return KindOfLink(dir_fd, entry->d_name);
    return KindOf(st.st_mode);
  }

  // A link counts as what it leads to; a dangling one as a file.
  static EntryKind KindOfLink(int dir_fd, const char* name) {
    struct stat st;
    if (::fstatat(dir_fd, name, &st, 0) != 0) return EntryKind::kFile;
    return KindOf(st.st_mode);
  }

  // For a `path` with a "/": opens its folder below this directory into
  // `parent` and points `leaf` at its last component.
  std::error_code SplitBelow(const char* path, UniqueFd& parent, const char*& leaf) const {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return {};
    if (path[0] == '/') return EngineError::kOutsideDirectory;
    if (slash[1] == '\0') return EngineError::kInvalidName;
    if (auto error = OpenBelow(std::string(path, slash), parent)) return error;
    leaf = slash + 1;
    return {};
  }

  // Opens the subdirectory `relative` of this directory one component at a
  // time, refusing symbolic links and "..", so a new name can never lead
  // outside the directory.
  std::error_code OpenBelow(const std::string& relative, UniqueFd& out) const {
    UniqueFd current;
    std::size_t start = 0;
    while (start <= relative.size()) {
      std::size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      const std::string part = relative.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") return EngineError::kOutsideDirectory;
      const int at = current ? current.get() : fd_.get();
      UniqueFd next = OpenDirectoryAt(at, part.c_str(), O_NOFOLLOW);
      if (!next) {
        const std::error_code error = LastError();
        struct stat st;
        // O_NOFOLLOW | O_DIRECTORY on a link fails with ENOTDIR or ELOOP.
        if (::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          return EngineError::kThroughLink;
        return error;
      }
      current = std::move(next);
    }
    if (!current) current = OpenDirectoryAt(fd_.get(), ".");
    if (!current) return LastError();
    out = std::move(current);
    return {};
  }

  // For file systems without a no-replace rename: a hard link cannot replace
  // an existing name either, and the old name goes only once the link exists.
  std::error_code LinkThenUnlink(const char* from, int to_dir, const char* leaf) {
    if (::linkat(fd_.get(), from, to_dir, leaf, 0) != 0) {
      const int error = errno;
      if (error == EEXIST || error == ENOENT || error == EACCES || error == ENAMETOOLONG)
        return {error, std::generic_category()};
      return EngineError::kCannotReplaceSafely;
    }
    if (::unlinkat(fd_.get(), from, 0) != 0) {
      const std::error_code error = LastError();
      ::unlinkat(to_dir, leaf, 0);  // leave things as they were
      return error;
    }
    return {};
  }

  bool SameFile(const char* a, const char* b) const {
    struct stat sa, sb;
    return ::fstatat(fd_.get(), a, &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(fd_.get(), b, &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  // On a case-insensitive file system the new name is the file's own name, so
  // the no-replace rename refuses it: go through a fresh temporary name.
  std::error_code ChangeCaseOnly(const char* from, const char* to) {
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      temp = ".zavfiles-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
      error =
          ::renameat2(fd_.get(), from, fd_.get(), temp.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
    if (error != 0) return {error, std::generic_category()};
    if (::renameat2(fd_.get(), temp.c_str(), fd_.get(), to, RENAME_NOREPLACE) != 0) {
      const std::error_code failure = LastError();
      ::renameat2(fd_.get(), temp.c_str(), fd_.get(), from, RENAME_NOREPLACE);
      return failure;
    }
    if (!Lists(to)) return std::make_error_code(std::errc::operation_not_supported);
    return {};
  }

  // Whether the listing shows exactly `name`, byte for byte.
  bool Lists(const char* name) {
    struct Finder final : EntrySink {
      const char* wanted;
      bool found = false;
      void OnEntry(std::string_view n, EntryKind, std::uint64_t) override {
        found = found || n == wanted;
      }
    } finder;
    finder.wanted = name;
    return !List(finder) && finder.found;
  }

  UniqueFd fd_;
  std::string path_;
};

std::string FullPath(int fd, const std::string& opened_as) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n > 0 && n < ssize_t(sizeof buffer) && buffer[0] == '/') return std::string(buffer, n);
  if (char* resolved = ::realpath(opened_as.c_str(), nullptr)) {
    std::string path(resolved);
    std::free(resolved);
    return path;
  }
  return opened_as;
}

class PosixFileSystemImpl final : public FileSystem {
 public:
  bool IsDirectory(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    UniqueFd fd = OpenDirectoryAt(AT_FDCWD, path.c_str());
    if (!fd) return LastError();
    std::string full = FullPath(fd.get(), path);
    directory = std::make_unique<PosixDirectory>(std::move(fd), std::move(full));
    return {};
  }
};

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixFileSystemImpl instance;
  return instance;
}

}  // namespace zav
