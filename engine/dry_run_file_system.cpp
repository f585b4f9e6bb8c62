// The would-it-succeed file system behind the dry run: the real directory,
// listed and walked through the same code and descriptor as a real run, with
// every rename answered by the kernel's own checks instead of being done.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/posix_directory.h"

namespace zav {
namespace {

// The names whose state the pretended renames changed. Names are kept as a
// 62-bit hash of their bytes, so a run over a million files costs a few bytes
// per file; two names sharing a hash (odds about 1 in 10^11 for such a run)
// would make one prediction wrong, never the real run.
class PretendedNames {
 public:
  enum State : std::uint8_t { kUnchanged, kFreed, kFile, kLink };

  State Find(std::string_view name) const {
    if (slots_.empty()) return kUnchanged;
    const std::uint64_t key = Key(name);
    for (std::size_t i = Start(key);; i = (i + 1) & Mask()) {
      if (slots_[i] == 0) return kUnchanged;
      if ((slots_[i] & ~kStateBits) == key) return State(slots_[i] & kStateBits);
    }
  }

  void Set(std::string_view name, State state) {
    if ((used_ + 1) * 10 > slots_.size() * 7) Grow();
    const std::uint64_t key = Key(name);
    for (std::size_t i = Start(key);; i = (i + 1) & Mask()) {
      if (slots_[i] == 0) ++used_;
      if (slots_[i] == 0 || (slots_[i] & ~kStateBits) == key) {
        slots_[i] = key | state;
        return;
      }
    }
  }

 private:
  static constexpr std::uint64_t kStateBits = 3;

  // Never 0 once a state is added, since every stored state is at least 1.
  static std::uint64_t Key(std::string_view name) {
    return std::hash<std::string_view>{}(name) & ~kStateBits;
  }
  std::size_t Mask() const { return slots_.size() - 1; }
  std::size_t Start(std::uint64_t slot) const { return std::size_t(slot >> 2) & Mask(); }

  void Grow() {
    std::vector<std::uint64_t> old(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    old.swap(slots_);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = Start(slot);
      while (slots_[i] != 0) i = (i + 1) & Mask();
      slots_[i] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

// Identifies the mount a directory is on: a rename cannot cross mounts, even
// two mounts of the same file system.
std::uint64_t MountOf(int fd) {
  struct statx st;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) == 0 && (st.stx_mask & STATX_MNT_ID))
    return st.stx_mnt_id;
  struct stat plain;
  return ::fstat(fd, &plain) == 0 ? plain.st_dev : 0;
}

// The inode flags of an open directory (immutable, append-only); 0 where the
// file system keeps none.
unsigned DirectoryFlags(int fd) {
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? unsigned(flags) : 0u;
}

// Whether entries may be added to the open directory `fd`, as the kernel
// decides it: an immutable directory refuses with EPERM, then write and
// search permission.
std::error_code MayCreateIn(int fd) {
  if (DirectoryFlags(fd) & FS_IMMUTABLE_FL)
    return std::make_error_code(std::errc::operation_not_permitted);
  if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return LastError();
  return {};
}

class DryRunDirectory final : public PosixDirectoryBase {
 public:
  DryRunDirectory(UniqueFd fd, std::string path)
      : PosixDirectoryBase(std::move(fd), std::move(path)), mount_(MountOf(fd_.get())) {
    struct statvfs vfs;
    read_only_ = ::fstatvfs(fd_.get(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
    may_change_ = MayCreateIn(fd_.get());
    append_only_ = DirectoryFlags(fd_.get()) & FS_APPEND_FL;
    struct stat st;
    if (::fstat(fd_.get(), &st) == 0) {
      sticky_ = st.st_mode & S_ISVTX;
      owner_ = st.st_uid;
    }
  }

  // The kernel's checks in the kernel's order: another mount, a read-only
  // mount, the file gone, the new name taken, then the permissions to remove
  // the old name and to add the new one.
  std::error_code Rename(const char* from, const char* to) override {
    Target target;
    if (auto error = Resolve(to, target, true)) return error;
    const int to_dir = target.Dir(fd_.get());
    if (target.parent && MountOf(to_dir) != mount_)
      return std::make_error_code(std::errc::cross_device_link);
    if (read_only_) return std::make_error_code(std::errc::read_only_file_system);
    struct statx source;
    if (auto error = Source(from, source)) return error;
    if (auto error = Taken(target.key, to_dir, target.leaf)) return error;
    if (auto error = MayMove(source, to_dir)) return error;
    Pretend(from, target.key, source);
    return {};
  }

  // Only asked after Rename found `to` taken while no entry carries that
  // exact spelling: the real run goes through a fresh name in this directory.
  std::error_code ChangeCase(const char* from, const char* to) override {
    if (std::strchr(to, '/')) return Rename(from, to);
    struct statx source;
    if (auto error = Source(from, source)) return error;
    if (names_.Find(to) >= PretendedNames::kFile)
      return std::make_error_code(std::errc::file_exists);
    if (auto error = MayMove(source, fd_.get())) return error;
    Pretend(from, to, source);
    return {};
  }

 private:
  // A subdirectory on the way that a pretended rename moved away is gone;
  // a file moved to its name is no directory (and a link is refused).
  std::error_code Pretended(std::string_view key, bool& known) const override {
    const PretendedNames::State state = names_.Find(key);
    known = state != PretendedNames::kUnchanged;
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (state == PretendedNames::kLink) return EngineError::kThroughLink;
    return std::make_error_code(std::errc::not_a_directory);
  }

  // The file to rename, as it stands after the renames pretended so far.
  std::error_code Source(const char* from, struct statx& st) const {
    const PretendedNames::State state = names_.Find(from);
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (::statx(fd_.get(), from, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID, &st) != 0)
      return LastError();
    return {};
  }

  // EEXIST when the new name is taken; the look-up's own error when it fails.
  std::error_code Taken(const std::string& key, int to_dir, const char* leaf) const {
    const PretendedNames::State state = names_.Find(key);
    if (state == PretendedNames::kFreed) return {};
    if (state != PretendedNames::kUnchanged) return std::make_error_code(std::errc::file_exists);
    struct stat st;
    if (::fstatat(to_dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0)
      return std::make_error_code(std::errc::file_exists);
    return errno == ENOENT ? std::error_code() : LastError();
  }

  // Removing the old name: the run directory must be changeable, its sticky
  // bit respected, and neither it nor the file append-only or immutable.
  // Adding the new one: the target directory must be changeable.
  std::error_code MayMove(const struct statx& source, int to_dir) const {
    if (may_change_) return may_change_;
    const uid_t me = ::geteuid();
    if (sticky_ && me != 0 && owner_ != me && source.stx_uid != me)
      return std::make_error_code(std::errc::operation_not_permitted);
    const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if (append_only_ || (source.stx_attributes & source.stx_attributes_mask & locked))
      return std::make_error_code(std::errc::operation_not_permitted);
    if (to_dir != fd_.get()) return MayCreateIn(to_dir);
    return {};
  }

  void Pretend(std::string_view from, std::string_view key, const struct statx& source) {
    names_.Set(from, PretendedNames::kFreed);
    names_.Set(key, S_ISLNK(source.stx_mode) ? PretendedNames::kLink : PretendedNames::kFile);
  }

  std::uint64_t mount_;
  bool read_only_ = false;
  std::error_code may_change_;
  bool append_only_ = false;
  bool sticky_ = false;
  uid_t owner_ = 0;
  PretendedNames names_;
};

class DryRunFileSystemImpl final : public FileSystem {
 public:
  bool IsDirectory(const std::string& path) override { return PosixFileSystem().IsDirectory(path); }

  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    UniqueFd fd;
    std::string full;
    if (auto error = OpenPosixDirectory(path, fd, full)) return error;
    directory = std::make_unique<DryRunDirectory>(std::move(fd), std::move(full));
    return {};
  }
};

}  // namespace

FileSystem& DryRunFileSystem() {
  static DryRunFileSystemImpl instance;
  return instance;
}

}  // namespace zav
