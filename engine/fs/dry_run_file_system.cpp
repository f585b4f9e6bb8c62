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

#include "engine/fs/internal/dry_run_memory.h"
#include "engine/fs/internal/name_table.h"
#include "engine/fs/internal/posix_directory.h"
#include "engine/fs/rename_rules.h"
#include "engine/names/name_filter.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

// The names of the directory as listed, and those whose state the pretended
// renames changed: the listed names in a table that outlives the run (see
// DryRunMemory), a bit for each of them renamed away, and the names renamed
// to in a table of the run's own, so that a run over a kept listing adds no
// more than its own renames.
class PretendedNames {
 public:
  enum State : std::uint8_t {
    kUnknown,  // neither listed nor changed
    kListed,   // an entry of the listing, not renamed
    kFreed,    // renamed away
    kFile,     // a file renamed here
    kLink,     // a symbolic link renamed here
  };
  static std::uint64_t Key(std::string_view name, bool fold) { return NameTable::Key(name, fold); }

  // Starts from the names of `listed`, which must not change meanwhile.
  void Use(const NameTable& listed) {
    listed_ = &listed;
    freed_.assign(listed.Slots(), false);
    made_.Expect(listed.Size());  // room for as many new names as listed ones
  }

  State Find(std::uint64_t key) const {
    if (const std::uint8_t made = made_.Find(key)) return State(made);
    const std::size_t slot = listed_ ? listed_->Slot(key) : NameTable::kNowhere;
    if (slot == NameTable::kNowhere) return kUnknown;
    return freed_[slot] ? kFreed : kListed;
  }

  void Set(std::uint64_t key, State state) {
    if (state == kFreed && listed_ && made_.Find(key) == 0) {
      if (const std::size_t slot = listed_->Slot(key); slot != NameTable::kNowhere) {
        freed_[slot] = true;
        return;
      }
    }
    made_.Set(key, state);
  }

  void Prefetch(std::uint64_t key) const {
    made_.Prefetch(key);
    if (listed_) listed_->Prefetch(key);
  }

 private:
  const NameTable* listed_ = nullptr;
  std::vector<bool> freed_;  // by the slot of a listed name
  NameTable made_;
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
  // `memory`, when given, holds what earlier runs learnt of this same
  // directory, and learns more.
  DryRunDirectory(UniqueFd fd, std::string path, DryRunMemory* memory = nullptr)
      : PosixDirectoryBase(std::move(fd), std::move(path)),
        mount_(MountOf(fd_.get())),
        memory_(memory) {
    struct statvfs vfs;
    if (::fstatvfs(fd_.get(), &vfs) == 0) {
      read_only_ = vfs.f_flag & ST_RDONLY;
      name_max_ = vfs.f_namemax;
    }
    may_change_ = MayCreateIn(fd_.get());
    append_only_ = DirectoryFlags(fd_.get()) & FS_APPEND_FL;
    struct stat st;
    if (::fstat(fd_.get(), &st) == 0) {
      sticky_ = st.st_mode & S_ISVTX;
      owner_ = st.st_uid;
    }
  }

  // Known since the constructor asked the mount: no second statvfs.
  std::size_t NameMax() override { return name_max_; }

  // Keeps the listed names, so a new name is looked up in the table rather
  // than in the directory, and finds out whether the file system folds case.
  // Where it does, every name is kept by its folded spelling: "X" is taken
  // by a listed "x", and free again once "x" was renamed away.
  std::error_code List(EntrySink& sink) override {
    if (memory_ && memory_->listed_all) return Replay(sink);
    // The first name holding a letter is looked up in the other case: found
    // while the listing does not hold that spelling, the file system folds.
    // With a memory, the entries are kept there and given to the sink once
    // all are read; without, they pass on as they come, and only their keys
    // are kept.
    struct Keeper final : EntrySink {
      EntrySink& inner;
      int dir;
      std::vector<std::uint64_t> keys, folded_keys;
      std::string swapped;  // the first lettered name in the other case
      bool swapped_found = false, swapped_listed = false;
      DryRunMemory* memory;
      Keeper(EntrySink& s, int d, DryRunMemory* m) : inner(s), dir(d), memory(m) {}
      void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) override {
        if (memory) {
          const char* kept = nullptr;
          if (memory->files->Add(name, kind, &kept) != ListedFiles::Place::kFile && kept)
            memory->rest.push_back(kept);
        } else {
          inner.OnEntry(name, kind, inode);
          keys.push_back(PretendedNames::Key(name, false));
        }
        if (swapped.empty() && HasLetter(name)) {
          swapped = SwapCase(name);
          struct stat st;
          swapped_found = ::fstatat(dir, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
          // The names before held no letter: folding leaves them as they are.
          if (swapped_found && !memory) folded_keys.assign(keys.begin(), keys.end() - 1);
        } else if (!swapped_listed && name == swapped) {
          swapped_listed = true;
        }
        if (swapped_found && !memory) folded_keys.push_back(PretendedNames::Key(name, true));
      }
      bool Folds() const { return swapped_found && !swapped_listed; }
    } keeper(sink, fd_.get(), memory_);
    if (memory_) memory_->Forget();
    std::error_code error = PosixDirectoryBase::List(keeper);
    if (!error && memory_ && memory_->files->Overflowed())
      error = std::make_error_code(std::errc::value_too_large);
    if (error) {
      if (memory_) memory_->Forget();
      return error;
    }
    folds_ = keeper.Folds();
    if (!memory_) {
      Keep(folds_ ? keeper.folded_keys : keeper.keys, own_listed_);
      StartFrom(own_listed_);
      return {};
    }
    // Kept in the listing's order, which a listing read from it then need
    // not make again; the keys made from the kept names.
    DryRunMemory& m = *memory_;
    m.files->Sort();
    m.listed.Expect(m.files->Count() + m.rest.size());
    for (std::size_t i = 0; i < m.files->Count(); ++i) KeepKey(Key(m.files->Name(i)), m.listed);
    for (const char* name : m.rest) KeepKey(Key(name), m.listed);
    m.folds = folds_;
    m.listed_all = true;
    return Replay(sink);
  }

  // The listing as the memory holds it, no system call made; a reader that
  // is no listing is given the directory's entries as they are now, inode
  // numbers included, which the memory does not keep.
  std::error_code Replay(EntrySink& sink) {
    const DryRunMemory& m = *memory_;
    if (!sink.Adopt(m.files))
      if (auto error = PosixDirectoryBase::List(sink)) return error;
    folds_ = m.folds;
    StartFrom(m.listed);
    return {};
  }

  // The listed names, by their keys, into `table`.
  static void Keep(const std::vector<std::uint64_t>& keys, NameTable& table) {
    table.Expect(keys.size());
    for (const std::uint64_t key : keys) KeepKey(key, table);
  }
  // Two names of one key (two spellings of one folded name) are kept once.
  static void KeepKey(std::uint64_t key, NameTable& table) {
    if (table.Find(key) == 0) table.Set(key, DryRunMemory::kListed);
  }

  // The names the run starts from: those listed, none renamed yet.
  void StartFrom(const NameTable& listed) {
    names_.Use(listed);
    listed_ = true;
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

  // Asks what the real directory asks, of the names as the pretended renames
  // left them, and pretends the name gone.
  std::error_code RemoveSecondLink(const char* name, const char* kept) override {
    if (std::strchr(name, '/') || !HasUnfinishedShape(name))
      return std::make_error_code(std::errc::invalid_argument);
    FileIdentity second, first;
    if (auto error = Identify(name, second)) return error;
    if (auto error = Identify(kept, first)) return error;
    if (second.device != first.device || second.inode != first.inode || second.links < 2 ||
        second.kind == EntryKind::kDirectory)
      return {ESTALE, std::generic_category()};
    if (read_only_) return std::make_error_code(std::errc::read_only_file_system);
    const std::uint64_t key = Key(name);
    struct statx source;
    if (auto error = Source(name, key, source)) return error;
    if (auto error = MayMove(source, fd_.get())) return error;
    names_.Set(key, PretendedNames::kFreed);
    return {};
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
  // A file the facts know to be plain needs no question to the kernel: the
  // checks below let it through whatever else its statx would say.
  std::error_code Source(const char* from, std::uint64_t key, struct statx& st) const {
    const PretendedNames::State state = names_.Find(key);
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    // A name a pretended rename gave (the temporary name a file of a cycle
    // steps aside to): its file was moved in this directory a moment ago,
    // and may be again.
    if (state >= PretendedNames::kFile) {
      st = {};
      st.stx_mode = state == PretendedNames::kLink ? S_IFLNK : S_IFREG;
      st.stx_uid = me_;
      return {};
    }
    // What is known of a listed file is kept beside its name in the table
    // of listed names, which outlives the run.
    NameTable* facts = memory_ && !tracks_identities_ ? &memory_->listed : nullptr;
    const std::size_t slot = facts ? facts->Slot(key) : NameTable::kNowhere;
    if (slot != NameTable::kNowhere) {
      if (const std::uint8_t fact = facts->StateAt(slot); fact != DryRunMemory::kListed) {
        st = {};
        st.stx_mode = fact == DryRunMemory::kPlainLink ? S_IFLNK : S_IFREG;
        st.stx_uid = me_;
        return {};
      }
    }
    if (::statx(fd_.get(), from, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME | STATX_NLINK | STATX_SIZE,
                &st) != 0)
      return LastError();
    const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    const bool plain = !(st.stx_attributes & st.stx_attributes_mask & locked) &&
                       (st.stx_uid == me_ || !OwnerMatters());
    if (slot != NameTable::kNowhere && plain && (S_ISREG(st.stx_mode) || S_ISLNK(st.stx_mode)))
      facts->SetAt(slot,
                   S_ISLNK(st.stx_mode) ? DryRunMemory::kPlainLink : DryRunMemory::kPlainFile);
    return {};
  }

  // Whether the sticky bit makes the file's owner decide who may rename it.
  bool OwnerMatters() const { return sticky_ && me_ != 0 && owner_ != me_; }

  // EEXIST when the new name is taken; the look-up's own error when it fails.
  // The listing answers for the run directory itself, unless the file system
  // folds case (then "A" is taken by a listed "a").
  std::error_code Taken(std::uint64_t key, int to_dir, const char* leaf, bool below) const {
    const PretendedNames::State state = names_.Find(key);
    if (state == PretendedNames::kFreed) return {};
    if (state != PretendedNames::kUnknown) return std::make_error_code(std::errc::file_exists);
    if (std::strlen(leaf) > (name_max_ > 0 ? name_max_ : 255))
      return std::make_error_code(std::errc::filename_too_long);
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
    if (OwnerMatters() && source.stx_uid != me_)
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
  std::size_t name_max_ = 0;  // 0: not known
  bool listed_ = false;
  bool folds_ = false;
  NameTable own_listed_;  // the listed names, when no memory keeps them
  PretendedNames names_;
  // The file under each name a pretended rename gave, kept once Identify is
  // asked (an undo asks before its first rename): a run's preview, which
  // never asks, keeps to the table above.
  bool tracks_identities_ = false;
  std::unordered_map<std::uint64_t, FileIdentity> moved_;
  DryRunMemory* memory_;
};

class DryRunFileSystemImpl final : public FileSystem {
 public:
  bool IsDirectory(const std::string& path) override { return PosixFileSystem().IsDirectory(path); }

  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    return OpenDryRunDirectory(path, nullptr, directory);
  }
};

}  // namespace

FileSystem& DryRunFileSystem() {
  static DryRunFileSystemImpl instance;
  return instance;
}

std::error_code OpenDryRunDirectory(const std::string& path, DryRunMemory* memory,
                                    std::unique_ptr<Directory>& directory) {
  UniqueFd fd;
  std::string full;
  if (auto error = OpenPosixDirectory(path, fd, full)) return error;
  // What was learnt holds for the same directory only.
  struct stat st;
  if (memory &&
      (::fstat(fd.get(), &st) != 0 || st.st_dev != memory->device || st.st_ino != memory->inode)) {
    memory->Forget();
    memory->device = st.st_dev;
    memory->inode = st.st_ino;
  }
  directory = std::make_unique<DryRunDirectory>(std::move(fd), std::move(full), memory);
  return {};
}

}  // namespace zav
