// SPDX-License-Identifier: MIT
// The would-it-succeed file system behind the dry run: the real directory,
// listed and walked through the same code and descriptor as a real run, with
// every rename answered by the kernel's own checks instead of being done.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/fs/internal/posix_directory.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

bool HasUpper(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return AsciiLower(c) != c; });
}

// The names of the directory as listed, and those whose state the pretended
// renames changed, in an open-addressing table of 64-bit words: a 61-bit hash
// of the name's bytes and its state. A run over a million files thus costs
// some 20 bytes per file; two names sharing a hash (odds about 1 in 10^11 for
// such a run) would make one prediction wrong, never the real run.
class PretendedNames {
 public:
  enum State : std::uint8_t {
    kUnknown,  // neither listed nor changed
    kListed,   // an entry of the listing, not renamed
    kFreed,    // renamed away
    kFile,     // a file renamed here
    kLink,     // a symbolic link renamed here
  };

  // The key of `name`, or with `fold` of its spelling in lower case.
  static std::uint64_t Key(std::string_view name, bool fold) {
    if (fold && HasUpper(name)) {
      thread_local std::string lower;
      lower.assign(name);
      AsciiLower(lower);
      name = lower;
    }
    return std::hash<std::string_view>{}(name) & ~kStateBits;
  }

  // Sizes the table at once for `names` names, sparing the copies of growing.
  void Expect(std::size_t names) { expected_ = names; }

  State Find(std::uint64_t key) const {
    if (slots_.empty()) return kUnknown;
    for (std::size_t i = Start(key);; i = Next(i)) {
      if (slots_[i] == 0) return kUnknown;
      if ((slots_[i] & ~kStateBits) == key) return State(slots_[i] & kStateBits);
    }
  }

  void Set(std::uint64_t key, State state) {
    if ((used_ + 1) * 4 > slots_.size() * 3)
      Resize(slots_.empty() ? std::max<std::size_t>(1024, expected_ / 3 * 4 + 4)
                            : slots_.size() * 2);
    for (std::size_t i = Start(key);; i = Next(i)) {
      if (slots_[i] == 0) ++used_;
      if (slots_[i] == 0 || (slots_[i] & ~kStateBits) == key) {
        slots_[i] = key | state;  // never 0: every stored state is at least 1
        return;
      }
    }
  }

  // Brings the slot where `key` starts into the cache ahead of its use.
  void Prefetch(std::uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Start(key)]);
  }

 private:
  static constexpr std::uint64_t kStateBits = 7;

  // The high 32 bits of the hash spread over any table size below 2^32.
  std::size_t Start(std::uint64_t key) const {
    return std::size_t(((key >> 32) * std::uint64_t(slots_.size())) >> 32);
  }
  std::size_t Next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void Resize(std::size_t size) {
    std::vector<std::uint64_t> old(size, 0);
    old.swap(slots_);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = Start(slot);
      while (slots_[i] != 0) i = Next(i);
      slots_[i] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
  std::size_t expected_ = 0;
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

bool HasLetter(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return AsciiLower(c) != AsciiUpper(c); });
}

std::string SwapCase(std::string_view name) {
  std::string other(name);
  for (char& c : other) c = c == AsciiLower(c) ? AsciiUpper(c) : AsciiLower(c);
  return other;
}

class DryRunDirectory final : public PosixDirectoryBase {
 public:
  DryRunDirectory(UniqueFd fd, std::string path)
      : PosixDirectoryBase(std::move(fd), std::move(path)), mount_(MountOf(fd_.get())) {
    struct statvfs vfs;
    if (::fstatvfs(fd_.get(), &vfs) == 0) {
      read_only_ = vfs.f_flag & ST_RDONLY;
      if (vfs.f_namemax > 0) name_max_ = vfs.f_namemax;
    }
    may_change_ = MayCreateIn(fd_.get());
    append_only_ = DirectoryFlags(fd_.get()) & FS_APPEND_FL;
    struct stat st;
    if (::fstat(fd_.get(), &st) == 0) {
      sticky_ = st.st_mode & S_ISVTX;
      owner_ = st.st_uid;
    }
  }

  // Keeps the listed names, so a new name is looked up in the table rather
  // than in the directory, and finds out whether the file system folds case.
  // Where it does, every name is kept by its folded spelling: "X" is taken
  // by a listed "x", and free again once "x" was renamed away.
  std::error_code List(EntrySink& sink) override {
    // The first name holding a letter is looked up in the other case: found
    // while the listing does not hold that spelling, the file system folds.
    struct Keeper final : EntrySink {
      EntrySink& inner;
      int dir;
      std::vector<std::uint64_t> keys, folded_keys;
      std::string swapped;  // the first lettered name in the other case
      bool swapped_found = false, swapped_listed = false;
      Keeper(EntrySink& s, int d) : inner(s), dir(d) {}
      void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) override {
        inner.OnEntry(name, kind, inode);
        keys.push_back(PretendedNames::Key(name, false));
        if (swapped.empty() && HasLetter(name)) {
          swapped = SwapCase(name);
          struct stat st;
          swapped_found = ::fstatat(dir, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
          // The names before held no letter: folding leaves them as they are.
          if (swapped_found) folded_keys.assign(keys.begin(), keys.end() - 1);
        } else if (!swapped_listed && name == swapped) {
          swapped_listed = true;
        }
        if (swapped_found) folded_keys.push_back(PretendedNames::Key(name, true));
      }
      bool Folds() const { return swapped_found && !swapped_listed; }
    } keeper(sink, fd_.get());
    const std::error_code error = PosixDirectoryBase::List(keeper);
    if (error) return error;
    folds_ = keeper.Folds();
    const std::vector<std::uint64_t>& keys = folds_ ? keeper.folded_keys : keeper.keys;
    names_.Expect(2 * keys.size());  // each name listed, and as many new names
    for (const std::uint64_t key : keys)
      if (names_.Find(key) == PretendedNames::kUnknown) names_.Set(key, PretendedNames::kListed);
    listed_ = true;
    return {};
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
    const std::uint64_t from_key = Key(from);
    const std::uint64_t to_key = Key(target.key);
    names_.Prefetch(from_key);
    names_.Prefetch(to_key);
    struct statx source;
    if (auto error = Source(from, from_key, source)) return error;
    if (auto error = Taken(to_key, to_dir, target.leaf, bool(target.parent))) return error;
    if (auto error = MayMove(source, to_dir)) return error;
    Pretend(from_key, to_key, source);
    return {};
  }

  // The file a name holds as the renames pretended so far left it: none
  // under a name renamed away, the moved file under a name renamed to.
  std::error_code Identify(const char* name, FileIdentity& identity) override {
    tracks_identities_ = true;
    Target target;
    if (auto error = Resolve(name, target, true)) return error;
    const std::uint64_t key = Key(target.key);
    const PretendedNames::State state = names_.Find(key);
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (state >= PretendedNames::kFile) {
      if (const auto it = moved_.find(key); it != moved_.end()) {
        identity = it->second;
        return {};
      }
    }
    return IdentifyAt(target, identity);
  }

  // Only asked after Rename found `to` taken while no entry carries that
  // exact spelling: the real run goes through a fresh name in this directory.
  std::error_code ChangeCase(const char* from, const char* to) override {
    if (std::strchr(to, '/')) return Rename(from, to);
    const std::uint64_t from_key = Key(from);
    const std::uint64_t to_key = Key(to);
    struct statx source;
    if (auto error = Source(from, from_key, source)) return error;
    if (names_.Find(to_key) >= PretendedNames::kFile)
      return std::make_error_code(std::errc::file_exists);
    if (auto error = MayMove(source, fd_.get())) return error;
    Pretend(from_key, to_key, source);
    return {};
  }

 private:
  std::uint64_t Key(std::string_view name) const { return PretendedNames::Key(name, folds_); }

  // A subdirectory on the way that a pretended rename moved away is gone;
  // a file moved to its name is no directory (and a link is refused).
  std::error_code Pretended(std::string_view key, bool& known) const override {
    const PretendedNames::State state = names_.Find(Key(key));
    known = state >= PretendedNames::kFreed;
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (state == PretendedNames::kLink) return EngineError::kThroughLink;
    return std::make_error_code(std::errc::not_a_directory);
  }

  // The file to rename, as it stands after the renames pretended so far.
  std::error_code Source(const char* from, std::uint64_t key, struct statx& st) const {
    const PretendedNames::State state = names_.Find(key);
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (::statx(fd_.get(), from, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME, &st) != 0)
      return LastError();
    return {};
  }

  // EEXIST when the new name is taken; the look-up's own error when it fails.
  // The listing answers for the run directory itself, unless the file system
  // folds case (then "A" is taken by a listed "a").
  std::error_code Taken(std::uint64_t key, int to_dir, const char* leaf, bool below) const {
    const PretendedNames::State state = names_.Find(key);
    if (state == PretendedNames::kFreed) return {};
    if (state != PretendedNames::kUnknown) return std::make_error_code(std::errc::file_exists);
    if (std::strlen(leaf) > name_max_) return std::make_error_code(std::errc::filename_too_long);
    if (listed_ && !below) return {};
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
    if (sticky_ && me_ != 0 && owner_ != me_ && source.stx_uid != me_)
      return std::make_error_code(std::errc::operation_not_permitted);
    const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    if (append_only_ || (source.stx_attributes & source.stx_attributes_mask & locked))
      return std::make_error_code(std::errc::operation_not_permitted);
    if (to_dir != fd_.get()) return MayCreateIn(to_dir);
    return {};
  }

  void Pretend(std::uint64_t from_key, std::uint64_t to_key, const struct statx& source) {
    if (tracks_identities_) {
      const auto it = moved_.find(from_key);
      moved_[to_key] = it != moved_.end() ? it->second : IdentityOf(source);
    }
    names_.Set(from_key, PretendedNames::kFreed);
    names_.Set(to_key, S_ISLNK(source.stx_mode) ? PretendedNames::kLink : PretendedNames::kFile);
  }

  std::uint64_t mount_;
  bool read_only_ = false;
  std::error_code may_change_;
  bool append_only_ = false;
  bool sticky_ = false;
  uid_t owner_ = 0;
  uid_t me_ = ::geteuid();
  std::size_t name_max_ = 255;
  bool listed_ = false;
  bool folds_ = false;
  PretendedNames names_;
  // The file under each name a pretended rename gave, kept once Identify is
  // asked (an undo asks before its first rename): a run's preview, which
  // never asks, keeps to the table above.
  bool tracks_identities_ = false;
  std::unordered_map<std::uint64_t, FileIdentity> moved_;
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
