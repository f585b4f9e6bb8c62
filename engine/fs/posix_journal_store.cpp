// SPDX-License-Identifier: MIT
// The system calls behind the run journals.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "engine/fs/internal/unique_fd.h"
#include "engine/fs/journal_store.h"

namespace zav {
namespace {

std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return LastError();
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

// Makes `path` and the folders above it that are missing.
std::error_code MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
    if (slash == std::string::npos) return {};
  }
}

class PosixJournalStore final : public JournalStore {
 public:
  explicit PosixJournalStore(std::string folder) : folder_(std::move(folder)) {}

  const std::string& Folder() const override { return folder_; }

  std::error_code List(std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir) return errno == ENOENT ? std::error_code() : LastError();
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
    bytes.clear();
    UniqueFd fd(RetryOnEintr([&] { return ::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd) return LastError();
    // Straight into the string, sized once: a plan of 100,000 files is 5 MB.
    struct stat st;
    std::size_t size = 0;
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) size = std::size_t(st.st_size);
    bytes.resize(size + 1);
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
      const ssize_t n = RetryOnEintr(
          [&] { return ::read(fd.get(), bytes.data() + filled, bytes.size() - filled); });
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

  std::error_code Create(const std::string& name, std::string_view bytes) override {
    if (folder_.empty() || folder_.front() != '/')
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (auto error = MakeFolders(folder_)) return error;
    UniqueFd fd(RetryOnEintr(
        [&] { return ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
    if (!fd) return LastError();
    std::error_code error = WriteAll(fd.get(), bytes);
    if (!error && ::fdatasync(fd.get()) != 0) error = LastError();
    if (!error) {
      // The new entry of the folder must last as well as the file's bytes.
      UniqueFd folder = OpenDirectoryAt(AT_FDCWD, folder_.c_str());
      if (!folder || ::fsync(folder.get()) != 0) error = LastError();
    }
    // A journal that is not whole on disk must not be taken for one.
    if (error) ::unlink(Path(name).c_str());
    return error;
  }

  std::error_code Append(const std::string& name, std::string_view bytes) override {
    UniqueFd fd(
        RetryOnEintr([&] { return ::open(Path(name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }));
    if (!fd) return LastError();
    return WriteAll(fd.get(), bytes);
  }

  std::error_code Remove(const std::string& name) override {
    if (::unlink(Path(name).c_str()) != 0) return LastError();
    return {};
  }

 private:
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

}  // namespace

std::string DefaultJournalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/zavfiles";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) base = user->pw_dir;
  }
  if (base.empty() || base.front() != '/') return {};
  return base + "/.local/state/zavfiles";
}

std::unique_ptr<JournalStore> MakePosixJournalStore(std::string folder) {
  return std::make_unique<PosixJournalStore>(std::move(folder));
}

}  // namespace zav
