// SPDX-License-Identifier: MIT
// The system calls behind the run journals.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "engine/fs/internal/own_folder.h"
#include "engine/fs/internal/unique_fd.h"
#include "engine/fs/journal_store.h"

namespace zav {
namespace {

class PosixJournalStore final : public JournalStore {
 public:
  explicit PosixJournalStore(std::string folder) : folder_(std::move(folder)) {}

  const std::string& Folder() const override { return folder_; }

  std::error_code List(std::vector<std::string>& names) override {
    names.clear();
    if (auto error = OpenFolder(false))
      return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
    // A description of its own: the folder's descriptor keeps its offset.
    UniqueFd fd = OpenDirectoryAt(dir_.get(), ".");
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return LastError();
    fd.Release();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) break;
      const std::string_view name = entry->d_name;
      if (name.size() > 8 && name.substr(name.size() - 8) == ".journal") names.emplace_back(name);
    }
    const std::error_code error = errno != 0 ? LastError() : std::error_code();
    ::closedir(dir);
    return error;
  }

  std::error_code Read(const std::string& name, std::string& bytes) override {
    return ReadStart(name, SIZE_MAX - 1, bytes);
  }

  std::error_code ReadStart(const std::string& name, std::size_t limit,
                            std::string& bytes) override {
    bytes.clear();
    UniqueFd fd;
    if (auto error = OpenJournal(name, O_RDONLY, fd)) return error;
    return ReadUpTo(fd.get(), limit, bytes);
  }

  std::error_code ReadAt(const std::string& name, std::size_t offset, std::size_t limit,
                         std::string& bytes) override {
    bytes.clear();
    UniqueFd fd;
    if (auto error = OpenJournal(name, O_RDONLY, fd)) return error;
    return ReadUpToAt(fd.get(), offset, limit, bytes);
  }

  std::error_code Create(const std::string& name, std::string_view bytes) override {
    if (!IsPlainName(name)) return std::make_error_code(std::errc::invalid_argument);
    if (auto error = OpenFolder(true)) return error;
    // Written whole and made durable where no reader looks, then given its
    // name: a crash never leaves a journal cut short under it.
    UniqueFd fd;
    std::string partial;
    std::error_code error = OpenUnnamed(fd, partial);
    // Held shared while the run goes on: rotation and undo ask for it exclusively.
    if (!error && RetryOnEintr([&] { return ::flock(fd.get(), LOCK_SH); }) != 0)
      error = LastError();
    if (!error) error = WriteAll(fd.get(), bytes);
    if (!error && ::fdatasync(fd.get()) != 0) error = LastError();
    if (!error) error = Name(fd.get(), partial, name);
    // The new entry of the folder must last as well as the file's bytes.
    if (!error && ::fsync(dir_.get()) != 0) error = LastError();
    if (!partial.empty()) ::unlinkat(dir_.get(), partial.c_str(), 0);
    if (error) return error;
    held_[name] = std::move(fd);
    return {};
  }

  std::error_code Append(const std::string& name, std::string_view bytes) override {
    // The journal this store created is written through the descriptor it
    // made, whatever has become of the name since.
    if (const auto it = held_.find(name); it != held_.end())
      return WriteAll(it->second.get(), bytes);
    UniqueFd fd;
    if (auto error = OpenJournal(name, O_WRONLY | O_APPEND, fd)) return error;
    return WriteAll(fd.get(), bytes);
  }

  std::error_code AppendDurably(const std::string& name, std::string_view bytes) override {
    const auto it = held_.find(name);
    // Only a journal whose run goes on grows its plan.
    if (it == held_.end()) return std::make_error_code(std::errc::bad_file_descriptor);
    const int fd = it->second.get();
    struct stat st;
    if (::fstat(fd, &st) != 0) return LastError();
    std::error_code error = WriteAll(fd, bytes);
    if (!error && ::fdatasync(fd) != 0) error = LastError();
    // A slice cut short would be read as the end of the plan; one made whole
    // by a later write as damage. The write's error is the one to report,
    // whether or not the cut succeeds.
    if (error) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
    }
    return error;
  }

  std::error_code Remove(const std::string& name) override {
    if (!IsPlainName(name)) return std::make_error_code(std::errc::invalid_argument);
    if (auto error = OpenFolder(false)) return error;
    UniqueFd fd(RetryOnEintr([&] {
      return ::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }));
    // A link is removed, never followed; anything else only when no run holds it.
    if (!fd && errno != ELOOP) return LastError();
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy)
                                  : LastError();
    if (::unlinkat(dir_.get(), name.c_str(), 0) != 0) return LastError();
    return {};
  }

  std::error_code Claim(const std::string& name) override {
    if (held_.count(name)) return std::make_error_code(std::errc::device_or_resource_busy);
    UniqueFd fd;
    if (auto error = OpenJournal(name, O_RDWR | O_APPEND, fd)) return error;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? Holder(name) : LastError();
    held_[name] = std::move(fd);
    return {};
  }

  std::error_code InUse(const std::string& name) override {
    if (held_.count(name)) return std::make_error_code(std::errc::device_or_resource_busy);
    UniqueFd fd;
    if (auto error = OpenJournal(name, O_RDONLY, fd)) return error;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? Holder(name) : LastError();
    return {};
  }

  std::error_code Truncate(const std::string& name, std::size_t size) override {
    const auto it = held_.find(name);
    if (it == held_.end()) return std::make_error_code(std::errc::bad_file_descriptor);
    if (::ftruncate(it->second.get(), off_t(size)) != 0) return LastError();
    return {};
  }

  void Release(const std::string& name) override { held_.erase(name); }

  std::error_code NextSequence(std::uint64_t at_least, std::uint64_t& number) override {
    if (auto error = OpenFolder(true)) return error;
    UniqueFd fd(RetryOnEintr([&] {
      return ::openat(dir_.get(), "sequence",
                      O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    }));
    if (!fd) return errno == ELOOP ? OwnFolderError::kNotAFile : LastError();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return LastError();
    if (!S_ISREG(st.st_mode)) return OwnFolderError::kNotAFile;
    // Two runs starting at once take two numbers.
    if (RetryOnEintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) return LastError();
    std::string text;
    if (auto error = ReadUpTo(fd.get(), 32, text)) return error;
    std::uint64_t last = 0;
    std::from_chars(text.data(), text.data() + text.size(), last);
    number = std::max(last + 1, at_least);
    const std::string written = std::to_string(number) + "\n";
    if (RetryOnEintr([&] { return ::pwrite(fd.get(), written.data(), written.size(), 0); }) !=
            ssize_t(written.size()) ||
        ::ftruncate(fd.get(), off_t(written.size())) != 0)
      return LastError();
    return {};
  }

  std::error_code Identify(FileIdentity& identity) override {
    if (auto error = OpenFolder(false)) return error;
    struct stat st;
    if (::fstat(dir_.get(), &st) != 0) return LastError();
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return {};
  }

 private:
  // Opens the folder once and checks it is this user's alone; `create`
  // makes it when missing. Until it succeeds, every call tries again.
  std::error_code OpenFolder(bool create) {
    if (dir_) return {};
    return OpenOwnFolder(folder_, create, dir_);
  }

  // Opens the journal `name` of the folder with `flags`, never through a
  // link, and only when it is a regular file (a FIFO would hang the read).
  std::error_code OpenJournal(const std::string& name, int flags, UniqueFd& fd) {
    if (!IsPlainName(name)) return std::make_error_code(std::errc::invalid_argument);
    if (auto error = OpenFolder(false)) return error;
    return OpenOwnFile(dir_.get(), name, flags, false, fd);
  }

  // Who holds the journal `name` that an exclusive lock was refused on: a
  // run holds it shared, an undo (or a rotation removing it) alone.
  std::error_code Holder(const std::string& name) {
    UniqueFd probe;
    if (auto error = OpenJournal(name, O_RDONLY, probe)) return error;
    if (::flock(probe.get(), LOCK_SH | LOCK_NB) == 0)
      return std::make_error_code(std::errc::device_or_resource_busy);
    return std::make_error_code(std::errc::operation_in_progress);
  }

  // A file of the folder that no reader can take for a journal: without a
  // name at all where the file system allows (O_TMPFILE), else under a
  // hidden name of our own, `partial`, removed once the journal has its own.
  std::error_code OpenUnnamed(UniqueFd& fd, std::string& partial) {
    partial.clear();
    fd = UniqueFd(RetryOnEintr([&] {
      return ::openat(dir_.get(), ".", O_TMPFILE | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    }));
    if (fd) return {};
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
    RemoveStalePartials();
    for (int attempt = 0; attempt < 10; ++attempt) {
      partial = PartialName();
      fd = UniqueFd(RetryOnEintr([&] {
        return ::openat(dir_.get(), partial.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      }));
      if (fd) return {};
      if (errno != EEXIST) break;
    }
    const std::error_code error = LastError();
    partial.clear();
    return error;
  }

  // Gives the file `fd` (written under `partial`, or under no name) the name
  // `name`, never replacing a journal that has it.
  std::error_code Name(int fd, const std::string& partial, const std::string& name) {
    const char* target = name.c_str();
    if (!partial.empty()) {
      if (::linkat(dir_.get(), partial.c_str(), dir_.get(), target, 0) == 0) return {};
      if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return LastError();
      // A file system without hard links: the hidden name is given away instead.
      if (::renameat2(dir_.get(), partial.c_str(), dir_.get(), target, RENAME_NOREPLACE) != 0)
        return LastError();
      return {};
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir_.get(), target, AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != ENOENT) return LastError();
    // No /proc: only a process that may read any file can link a descriptor.
    if (::linkat(fd, "", dir_.get(), target, AT_EMPTY_PATH) == 0) return {};
    return LastError();
  }

  static std::string PartialName() {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random))
      random = std::uint64_t(::getpid()) << 32 ^ std::uint64_t(::time(nullptr));
    char text[40];
    std::snprintf(text, sizeof text, ".run-%016" PRIx64 ".partial", random);
    return text;
  }

  static bool IsPartialName(std::string_view name) {
    return name.size() == 5 + 16 + 8 && name.substr(0, 5) == ".run-" &&
           name.substr(21) == ".partial";
  }

  // What journals that were being written when their process died left
  // under hidden names: none is held, so none is anybody's any more.
  void RemoveStalePartials() {
    UniqueFd fd = OpenDirectoryAt(dir_.get(), ".");
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return;
    fd.Release();
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
      if (IsPartialName(entry->d_name)) stale.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : stale) {
      UniqueFd file(RetryOnEintr([&] {
        return ::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      }));
      if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(dir_.get(), name.c_str(), 0);
    }
  }

  std::string folder_;
  UniqueFd dir_;
  // Journals created here whose run goes on (held shared), and those claimed
  // for an undo (held alone).
  std::map<std::string, UniqueFd> held_;
};

}  // namespace

std::string DefaultJournalFolder() {
  return UserFolder("XDG_STATE_HOME", ".local/state");
}

std::unique_ptr<JournalStore> MakePosixJournalStore(std::string folder) {
  return std::make_unique<PosixJournalStore>(std::move(folder));
}

}  // namespace zav
