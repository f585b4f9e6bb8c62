// SPDX-License-Identifier: MIT
// The real file system. The engine's system calls are all made in this
// folder; those of the rename paths and the reads of tags go through the
// SystemCalls table.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "engine/fs/internal/posix_directory.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/fs/rename_rules.h"

namespace zav {
namespace {

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, so no such signal
// ends the process between two steps of one rename; one that arrives
// meanwhile is delivered when the steps are done.
class SignalHold {
 public:
  SignalHold() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  ~SignalHold() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PosixDirectory final : public PosixDirectoryBase {
 public:
  PosixDirectory(UniqueFd fd, std::string path, SystemCalls& sys)
      : PosixDirectoryBase(std::move(fd), std::move(path)), sys_(sys) {}

  // `from` may lead below this directory as `to` does (a file taken back).
  std::error_code Rename(const char* from, const char* to) override {
    left_under_.clear();
    Target source, target;
    if (auto error = Resolve(from, source, false)) return error;
    if (auto error = Resolve(to, target, false)) return error;
    return Move(source.Dir(fd_.get()), source.leaf, false, target.Dir(fd_.get()), target.leaf);
  }

  std::error_code ChangeCase(const char* from, const char* to) override {
    left_under_.clear();
    if (std::strchr(from, '/') || std::strchr(to, '/')) return Rename(from, to);
    SignalHold hold;
    const int dir = fd_.get();
    std::string fresh;
    if (auto error = MoveToFresh(dir, from, fresh)) return error;
    const std::error_code error = Move(dir, fresh.c_str(), true, dir, to);
    if (error && Move(dir, fresh.c_str(), true, dir, from)) left_under_ = fresh;
    return error;
  }

  const std::string& LeftUnder() const override { return left_under_; }

  void WhenRenumbering(std::function<void()> found) override { renumbering_ = std::move(found); }

  // Both names looked at just before the removal: the name is ours (nobody
  // else can guess it), and a second link of a file that keeps another name.
  std::error_code RemoveSecondLink(const char* name, const char* kept) override {
    left_under_.clear();
    if (std::strchr(name, '/') || !HasUnfinishedShape(name))
      return std::make_error_code(std::errc::invalid_argument);
    Target target;
    if (auto error = Resolve(kept, target, false)) return error;
    const int dir = fd_.get();
    struct stat second, first;
    if (RetryOnEintr([&] { return sys_.FstatAt(dir, name, &second); }) != 0) return LastError();
    if (RetryOnEintr([&] { return sys_.FstatAt(target.Dir(dir), target.leaf, &first); }) != 0)
      return LastError();
    if (!SameInode(second, first) || second.st_nlink < 2 || S_ISDIR(second.st_mode))
      return {ESTALE, std::generic_category()};
    if (RetryOnEintr([&] { return sys_.UnlinkAt(dir, name); }) != 0) return LastError();
    return {};
  }

  // Identify makes one statx and keeps nothing: safe beside a rename, when
  // the calls are the kernel's own and not a test's that counts them.
  bool IdentifiesAlongside() const override { return &sys_ == &RealSystemCalls(); }

 protected:
  int StatxAt(int dir, const char* leaf, unsigned mask, struct statx* st) override {
    return sys_.StatxAt(dir, leaf, mask, st);
  }
  SystemCalls& Calls() const override { return sys_; }

 private:
  // How this directory's file system lets a name be given without replacing
  // another, found out at the first rename of the run.
  enum class Method : std::uint8_t {
    kUnknown,
    kNoReplace,    // renameat2 with RENAME_NOREPLACE
    kLinks,        // to a fresh name, a hard link to the new one, the fresh name removed
    kPlaceholder,  // neither: our own empty file reserves the new name and is renamed over
  };

  // Gives `from` in `from_dir` the name `leaf` in `to_dir`. `own` says `from`
  // is a fresh name of ours, which nobody else can be using.
  std::error_code Move(int from_dir, const char* from, bool own, int to_dir, const char* leaf) {
    if (method_ == Method::kUnknown || method_ == Method::kNoReplace) {
      if (RetryOnEintr(
              [&] { return sys_.RenameAt(from_dir, from, to_dir, leaf, RENAME_NOREPLACE); }) == 0) {
        method_ = Method::kNoReplace;
        return {};
      }
      const int error = errno;
      if (error != EINVAL || method_ == Method::kNoReplace) return {error, std::generic_category()};
    }
    SignalHold hold;
    if (method_ == Method::kUnknown) {
      if (auto failure = ChooseWithoutNoReplace(from_dir, from)) return failure;
    }
    // Which file it was, to be compared with the file under the new name,
    // while somebody wants to know and until a file system is found to
    // renumber files.
    struct stat before;
    const bool watched =
        Watching() && RetryOnEintr([&] { return sys_.FstatAt(from_dir, from, &before); }) == 0;
    const std::error_code error = method_ == Method::kLinks
                                      ? MoveByLinks(from_dir, from, own, to_dir, leaf)
                                      : MoveOverPlaceholder(from_dir, from, to_dir, leaf);
    struct stat after;
    if (!error && watched &&
        RetryOnEintr([&] { return sys_.FstatAt(to_dir, leaf, &after); }) == 0 &&
        !SameInode(before, after))
      Renumbering();
    return error;
  }

  bool Watching() const { return renumbering_ && !renumbered_; }

  void Renumbering() {
    renumbered_ = true;
    renumbering_();
  }

  // The file system refused RENAME_NOREPLACE: try a hard link of `from` under
  // a fresh name, removed at once. A link numbered apart from the file tells
  // that every rename by links will renumber its file.
  std::error_code ChooseWithoutNoReplace(int from_dir, const char* from) {
    const std::string probe = FreshName(from);
    const int dir = fd_.get();
    if (RetryOnEintr([&] { return sys_.LinkAt(from_dir, from, dir, probe.c_str()); }) == 0) {
      struct stat file, link;
      const bool apart =
          Watching() && RetryOnEintr([&] { return sys_.FstatAt(from_dir, from, &file); }) == 0 &&
          RetryOnEintr([&] { return sys_.FstatAt(dir, probe.c_str(), &link); }) == 0 &&
          !SameInode(file, link);
      RetryOnEintr([&] { return sys_.UnlinkAt(dir, probe.c_str()); });
      method_ = Method::kLinks;
      if (apart) Renumbering();
      return {};
    }
    const int error = errno;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS)
      return {error, std::generic_category()};
    method_ = Method::kPlaceholder;
    return {};
  }

  // The file moves to a fresh name by a plain rename (nothing can stand
  // there), a link gives it the new name (a link never replaces), then the
  // fresh name goes. On failure it is linked back under its old name.
  std::error_code MoveByLinks(int from_dir, const char* from, bool own, int to_dir,
                              const char* leaf) {
    const int dir = fd_.get();
    std::string moved;
    if (!own) {
      if (auto error = MoveToFresh(from_dir, from, moved)) return error;
    }
    const char* fresh = own ? from : moved.c_str();
    if (RetryOnEintr([&] { return sys_.LinkAt(dir, fresh, to_dir, leaf); }) == 0) {
      // Should this fail, the file keeps the visible fresh name as a second link.
      RetryOnEintr([&] { return sys_.UnlinkAt(dir, fresh); });
      return {};
    }
    const std::error_code error = LastError();
    if (own) return error;
    // Back under the old name; when that fails the file stays under the fresh
    // name, and is reported there.
    if (RetryOnEintr([&] { return sys_.LinkAt(dir, fresh, from_dir, from); }) == 0)
      RetryOnEintr([&] { return sys_.UnlinkAt(dir, fresh); });
    else
      left_under_ = moved;
    return error;
  }

  // Without links and without a no-replace rename: an exclusive create
  // reserves the new name, and the file is renamed over that placeholder
  // only while it is still the one created here, empty. Its descriptor is
  // closed first: a FUSE file system hides a file renamed over while open
  // under a ".fuse_hidden" name instead of removing it. Nothing on such a
  // file system ties the check to the rename: a process that replaces the
  // placeholder in the moment between the two loses its file.
  std::error_code MoveOverPlaceholder(int from_dir, const char* from, int to_dir,
                                      const char* leaf) {
    UniqueFd placeholder(RetryOnEintr([&] { return sys_.CreateExclusive(to_dir, leaf); }));
    if (!placeholder) {
      const int error = errno;
      if (error == EOPNOTSUPP || error == ENOSYS) return EngineError::kCannotReplaceSafely;
      return {error, std::generic_category()};
    }
    struct stat mine;
    const bool known = RetryOnEintr([&] { return sys_.Fstat(placeholder.get(), &mine); }) == 0;
    const std::error_code unknown = known ? std::error_code() : LastError();
    placeholder.Reset();
    // Without its identity it cannot be told from another's file: left as it is.
    if (!known) return unknown;
    if (!StillOurPlaceholder(to_dir, leaf, mine))
      return std::make_error_code(std::errc::file_exists);
    if (RetryOnEintr([&] { return sys_.RenameAt(from_dir, from, to_dir, leaf, 0); }) == 0)
      return {};
    const std::error_code error = LastError();
    if (StillOurPlaceholder(to_dir, leaf, mine))
      RetryOnEintr([&] { return sys_.UnlinkAt(to_dir, leaf); });
    return error;
  }

  // Whether `name` is still the placeholder `mine` and nobody wrote into it:
  // another process that opened the name without O_EXCL shares the file.
  bool StillOurPlaceholder(int dir, const char* name, const struct stat& mine) {
    struct stat now;
    return RetryOnEintr([&] { return sys_.FstatAt(dir, name, &now); }) == 0 &&
           SameInode(now, mine) && S_ISREG(now.st_mode) && now.st_size == 0;
  }

  // Moves `from` in `from_dir` to a fresh name of ours in the run directory.
  std::error_code MoveToFresh(int from_dir, const char* from, std::string& fresh) {
    fresh = FreshName(from);
    const unsigned flags = method_ == Method::kNoReplace ? RENAME_NOREPLACE : 0;
    if (RetryOnEintr(
            [&] { return sys_.RenameAt(from_dir, from, fd_.get(), fresh.c_str(), flags); }) == 0)
      return {};
    const std::error_code error = LastError();
    // A call cut short may have done its work before it said so.
    struct stat st;
    if (sys_.FstatAt(fd_.get(), fresh.c_str(), &st) == 0) return {};
    return error;
  }

  // A visible name nobody can guess that says what the file is: the old name
  // after a random prefix, its start cut when the whole would be too long.
  std::string FreshName(std::string_view from) override {
    return UnfinishedName(sys_.Random(), from);
  }

  SystemCalls& sys_;
  Method method_ = Method::kUnknown;
  bool renumbered_ = false;
  std::function<void()> renumbering_;
  std::string left_under_;
};

class PosixFileSystemImpl final : public FileSystem {
 public:
  explicit PosixFileSystemImpl(SystemCalls& sys) : sys_(sys) {}

  bool IsDirectory(const std::string& path) override {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    UniqueFd fd;
    std::string full;
    if (auto error = OpenPosixDirectory(path, fd, full)) return error;
    directory = std::make_unique<PosixDirectory>(std::move(fd), std::move(full), sys_);
    return {};
  }

 private:
  SystemCalls& sys_;
};

}  // namespace

FileSystem& PosixFileSystem() {
  static PosixFileSystemImpl instance(RealSystemCalls());
  return instance;
}

std::unique_ptr<FileSystem> MakePosixFileSystem(SystemCalls& calls) {
  return std::make_unique<PosixFileSystemImpl>(calls);
}

// localtime_r reads the zone's rules once (tzset) and may be called from
// several threads at once.
std::optional<DateTime> LocalDateTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  struct tm local;
  if (time != seconds || !::localtime_r(&time, &local)) return std::nullopt;
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 60)};
}

}  // namespace zav
