// SPDX-License-Identifier: MIT
// The system calls behind the presets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <utility>

#include "engine/fs/internal/own_folder.h"
#include "engine/fs/internal/unique_fd.h"
#include "engine/fs/preset_store.h"

namespace zav {
namespace {

// Keeps each preset as one file in a folder that is opened when first needed and then reached
// through its descriptor. A save fills a hidden temporary file and renames it over the old preset,
// while a read bounds the size before handing the text on. LoadPreset and SavePreset join the
// store to the text format, parsing what Read returns and passing Write what WritePreset makes.
// Read, Write and Remove refuse a bad name before they touch the folder.
constexpr std::string_view kSuffix = ".preset";
// A preset this program writes is a few kilobytes at most.
constexpr std::size_t kLargest = 1 << 20;

std::string FileName(const std::string& name) {
  return name + std::string(kSuffix);
}

// A name for a save's temporary file no other save picks: hidden, so that
// no listing shows it.
std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> count{0};
  // Process ids come round again, so a file left by a dead process could share one; the seed,
  // drawn once per process, tells them apart, and the count separates saves within this process,
  // whatever thread they run on.
  static const unsigned seed = std::random_device{}();
  return "." + FileName(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(seed) +
         "-" + std::to_string(count++);
}

class PosixPresetStore final : public PresetStore {
 public:
  explicit PosixPresetStore(std::string folder) : folder_(std::move(folder)) {}

  const std::string& Folder() const override { return folder_; }

  std::error_code List(std::vector<std::string>& names) override {
    names.clear();
    if (auto error = OpenFolder(false))
      return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
    // A description of its own: the folder's descriptor keeps its offset.
    UniqueFd fd = OpenDirectoryAt(dir_.get(), ".");
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return LastError();
    // The stream owns the descriptor from here and closedir closes it; keeping it in `fd` as well
    // would close it twice.
    fd.Release();
    for (;;) {
      // readdir returns null both at the end and on failure, and only an errno cleared beforehand
      // tells which.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) break;
      std::string_view name = entry->d_name;
      // Temporary files fail this test: ".a.preset.12-7-0" ends in its count, not in the suffix.
      if (!name.ends_with(kSuffix)) continue;
      name.remove_suffix(kSuffix.size());
      if (IsPresetName(name)) names.emplace_back(name);
    }
    // Taken before closedir, which may change errno. The names read before a failure stay in the
    // list.
    const std::error_code error = errno != 0 ? LastError() : std::error_code();
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return error;
  }

  std::error_code Read(const std::string& name, std::string& text) override {
    text.clear();
    if (!IsPresetName(name)) return PresetError::kBadName;
    if (auto error = OpenFolder(false)) return error;
    UniqueFd fd;
    if (auto error = OpenOwnFile(dir_.get(), FileName(name), O_RDONLY, true, fd)) return error;
    // One byte past the limit is enough to tell: 1048576 bytes pass, while a larger file stops at
    // 1048577 and is refused without reading the rest.
    if (auto error = ReadUpTo(fd.get(), kLargest + 1, text)) return error;
    if (text.size() > kLargest) {
      text.clear();
      return PresetError::kTooLarge;
    }
    return {};
  }

  std::error_code Write(const std::string& name, std::string_view text) override {
    if (!IsPresetName(name)) return PresetError::kBadName;
    if (auto error = OpenFolder(true)) return error;
    const std::string temporary = TemporaryName(name);
    UniqueFd fd(RetryOnEintr([&] {
      return ::openat(dir_.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!fd) return LastError();
    std::error_code error = WriteAll(fd.get(), text);
    // The bytes reach the disk before the name does, so that a crash leaves
    // the old preset or the new one.
    if (!error && ::fsync(fd.get()) != 0) error = LastError();
    if (!error &&
        ::renameat(dir_.get(), temporary.c_str(), dir_.get(), FileName(name).c_str()) != 0)
      error = LastError();
    if (error) {
      ::unlinkat(dir_.get(), temporary.c_str(), 0);
      return error;
    }
    // Makes the rename itself last. A failure here is reported although the new preset already
    // stands under its name, so an error from Write does not prove that the old text is still
    // there.
    if (::fsync(dir_.get()) != 0) return LastError();
    return {};
  }

  std::error_code Remove(const std::string& name) override {
    if (!IsPresetName(name)) return PresetError::kBadName;
    if (auto error = OpenFolder(false)) return error;
    if (::unlinkat(dir_.get(), FileName(name).c_str(), 0) != 0) return LastError();
    return {};
  }

 private:
  // Until it succeeds, every call tries again.
  std::error_code OpenFolder(bool create) {
    if (dir_) return {};
    return OpenOwnFolder(folder_, create, dir_);
  }

  std::string folder_;
  UniqueFd dir_;
};

}  // namespace

std::string DefaultPresetFolder() {
  return UserFolder("XDG_CONFIG_HOME", ".config");
}

std::unique_ptr<PresetStore> MakePosixPresetStore(std::string folder) {
  return std::make_unique<PosixPresetStore>(std::move(folder));
}

PresetFault LoadPreset(PresetStore& store, const std::string& name, RenameOptions& options) {
  std::string text;
  if (const std::error_code error = store.Read(name, text)) return {error, 0};
  return ParsePreset(text, options);
}

std::error_code SavePreset(PresetStore& store, const std::string& name,
                           const RenameOptions& options) {
  return store.Write(name, WritePreset(options));
}

}  // namespace zav
