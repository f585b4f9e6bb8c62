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
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/fs/internal/dry_run_memory.h"
#include "engine/fs/internal/posix_directory.h"
#include "engine/fs/name_table.h"
#include "engine/fs/rename_rules.h"
#include "engine/fs/work_ahead.h"
#include "engine/names/name_filter.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

// The names the pretended renames made, kept whole: a name renamed to
// stays free of the listing's storage and outlives the call that gave it.
class MadeNames {
 public:
  const char* Keep(std::string_view name) {
    const std::size_t size = name.size() + 1;
    if (size > room_) {
      room_ = std::max(kBlock, size);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
      free_ = blocks_.back().get();
    }
    char* copy = free_;
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    free_ += size;
    room_ -= size;
    return copy;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
};

// The names of the directory as listed, and those whose state the pretended
// renames changed: the listed names in the table of a DryRunMemory, which may
// outlive the run, with a bit for each renamed away, and the names renamed to
// (or away from, unlisted) in a table of the run's own, so that a run over a
// kept listing adds no more than its own renames. Every look-up compares the
// names themselves.
class PretendedNames {
 public:
  enum State : std::uint8_t {
    kUnknown,  // neither listed nor changed
    kListed,   // an entry of the listing, not renamed
    kFreed,    // renamed away
    kFile,     // a file renamed here
    kLink,     // a symbolic link renamed here
  };
  // Where a name was found: its entry in the listing, its number among the
  // names made, or neither (NameTable::kNone).
  struct Found {
    State state = kUnknown;
    std::uint32_t listed = NameTable::kNone;
    std::uint32_t made = NameTable::kNone;
  };

  // Starts from the names of `listed`, which must not change meanwhile; the
  // names made so far stay, compared as `listed` compares names from now on.
  void Use(const DryRunMemory& listed) {
    listed_ = &listed;
    freed_.assign(listed.Entries(), false);
    fold_ = listed.folds;
    made_.Expect(listed.Entries());  // room for as many new names as listed ones
    // A name the renames pretended so far changed keeps the state they gave
    // it: the listing, read since, no longer answers for it.
    for (const char* name : made_names_)
      if (const std::uint32_t entry = listed.Find(name, Hash(name)); entry != NameTable::kNone)
        freed_[entry] = true;
  }

  // One hash for both tables, of the folded spelling: the compare decides.
  static std::uint64_t Hash(std::string_view name) { return NameTable::Hash(name); }

  // A listed name not renamed away is in no other state: a name is renamed
  // to only once it is free. So the listing answers most look-ups alone.
  Found Find(std::string_view name, std::uint64_t hash) const {
    Found found;
    if (listed_) found.listed = listed_->Find(name, hash);
    if (found.listed != NameTable::kNone && !freed_[found.listed]) {
      found.state = kListed;
      return found;
    }
    found.made = made_.Find(
        hash, [&](std::uint32_t i) { return NameTable::Same(made_names_[i], name, fold_); });
    if (found.made != NameTable::kNone)
      found.state = made_states_[found.made];
    else if (found.listed != NameTable::kNone)
      found.state = kFreed;
    return found;
  }

  // The name `at` found, `name` of hash `hash`, now in state `state`: a
  // file renamed here from the real name `origin`, or renamed away.
  void Set(const Found& at, std::string_view name, std::uint64_t hash, State state,
           const char* origin = nullptr) {
    if (at.made != NameTable::kNone) {
      made_states_[at.made] = state;
      if (origin) made_origins_[at.made] = origin;
      return;
    }
    if (state == kFreed && at.listed != NameTable::kNone) {
      freed_[at.listed] = true;
      return;
    }
    made_.Insert(hash, std::uint32_t(made_names_.size()));
    made_names_.push_back(storage_.Keep(name));
    made_states_.push_back(state);
    made_origins_.push_back(origin);
  }

  // The name, in the real directory, of the file a pretended rename moved to
  // the name made `made`: nothing is renamed, so it is still there.
  const char* Origin(std::uint32_t made) const { return made_origins_[made]; }
  // A copy of `name` that lives as long as the names made.
  const char* Keep(std::string_view name) { return storage_.Keep(name); }

  void Prefetch(std::uint64_t hash) const {
    made_.Prefetch(hash);
    if (listed_) listed_->files->Prefetch(hash);
  }

 private:
  const DryRunMemory* listed_ = nullptr;
  bool fold_ = false;
  std::vector<bool> freed_;  // by listed entry
  NameTable made_;
  std::vector<const char*> made_names_;
  std::vector<State> made_states_;
  std::vector<const char*> made_origins_;
  MadeNames storage_;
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

// Whether the file system of the open directory `fd` tells of immutable and
// append-only files: where it does not, a statx of a file shows no such flag,
// and asking every file would tell the dry run nothing more.
bool KeepsLockFlags(int fd) {
  const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  struct statx st;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &st) != 0) return true;
  return st.stx_attributes_mask & locked;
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

// Whether `st` shows a file a rename may take without more ado: no flag
// locks it, and its owner is the user's or does not matter.
bool Plain(const struct statx& st, uid_t me, bool owner_matters) {
  const std::uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  return !(st.stx_attributes & st.stx_attributes_mask & locked) &&
         (st.stx_uid == me || !owner_matters) && (S_ISREG(st.stx_mode) || S_ISLNK(st.stx_mode));
}

// Tells the core a spin waits, where it can be told.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Asks the kernel about the listed files from `first` on, in the listing's
// order, on threads of their own, ahead of the run: where each file to
// rename takes a statx (a file system that keeps lock flags, a sticky
// directory), the run then finds most of them answered. Each file is asked
// once: by the thread that took it first, or by the run itself when it gets
// there before any thread. Files `known` to be plain already are passed by.
// The threads read the names and the directory and write only their own
// answers.
class FactsAhead {
 public:
  static constexpr std::size_t kFrom = 4096;  // fewer files are asked by the run itself

  FactsAhead(int dir, std::shared_ptr<const ListedFiles> files,
             const std::vector<DryRunMemory::Fact>& known, std::size_t first, uid_t me,
             bool owner_matters)
      : dir_(dir),
        files_(std::move(files)),
        me_(me),
        owner_matters_(owner_matters),
        found_(known.size()),
        next_(first) {
    for (std::size_t i = first; i < known.size(); ++i)
      found_[i].store(known[i], std::memory_order_relaxed);
    const unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (unsigned i = 0; i < threads; ++i) {
      workers_.push_back(std::make_unique<WorkAhead>());
      if (!workers_.back()->Start([this, w = workers_.back().get()] { Work(*w); })) break;
    }
  }
  ~FactsAhead() { Stop(); }
  FactsAhead(const FactsAhead&) = delete;
  FactsAhead& operator=(const FactsAhead&) = delete;

  // What is known of the file at `index`: kPlainFile or kPlainLink as a
  // thread found it, waiting the moment a thread asking takes; kListedFile
  // when the run must ask itself (nobody had, or the file is not plain), and
  // no thread will then ask.
  DryRunMemory::Fact Take(std::size_t index) {
    std::atomic<std::uint8_t>& found = found_[index];
    std::uint8_t now = found.load(std::memory_order_relaxed);
    for (unsigned waited = 0;; ++waited) {
      if (now == DryRunMemory::kPlainFile || now == DryRunMemory::kPlainLink)
        return DryRunMemory::Fact(now);
      if (now == kNotPlain) return DryRunMemory::kListedFile;
      if (now == kAsking) {
        // A statx under way: a few microseconds, unless its thread lost its core.
        if (waited < 64)
          CpuRelax();
        else
          std::this_thread::yield();
        now = found.load(std::memory_order_relaxed);
        continue;
      }
      if (found.compare_exchange_weak(now, kNotPlain, std::memory_order_relaxed)) {
        Passed(index);
        return DryRunMemory::kListedFile;
      }
    }
  }

  // Stops the threads, and keeps what they found in the facts of `memory`
  // while it still holds the same listing.
  void KeepIn(DryRunMemory& memory) {
    Stop();
    if (memory.files != files_ || memory.facts.size() != found_.size()) return;
    for (std::size_t i = 0; i < found_.size(); ++i)
      if (const std::uint8_t found = found_[i].load(std::memory_order_relaxed);
          found == DryRunMemory::kPlainFile || found == DryRunMemory::kPlainLink)
        memory.facts[i] = DryRunMemory::Fact(found);
  }

 private:
  static constexpr std::size_t kStretch = 256;  // files a thread takes at a time
  // Beside the facts: a thread is asking; asked, and not plain (or taken by
  // the run).
  static constexpr std::uint8_t kAsking = 4, kNotPlain = 5;

  // The run asked about the file at `index` itself: the threads go on past
  // it rather than ask about what the run is done with.
  void Passed(std::size_t index) {
    std::size_t next = next_.load(std::memory_order_relaxed);
    while (next <= index &&
           !next_.compare_exchange_weak(next, index + 1, std::memory_order_relaxed)) {
    }
  }

  void Stop() {
    for (auto& worker : workers_) worker->Stop();
  }

  void Work(WorkAhead& self) {
    // A descriptor of its own: every look-up through a shared one counts a
    // use of it, a count that every thread asking would pass between cores.
    const UniqueFd own(::openat(dir_, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int dir = own.get() >= 0 ? own.get() : dir_;
    for (;;) {
      if (!self.WaitForRoom([] { return true; })) return;  // stopped
      const std::size_t first = next_.fetch_add(kStretch, std::memory_order_relaxed);
      if (first >= found_.size()) return;
      const std::size_t end = std::min(found_.size(), first + kStretch);
      for (std::size_t i = first; i < end; ++i) {
        std::uint8_t now = found_[i].load(std::memory_order_relaxed);
        if (now >= DryRunMemory::kPlainFile ||
            !found_[i].compare_exchange_strong(now, kAsking, std::memory_order_relaxed))
          continue;  // known, or taken by another
        struct statx st;
        const bool plain =
            ::statx(dir, files_->Name(i), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID, &st) == 0 &&
            Plain(st, me_, owner_matters_);
        const DryRunMemory::Fact fact =
            S_ISLNK(st.stx_mode) ? DryRunMemory::kPlainLink : DryRunMemory::kPlainFile;
        found_[i].store(plain ? std::uint8_t(fact) : kNotPlain, std::memory_order_relaxed);
      }
    }
  }

  const int dir_;
  const std::shared_ptr<const ListedFiles> files_;
  const uid_t me_;
  const bool owner_matters_;
  std::vector<std::atomic<std::uint8_t>> found_;  // by place in the listing
  std::atomic<std::size_t> next_;
  std::vector<std::unique_ptr<WorkAhead>> workers_;  // last: stopped first
};

class DryRunDirectory final : public PosixDirectoryBase {
 public:
  // `memory`, when given, holds what earlier runs learnt of this same
  // directory, and learns more; without, the directory keeps its own.
  DryRunDirectory(UniqueFd fd, std::string path, DryRunMemory* memory = nullptr)
      : PosixDirectoryBase(std::move(fd), std::move(path)),
        mount_(MountOf(fd_.get())),
        memory_(memory ? *memory : own_memory_) {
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
    asks_each_file_ = KeepsLockFlags(fd_.get()) || OwnerMatters();
  }

  // What the threads asking ahead found is kept for the next run.
  ~DryRunDirectory() override {
    if (ahead_ && &memory_ != &own_memory_) ahead_->KeepIn(memory_);
  }
  DryRunDirectory(const DryRunDirectory&) = delete;
  DryRunDirectory& operator=(const DryRunDirectory&) = delete;

  // Known since the constructor asked the mount: no second statvfs.
  std::size_t NameMax() override { return name_max_; }

  // Keeps the listed names, so a new name is looked up in the table rather
  // than in the directory, and finds out whether the file system folds case.
  // Where it does, names are compared in their folded spelling: "X" is taken
  // by a listed "x", and free again once "x" was renamed away. The entries
  // are kept in the memory first, then given to the sink from there.
  std::error_code List(EntrySink& sink) override {
    if (memory_.listed_all) return Replay(sink);
    // The first name holding a letter is looked up in the other case: found
    // while the listing does not hold that spelling, the file system folds.
    struct Keeper final : EntrySink {
      int dir;
      DryRunMemory& memory;
      bool link = false;               // the entry reported next is a symbolic link
      std::vector<const char*> links;  // the files that are
      std::string swapped;             // the first lettered name in the other case
      bool swapped_found = false, swapped_listed = false;
      Keeper(int d, DryRunMemory& m) : dir(d), memory(m) {}
      void OnEntry(std::string_view name, EntryKind kind, std::uint64_t) override {
        const char* kept = nullptr;
        const ListedFiles::Place place = memory.files->Add(name, kind, &kept);
        if (kept && place == ListedFiles::Place::kFile && link) links.push_back(kept);
        if (swapped.empty() && HasLetter(name)) {
          swapped = SwapCase(name);
          struct stat st;
          swapped_found = ::fstatat(dir, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        } else if (!swapped_listed && name == swapped) {
          swapped_listed = true;
        }
      }
      bool Folds() const { return swapped_found && !swapped_listed; }
    } keeper(fd_.get(), memory_);
    ahead_.reset();  // its answers are by the place of each file in the listing
    asked_ahead_ = false;
    memory_.Forget();
    std::error_code error = ListEntries(keeper, &keeper.link);
    if (!error && memory_.files->Overflowed())
      error = std::make_error_code(std::errc::value_too_large);
    if (error) {
      memory_.Forget();
      return error;
    }
    // Kept in the listing's order, which a listing read from it then need
    // not make again.
    DryRunMemory& m = memory_;
    m.files->Sort();
    m.folds = keeper.Folds();
    m.facts.assign(m.files->Count(), DryRunMemory::kListedFile);
    for (const char* name : keeper.links)
      if (const std::size_t file = m.files->Find(name); file != ListedFiles::kNone)
        m.facts[file] = DryRunMemory::kListedLink;
    m.listed_all = true;
    return Replay(sink);
  }

  // The listing as the memory holds it, no system call made; a reader that
  // is no listing is given the directory's entries as they are now, inode
  // numbers included, which the memory does not keep.
  std::error_code Replay(EntrySink& sink) {
    if (!sink.Adopt(memory_.files))
      if (auto error = PosixDirectoryBase::List(sink)) return error;
    names_.Use(memory_);
    if (listings_.empty() || listings_.back() != memory_.files) listings_.push_back(memory_.files);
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
    const std::uint64_t from_hash = names_.Hash(from);
    const std::uint64_t to_hash = names_.Hash(target.key);
    names_.Prefetch(from_hash);
    names_.Prefetch(to_hash);
    const PretendedNames::Found source_at = names_.Find(from, from_hash);
    struct statx source;
    if (auto error = Source(from, source_at, source)) return error;
    const PretendedNames::Found target_at = names_.Find(target.key, to_hash);
    if (auto error = Taken(target_at, to_dir, target.leaf, bool(target.parent))) return error;
    if (auto error = MayMove(source, to_dir)) return error;
    Pretend(from, from_hash, source_at, target.key, to_hash, target_at, source);
    return {};
  }

  // The slots where the rename will find its two names.
  void RenameSoon(const char* from, const char* to) override {
    if (std::strchr(to, '/')) return;
    names_.Prefetch(names_.Hash(from));
    names_.Prefetch(names_.Hash(to));
  }

  // The file a name holds as the renames pretended so far left it: none
  // under a name renamed away, the moved file, asked under its real name,
  // under a name renamed to.
  std::error_code Identify(const char* name, FileIdentity& identity) override {
    Target target;
    if (auto error = Resolve(name, target, true)) return error;
    const PretendedNames::Found at = names_.Find(target.key, names_.Hash(target.key));
    if (at.state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (at.state >= PretendedNames::kFile) {
      Target origin;
      origin.leaf = names_.Origin(at.made);
      return IdentifyAt(origin, identity);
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
    const std::uint64_t hash = names_.Hash(name);
    const PretendedNames::Found at = names_.Find(name, hash);
    struct statx source;
    if (auto error = Source(name, at, source)) return error;
    if (auto error = MayMove(source, fd_.get())) return error;
    names_.Set(at, name, hash, PretendedNames::kFreed);
    return {};
  }

  // Only asked after Rename found `to` taken while no entry carries that
  // exact spelling: the real run goes through a fresh name in this directory.
  std::error_code ChangeCase(const char* from, const char* to) override {
    if (std::strchr(to, '/')) return Rename(from, to);
    const std::uint64_t from_hash = names_.Hash(from);
    const std::uint64_t to_hash = names_.Hash(to);
    const PretendedNames::Found source_at = names_.Find(from, from_hash);
    struct statx source;
    if (auto error = Source(from, source_at, source)) return error;
    const PretendedNames::Found target_at = names_.Find(to, to_hash);
    if (target_at.state >= PretendedNames::kFile)
      return std::make_error_code(std::errc::file_exists);
    if (auto error = MayMove(source, fd_.get())) return error;
    Pretend(from, from_hash, source_at, to, to_hash, target_at, source);
    return {};
  }

 private:
  // A subdirectory on the way that a pretended rename moved away is gone;
  // a file moved to its name is no directory (and a link is refused).
  std::error_code Pretended(std::string_view key, bool& known) const override {
    const PretendedNames::State state = names_.Find(key, names_.Hash(key)).state;
    known = state >= PretendedNames::kFreed;
    if (state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (state == PretendedNames::kLink) return EngineError::kThroughLink;
    return std::make_error_code(std::errc::not_a_directory);
  }

  // The file to rename, as it stands after the renames pretended so far.
  // A listed file is known from the listing where the kernel's checks below
  // ask nothing else of it (no flag to lock it can be set on this file
  // system, and the sticky bit leaves its owner aside), or once a statx
  // found it plain; anything else is asked of the kernel.
  std::error_code Source(const char* from, const PretendedNames::Found& at, struct statx& st) {
    if (at.state == PretendedNames::kFreed)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    // A name a pretended rename gave (the temporary name a file of a cycle
    // steps aside to): its file was moved in this directory a moment ago,
    // and may be again.
    if (at.state >= PretendedNames::kFile) {
      st = {};
      st.stx_mode = at.state == PretendedNames::kLink ? S_IFLNK : S_IFREG;
      st.stx_uid = me_;
      return {};
    }
    // What is known of a listed file is kept in the memory, which outlives
    // the run.
    DryRunMemory::Fact* fact =
        at.state == PretendedNames::kListed && at.listed < memory_.facts.size()
            ? &memory_.facts[at.listed]
            : nullptr;
    if (fact && asks_each_file_ && *fact < DryRunMemory::kPlainFile) {
      if (!asked_ahead_) AskAhead(at.listed);
      if (const DryRunMemory::Fact found = ahead_ ? ahead_->Take(at.listed) : *fact;
          found >= DryRunMemory::kPlainFile)
        *fact = found;
    }
    if (fact && (!asks_each_file_ || *fact >= DryRunMemory::kPlainFile)) {
      const bool link = *fact == DryRunMemory::kListedLink || *fact == DryRunMemory::kPlainLink;
      st = {};
      st.stx_mode = link ? S_IFLNK : S_IFREG;
      st.stx_uid = me_;
      return {};
    }
    if (::statx(fd_.get(), from, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME | STATX_NLINK | STATX_SIZE,
                &st) != 0)
      return LastError();
    if (fact && Plain(st, me_, OwnerMatters()))
      *fact = S_ISLNK(st.stx_mode) ? DryRunMemory::kPlainLink : DryRunMemory::kPlainFile;
    return {};
  }

  // The first file the kernel is asked about, at `place` in the listing,
  // sets threads asking about the files after it that nothing is known of
  // yet, when there are many.
  void AskAhead(std::uint32_t place) {
    asked_ahead_ = true;
    const auto unknown = std::count_if(memory_.facts.begin() + place + 1, memory_.facts.end(),
                                       [](auto fact) { return fact < DryRunMemory::kPlainFile; });
    if (std::size_t(unknown) >= FactsAhead::kFrom)
      ahead_ = std::make_unique<FactsAhead>(fd_.get(), memory_.files, memory_.facts, place + 1, me_,
                                            OwnerMatters());
  }

  // Whether the sticky bit makes the file's owner decide who may rename it.
  bool OwnerMatters() const { return sticky_ && me_ != 0 && owner_ != me_; }

  // EEXIST when the new name is taken; the look-up's own error when it fails.
  // The listing answers for the run directory itself, unless the file system
  // folds case (then "A" is taken by a listed "a").
  std::error_code Taken(const PretendedNames::Found& at, int to_dir, const char* leaf,
                        bool below) const {
    if (at.state == PretendedNames::kFreed) return {};
    if (at.state != PretendedNames::kUnknown) return std::make_error_code(std::errc::file_exists);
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

  // `to_at` is where `to` was found before `from` was freed: its place
  // stays, unless freeing `from` made a name, which `to` may be in another
  // spelling.
  void Pretend(std::string_view from, std::uint64_t from_hash, const PretendedNames::Found& from_at,
               std::string_view to, std::uint64_t to_hash, PretendedNames::Found to_at,
               const struct statx& source) {
    const char* origin = from_at.made != NameTable::kNone     ? names_.Origin(from_at.made)
                         : from_at.listed != NameTable::kNone ? memory_.Name(from_at.listed)
                                                              : names_.Keep(from);
    names_.Set(from_at, from, from_hash, PretendedNames::kFreed);
    if (from_at.state == PretendedNames::kUnknown) to_at = names_.Find(to, to_hash);
    names_.Set(to_at, to, to_hash,
               S_ISLNK(source.stx_mode) ? PretendedNames::kLink : PretendedNames::kFile, origin);
  }

  std::uint64_t mount_;
  bool read_only_ = false;
  std::error_code may_change_;
  bool append_only_ = false;
  bool sticky_ = false;
  uid_t owner_ = 0;
  uid_t me_ = ::geteuid();
  std::size_t name_max_ = 0;  // 0: not known
  // A file to rename is asked of the kernel (one statx) only where the
  // answer may need it: lock flags, or its owner.
  bool asks_each_file_ = true;
  bool listed_ = false;
  DryRunMemory own_memory_;  // what is learnt, when no memory is given
  DryRunMemory& memory_;
  PretendedNames names_;
  // Every listing the names were found in, kept while the names made may
  // name their origins in it.
  std::vector<std::shared_ptr<const ListedFiles>> listings_;
  bool asked_ahead_ = false;
  std::unique_ptr<FactsAhead> ahead_;  // last: its threads stop first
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
