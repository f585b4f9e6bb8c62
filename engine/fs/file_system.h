// SPDX-License-Identifier: MIT
// The seam between the engine and the platform: every system call the engine
// makes goes through these interfaces, so tests can put a fake behind them.
//
// The rule every rename path keeps, on every file system:
// - it never removes, and never renames over, a name another process could be
//   using; the only names it deletes or replaces are fresh, unguessable names
//   it has just created itself in the run's directory (and, on a file system
//   with neither a no-replace rename nor hard links, its own empty placeholder
//   at the new name, closed and checked to be still its own and empty just
//   before: no call there ties the check to the rename). An undo removes
//   such a name a killed run left only as a second link of the very file it
//   finds under another name (RemoveSecondLink);
// - every step leaves the file under its old name or under its new name;
// - a file that cannot be put back under either is left under a visible name
//   that says what it is ("zavfiles-unfinished-<random>-<old name>"), and the
//   directory reports that exact name (Directory::LeftUnder);
// - SIGINT, SIGTERM and SIGHUP wait until the steps of one rename are done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/names/tag_pattern.h"

namespace zav {

// What a directory entry is, symbolic links followed: a link to a directory
// is kDirectory, a link to a file or a dangling link is kFile; sockets, FIFOs
// and device nodes are kOther.
enum class EntryKind : std::uint8_t { kFile, kDirectory, kOther };

// When a file was created, where the file system keeps it: a file deleted
// and another created may get its inode number again, and then only the
// birth time tells them apart.
struct BirthTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool known = false;
  bool operator==(const BirthTime&) const = default;
};

// Which file an entry is: the same device and inode number, and the same
// birth time where both sides know one. Without a birth time a file deleted
// and another given its inode number cannot be told apart.
struct FileIdentity {
  constexpr FileIdentity() = default;
  constexpr FileIdentity(std::uint64_t device_number, std::uint64_t inode_number,
                         BirthTime born = {})
      : device(device_number), inode(inode_number), birth(born) {}

  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  BirthTime birth;
  // What the name holds, as a run lists it: a regular file, a link to one
  // or a dangling link is kFile, a link to a directory kDirectory. Not part
  // of which file it is.
  EntryKind kind = EntryKind::kFile;
  // How many names the file has, 0 when not told, and its size where told.
  // Not part of which file it is.
  std::uint32_t links = 0;
  std::uint64_t size = 0;
  constexpr bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode &&
           (!birth.known || !other.birth.known || birth == other.birth);
  }
};

// What a listing does not tell of an entry, a final symbolic link not
// followed (a link's own size and times, as ls shows them).
struct FileStat {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // when its contents last changed: seconds since 1970, UTC
  std::uint32_t modified_nanoseconds = 0;
  BirthTime birth;  // not known where the file system keeps none
};

// The calendar date and the clock time of `seconds` since 1970 (UTC) in the
// local time zone (TZ, else the system's); none past what the calendar of the
// C library holds.
std::optional<DateTime> LocalDateTime(std::int64_t seconds);

// Receives the entries of a directory one by one ("." and ".." left out),
// each with the inode number the directory gives it.
class ListedFiles;

class EntrySink {
 public:
  virtual void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) = 0;
  // Offered first when the directory keeps its files already as a listing
  // holds them: a sink that takes them returns true and is given no entry.
  virtual bool Adopt(const std::shared_ptr<const ListedFiles>& files) {
    (void)files;
    return false;
  }

 protected:
  ~EntrySink() = default;
};

class SystemCalls;

// A regular file of a directory, open read-only for reading its tags; the
// descriptor is closed with the holder. Its reads are the system calls of the
// directory that opened it (see internal/system_calls.h): the descriptor is
// never handed out, so no library reads the file on its own.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  // Takes `fd`; reads it through `calls`, the kernel's own when null.
  ReadOnlyFile(int fd, std::uint64_t size, SystemCalls* calls = nullptr)
      : fd_(fd), size_(size), calls_(calls) {}
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The size when it was opened.
  std::uint64_t Size() const { return size_; }

  // Reads up to `size` bytes at `offset` into `buffer`; `got` says how many.
  // Fewer only at the end of the file, wherever it is now (another process
  // may cut it short), or on an error, which is returned; an interrupted read
  // is made again. May be called from several threads at once.
  std::error_code ReadAt(std::uint64_t offset, void* buffer, std::size_t size,
                         std::size_t& got) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  SystemCalls* calls_ = nullptr;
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
  // A rename the run asks for a few files from now: a directory that answers
  // from tables in memory brings what it will read into the cache meanwhile.
  virtual void RenameSoon(const char* /*from*/, const char* /*to*/) {}

  // Which file `name` is now, a final symbolic link not followed, as stat
  // numbers it (a listing's inode number may differ: an overlay file system
  // renumbers a file it copies up); "." is the directory itself. `name` may
  // lead below this directory as Rename's `to` does. ENOENT when there is no
  // such entry.
  virtual std::error_code Identify(const char* /*name*/, FileIdentity& /*identity*/) {
    return std::make_error_code(std::errc::operation_not_supported);
  }

  // Whether Identify may be asked from another thread while this directory
  // renames: a journalled run then learns which file each name is a little
  // ahead of its renames, on another processor.
  virtual bool IdentifiesAlongside() const { return false; }

  // Renames `from` to `to`, a spelling differing in ASCII case alone that no
  // entry of the directory carries, after Rename refused it as taken: on a
  // case-insensitive file system the taken name is the file's own. Goes
  // through a fresh name; fails with EEXIST where `to` really is taken.
  virtual std::error_code ChangeCase(const char* from, const char* to) { return Rename(from, to); }

  // The longest name, in bytes, the file system of this directory takes;
  // 0 when not known.
  virtual std::size_t NameMax() { return 0; }

  // Whether the file system of this directory takes only names in UTF-8,
  // refusing a name of other bytes when it is made: FAT, exFAT, NTFS, HFS+,
  // SMB, and a FUSE file system on a block device (exfat-fuse, ntfs-3g).
  // False when it takes any bytes, or it cannot be told.
  virtual bool NamesAreUtf8() { return false; }

  // Opens the entry `name` of this directory (no "/" in it) read-only,
  // without following a link, blocking on no FIFO and writing nothing; an
  // entry that is not a regular file is refused (TagError::kNotRegularFile).
  // May be called from several threads at once.
  virtual std::error_code OpenToRead(const char* /*name*/, ReadOnlyFile& /*file*/) {
    return std::make_error_code(std::errc::operation_not_supported);
  }

  // A fresh name of the program's own shape (the visible name a rename
  // path leaves a file under when it cannot finish) for a file now named
  // `from`: nobody else can be using it, so a file may step aside to it.
  virtual std::string FreshName(std::string_view from);

  // The size and times of the entry `name` of this directory (no "/" in it),
  // as they are now. May be called from several threads at once.
  virtual std::error_code Stat(const char* /*name*/, FileStat& /*stat*/) {
    return std::make_error_code(std::errc::operation_not_supported);
  }

  // After a failed Rename or ChangeCase: the name the file was left under
  // when it could be given neither its new nor its old name; empty otherwise.
  virtual const std::string& LeftUnder() const {
    static const std::string none;
    return none;
  }

  // Has `found` called once, on the renaming thread, when the directory
  // finds that a rename gives a file another device or inode number. A file
  // system that numbers names rather than files does (libfuse's own numbers,
  // without use_ino: a new link gets a number of its own, and a node the
  // kernel forgot gets a new one): no journal can then tell the renamed
  // files, and the run cannot be undone. Watched on the rename paths without
  // RENAME_NOREPLACE only (that rename keeps the inode): on the link path
  // the link tried before the first rename tells it before any file changed;
  // elsewhere a file just renamed does. Without `found` nothing is watched.
  virtual void WhenRenumbering(std::function<void()> found) { (void)found; }

  // Removes `name`, a name of the shape a rename path leaves a file under
  // (zavfiles-unfinished-...), when it is a second link of the file that
  // `kept` holds: the same device and inode under both names, and at least
  // two links. ESTALE when it is not; EINVAL for a name of another shape.
  virtual std::error_code RemoveSecondLink(const char* /*name*/, const char* /*kept*/) {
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

// The real directories, renaming nothing: each rename answers what the real
// one would, from the directory as the renames pretended so far left it,
// through the run's own descriptor and the kernel's own checks (read-only
// mount, taken name, permissions, sticky bit, immutable and append-only
// flags, another mount).
FileSystem& DryRunFileSystem();

// The dry-run file system keeping what it learns of the files of the
// directory it opened last (what each is, and whether a rename may take it
// without more ado), which no option changes, for every later run over the
// same directory: a preview asked again at each change of the options asks
// the kernel about each file once. Used from one thread at a time.
class DryRunCache : public FileSystem {
 public:
  // The directory changed: what was learnt is dropped before the next run.
  // May be called from any thread.
  virtual void Forget() = 0;
};
std::unique_ptr<DryRunCache> MakeDryRunCache();

// Errors the engine raises itself, beside the errno values of the platform.
// The values are recorded in journals (a file that failed with one): each
// keeps its number for good.
enum class EngineError {
  kEmptyName = 1,            // the options left the new name empty
  kInvalidName = 2,          // the new name holds a NUL byte
  kOutsideDirectory = 3,     // absolute, or with a ".." component
  kThroughLink = 4,          // a "/" in the new name crosses a symbolic link
  kCannotReplaceSafely = 5,  // no rename-without-replace on this file system
  kHiddenName = 6,           // the new name starts with "." and would hide the file
  // Renamed, then given its old name back: another file of its cycle of new
  // names could not take its new name.
  kCycleBroken = 7,
  // Another file of its set of companions could not take its new name: no
  // file of the set is renamed (one renamed already is given its name back).
  kCompanionFailed = 8,
  // A sidecar whose main file is not renamed with it keeps its name.
  kSidecarAlone = 9,
  // A file given to a run is a directory, a device, hidden or the like: a
  // run renames ordinary files only.
  kNotOrdinaryFile = 10,
  // The same file is given to a run twice (under one name or two).
  kGivenTwice = 11,
};
const std::error_category& EngineCategory() noexcept;
std::error_code make_error_code(EngineError e) noexcept;

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::EngineError> : std::true_type {};
