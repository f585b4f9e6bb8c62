// The seam between the engine and the platform: every system call the engine
// makes goes through these interfaces, so tests can put a fake behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace zav {

// What a directory entry is, symbolic links followed: a link to a directory
// is kDirectory, a link to a file or a dangling link is kFile; sockets, FIFOs
// and device nodes are kOther.
enum class EntryKind : std::uint8_t { kFile, kDirectory, kOther };

// Which file an entry is: the same pair means the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Receives the entries of a directory one by one ("." and ".." left out),
// each with the inode number the directory gives it.
class EntrySink {
 public:
  virtual void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) = 0;

 protected:
  ~EntrySink() = default;
};

// An open directory. Listing and renames address it through its descriptor,
// so a run stays on the directory it opened whatever happens to its path.
class Directory {
 public:
  virtual ~Directory() = default;

  // The full path, symbolic links resolved, as the platform reports it.
  virtual const std::string& Path() const = 0;

  // Reports every entry to `sink`.
  virtual std::error_code List(EntrySink& sink) = 0;

  // Renames `from` to `to`, both relative to this directory. Never replaces an
  // existing entry: a taken `to` fails with EEXIST. `to` may name a path
  // below this directory through real subdirectories, never through a link.
  virtual std::error_code Rename(const char* from, const char* to) = 0;

  // Which file `name` is, a final symbolic link not followed; "." is the
  // directory itself. `name` may lead below this directory as Rename's `to`
  // does. ENOENT when there is no such entry.
  virtual std::error_code Identify(const char* /*name*/, FileIdentity& /*identity*/) {
    return std::make_error_code(std::errc::operation_not_supported);
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` exists and is a directory (links followed). An empty
  // path is not a directory.
  virtual bool IsDirectory(const std::string& path) = 0;

  // Opens `path` as a directory for listing and renaming.
  virtual std::error_code OpenDirectory(const std::string& path,
                                        std::unique_ptr<Directory>& directory) = 0;
};

// The real file system, through POSIX calls.
FileSystem& PosixFileSystem();

// Errors the engine raises itself, beside the errno values of the platform.
enum class EngineError {
  kEmptyName = 1,        // the options left the new name empty
  kInvalidName,          // the new name holds a NUL byte
  kOutsideDirectory,     // absolute, or with a ".." component
  kThroughLink,          // a "/" in the new name crosses a symbolic link
  kCannotReplaceSafely,  // no rename-without-replace on this file system
};
const std::error_category& EngineCategory() noexcept;
std::error_code make_error_code(EngineError e) noexcept;

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::EngineError> : std::true_type {};
