// SPDX-License-Identifier: MIT
#include "engine/fs/internal/posix_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

#include "engine/fs/internal/system_calls.h"
#include "engine/fs/rename_rules.h"
#include "engine/names/tag_pattern.h"

namespace zav {

int SystemCalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to,
                          unsigned flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}
int SystemCalls::LinkAt(int from_dir, const char* from, int to_dir, const char* to) {
  return ::linkat(from_dir, from, to_dir, to, 0);
}
int SystemCalls::UnlinkAt(int dir, const char* name) {
  return ::unlinkat(dir, name, 0);
}
int SystemCalls::CreateExclusive(int dir, const char* name) {
  return ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
int SystemCalls::Fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int SystemCalls::FstatAt(int dir, const char* name, struct stat* st) {
  return ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
}
int SystemCalls::StatxAt(int dir, const char* name, unsigned mask, struct statx* st) {
  return ::statx(dir, name, AT_SYMLINK_NOFOLLOW, mask, st);
}
ssize_t SystemCalls::Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
std::uint64_t SystemCalls::Random() {
  std::uint64_t value;
  if (::getrandom(&value, sizeof value, 0) == ssize_t(sizeof value)) return value;
  static std::random_device device;  // getrandom is missing on very old kernels only
  return (std::uint64_t(device()) << 32) ^ device();
}

SystemCalls& RealSystemCalls() {
  static SystemCalls calls;
  return calls;
}

namespace {

// Owns a directory stream.
class UniqueDir {
 public:
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  // A copy would close the same stream twice.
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

// A link counts as what it leads to; a dangling one as a file.
EntryKind KindOfLink(int dir_fd, const char* name) {
  struct stat st;
  // Flags 0 follow the link to its end. Any failure counts as dangling, a loop of links included.
  if (::fstatat(dir_fd, name, &st, 0) != 0) return EntryKind::kFile;
  return KindOf(st.st_mode);
}

// What the entry is, a link followed; `link` says whether it is one.
EntryKind KindAt(int dir_fd, const dirent* entry, bool& link) {
  link = entry->d_type == DT_LNK;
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
  link = S_ISLNK(st.st_mode);
  if (link) return KindOfLink(dir_fd, entry->d_name);
  return KindOf(st.st_mode);
}

// Asks the kernel for the path of the open descriptor, then resolves the path as given, and as a
// last resort returns that unchanged.
std::string FullPath(int fd, const std::string& opened_as) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink adds no NUL, so the length is passed on. A result that fills the buffer may have been
  // cut short and is not used.
  if (n > 0 && n < ssize_t(sizeof buffer) && buffer[0] == '/') return std::string(buffer, n);
  if (char* resolved = ::realpath(opened_as.c_str(), nullptr)) {
    std::string path(resolved);
    std::free(resolved);
    return path;
  }
  return opened_as;
}

}  // namespace

std::error_code PosixDirectoryBase::List(EntrySink& sink) {
  return ListEntries(sink, nullptr);
}

std::error_code PosixDirectoryBase::ListEntries(EntrySink& sink, bool* link) {
  bool is_link = false;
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
    const EntryKind kind = KindAt(::dirfd(dir.get()), entry, is_link);
    if (link) *link = is_link;
    sink.OnEntry(name, kind, entry->d_ino);
  }
}

// What a name holds, a link counted as a file: IdentifyAt tells what a
// link leads to.
EntryKind RenamedKind(mode_t mode) {
  return S_ISREG(mode) || S_ISLNK(mode) ? EntryKind::kFile
         : S_ISDIR(mode)                ? EntryKind::kDirectory
                                        : EntryKind::kOther;
}

FileIdentity IdentityOf(const struct statx& st) {
  FileIdentity identity{std::uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino, {}};
  if (st.stx_mask & STATX_TYPE) identity.kind = RenamedKind(st.stx_mode);
  if (st.stx_mask & STATX_BTIME) identity.birth = {st.stx_btime.tv_sec, st.stx_btime.tv_nsec, true};
  if (st.stx_mask & STATX_NLINK) identity.links = st.stx_nlink;
  if (st.stx_mask & STATX_SIZE) identity.size = st.stx_size;
  return identity;
}

std::string PosixDirectoryBase::FreshName(std::string_view from) {
  return UnfinishedName(RealSystemCalls().Random(), from);
}

// Asked once at most: after a failure name_max_ keeps the value it had, and later calls do not try
// again.
std::size_t PosixDirectoryBase::NameMax() {
  if (!name_max_asked_) {
    name_max_asked_ = true;
    struct statvfs vfs;
    if (::fstatvfs(fd_.get(), &vfs) == 0) name_max_ = vfs.f_namemax;
  }
  return name_max_;
}

bool PosixDirectoryBase::NamesAreUtf8() {
  if (utf8_ < 0) {
    // The kernel's own numbers for the file systems (linux/magic.h and the
    // file systems' sources): FAT, exFAT, NTFS (ntfs and ntfs3), HFS+, SMB
    // (smbfs, cifs, smb2) and FUSE.
    constexpr unsigned long kUtf8Only[] = {0x4d44, 0x2011bab0, 0x5346544e, 0x7366746e,
                                           0x482b, 0x517b,     0xff534d42, 0xfe534d42};
    constexpr unsigned long kFuse = 0x65735546;
    struct statfs fs;
    struct stat st;
    utf8_ = 0;
    if (::fstatfs(fd_.get(), &fs) == 0) {
      const auto type = static_cast<unsigned long>(fs.f_type) & 0xffffffffUL;
      // A FUSE file system on a block device (fuseblk: exfat-fuse, ntfs-3g)
      // is numbered by that device; the others by an anonymous one.
      utf8_ = std::find(std::begin(kUtf8Only), std::end(kUtf8Only), type) != std::end(kUtf8Only) ||
              (type == kFuse && ::fstat(fd_.get(), &st) == 0 && major(st.st_dev) != 0);
    }
  }
  return utf8_ > 0;
}

// PosixDirectory overrides this to go through its SystemCalls table, so IdentifyAt calls it
// instead of statx directly.
int PosixDirectoryBase::StatxAt(int dir, const char* leaf, unsigned mask, struct statx* st) {
  return ::statx(dir, leaf, AT_SYMLINK_NOFOLLOW, mask, st);
}

SystemCalls& PosixDirectoryBase::Calls() const {
  return RealSystemCalls();
}

std::error_code PosixDirectoryBase::Identify(const char* name, FileIdentity& identity) {
  Target target;
  if (auto error = Resolve(name, target, false)) return error;
  return IdentifyAt(target, identity);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), calls_(other.calls_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    UniqueFd(fd_).Reset();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    calls_ = other.calls_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  UniqueFd closed(fd_);
}

std::error_code ReadOnlyFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size,
                                     std::size_t& got) const {
  got = 0;
  if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) - size)
    return std::make_error_code(std::errc::value_too_large);
  SystemCalls& calls = calls_ ? *calls_ : RealSystemCalls();
  auto* out = static_cast<char*>(buffer);
  while (got < size) {
    const ssize_t n = calls.Pread(fd_, out + got, size - got, off_t(offset + got));
    if (n > 0)
      got += std::size_t(n);
    else if (n == 0)
      break;
    else if (errno != EINTR)
      return LastError();
  }
  return {};
}

// Looked at before it is opened, so no device is ever opened (a tape rewinds
// on open); looked at again through the descriptor, for an entry swapped
// between the two.
std::error_code PosixDirectoryBase::OpenToRead(const char* name, ReadOnlyFile& file) {
  if (std::strchr(name, '/')) return std::make_error_code(std::errc::invalid_argument);
  struct stat st;
  if (::fstatat(fd_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return TagError::kNotRegularFile;
  UniqueFd fd(RetryOnEintr([&] {
    return ::openat(fd_.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }));
  if (!fd) return LastError();
  if (::fstat(fd.get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return TagError::kNotRegularFile;
  file = ReadOnlyFile(fd.Release(), std::uint64_t(st.st_size), &Calls());
  return {};
}

// One statx, through the directory's table where it has one. A birth time
// of 0 is a file system's placeholder (some FUSE ones), not 1970.
std::error_code PosixDirectoryBase::Stat(const char* name, FileStat& stat) {
  if (std::strchr(name, '/')) return std::make_error_code(std::errc::invalid_argument);
  struct statx st;
  if (StatxAt(fd_.get(), name, STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) == 0) {
    stat = {st.stx_size, st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec, {}};
    if ((st.stx_mask & STATX_BTIME) && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0))
      stat.birth = {st.stx_btime.tv_sec, st.stx_btime.tv_nsec, true};
    return {};
  }
  if (errno != ENOSYS) return LastError();
  struct stat plain;
  if (::fstatat(fd_.get(), name, &plain, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  stat = {
      std::uint64_t(plain.st_size), plain.st_mtim.tv_sec, std::uint32_t(plain.st_mtim.tv_nsec), {}};
  return {};
}

// One call, made at the moment it is asked: an undo asks just before each
// rename, so the answer is the name's file now, not when it was listed.
// A symbolic link is what it leads to, as a run lists it: a link to a
// directory is no file to rename (one more call, for links alone).
std::error_code PosixDirectoryBase::IdentifyAt(const Target& target, FileIdentity& identity) {
  const int dir = target.Dir(fd_.get());
  struct statx st;
  bool link = false;
  if (StatxAt(dir, target.leaf, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_NLINK | STATX_SIZE,
              &st) == 0) {
    identity = IdentityOf(st);
    link = (st.stx_mask & STATX_TYPE) && S_ISLNK(st.stx_mode);
  } else {
    if (errno != ENOSYS) return LastError();
    // A kernel older than statx: no birth time to be had.
    struct stat plain;
    if (::fstatat(dir, target.leaf, &plain, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    identity = {std::uint64_t(plain.st_dev), std::uint64_t(plain.st_ino), {}};
    identity.kind = RenamedKind(plain.st_mode);
    identity.links = std::uint32_t(plain.st_nlink);
    identity.size = std::uint64_t(plain.st_size);
    link = S_ISLNK(plain.st_mode);
  }
  if (link) identity.kind = KindOfLink(dir, target.leaf);
  return {};
}

// Opens the folders of `to` one at a time below fd_, so a link at any level is refused. "a//./b/x"
// gives leaf "x", key "a/b/x" and "a/b" as the open parent. `leaf` points into `to`, which must
// therefore outlive the target.
std::error_code PosixDirectoryBase::Resolve(const char* to, Target& target, bool want_key) const {
  const char* slash = std::strrchr(to, '/');
  if (!slash) {
    target.leaf = to;
    if (want_key) target.key = to;
    return {};
  }
  if (to[0] == '/') return EngineError::kOutsideDirectory;
  if (slash[1] == '\0') return EngineError::kInvalidName;
  const std::string_view relative(to, std::size_t(slash - to));
  UniqueFd current;
  std::string key;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string part(relative.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused even where it would lead back inside, as in "a/../x".
    if (part == "..") return EngineError::kOutsideDirectory;
    std::string next_key = key.empty() ? part : key + "/" + part;
    bool known = false;
    // The test is on `known`, not on the error: once Pretended knows the folder, its answer ends
    // the walk, even when that is no error.
    if (auto error = Pretended(next_key, known); known) return error;
    const int at = current ? current.get() : fd_.get();
    UniqueFd next = OpenDirectoryAt(at, part.c_str(), O_NOFOLLOW);
    if (!next) {
      // Taken before fstatat, which may change errno.
      const std::error_code error = LastError();
      struct stat st;
      // O_NOFOLLOW | O_DIRECTORY on a link fails with ENOTDIR or ELOOP.
      if (::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return EngineError::kThroughLink;
      return error;
    }
    // The folder above is closed here, so a deep path holds no more than two of these descriptors
    // at once.
    current = std::move(next);
    key = std::move(next_key);
  }
  target.leaf = slash + 1;
  if (want_key) target.key = key.empty() ? std::string(target.leaf) : key + "/" + target.leaf;
  // Every part was "." or empty: the name lands in the run directory itself.
  if (current) target.parent = std::move(current);
  return {};
}

// Links in `path` are followed here, unlike in Resolve. `full` is worked out from the open
// descriptor, so it is filled in only after the open succeeds.
std::error_code OpenPosixDirectory(const std::string& path, UniqueFd& fd, std::string& full) {
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  fd = OpenDirectoryAt(AT_FDCWD, path.c_str());
  if (!fd) return LastError();
  full = FullPath(fd.get(), path);
  return {};
}

}  // namespace zav
