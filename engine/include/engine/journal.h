// SPDX-License-Identifier: MIT
// The record of each run that renames, written before its first rename, and
// the undo that reads it back.
//
// A journal is the run's plan (the directory, the options, and every file
// whose name the run changes, in run order, with its inode), made durable
// once before the first rename, then a closing record and, once taken back,
// an undone record. The plan and what is on disk are enough to take a run
// back, even one cut short by a crash: a file is moved back only when its
// new name still holds the very file the plan names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert.h"
#include "file_system.h"
#include "journal_store.h"

namespace zav {

enum class JournalError {
  kDamaged = 1,          // the plan is truncated or altered: nothing is taken from it
  kNoRun,                // no run on this directory is left to take back
  kDirectoryChanged,     // the recorded directory is no longer the one there
  kFileMissing,          // the file is under neither of its names
  kFileChanged,          // another file holds the new name: renamed again, or replaced
  kOldNameTaken,         // the old name holds another file
  kNoJournalFolder,      // no folder for the journals could be found
  kInsideJournalFolder,  // the run renames the journals' own folder
};
const std::error_category& JournalCategory() noexcept;
std::error_code make_error_code(JournalError e) noexcept;

struct JournalFile {
  std::string old_name;
  std::string new_name;
  std::uint64_t inode = 0;
  bool operator==(const JournalFile&) const = default;
};

struct JournalFailure {
  std::string old_name;
  std::string new_name;
  std::string reason;
  bool operator==(const JournalFailure&) const = default;
};

// One run as its journal tells it.
struct RunRecord {
  std::string directory;      // full path when the run was made
  FileIdentity directory_id;  // the directory itself
  std::int64_t time = 0;      // seconds since the epoch, when planned
  std::string options;        // the options, as text for people
  std::vector<JournalFile> files;
  // The closing record; absent when the run was cut short by a crash.
  bool closed = false;
  std::size_t renamed = 0;
  std::size_t failed = 0;
  bool interrupted = false;
  std::vector<JournalFailure> failures;
  bool undone = false;
  // An undo stopped, or left files a second undo may give back: the counts
  // of the last such undo. Files given back stay back; the run is still the
  // one the next undo takes.
  bool partly_undone = false;
  std::size_t given_back = 0;
  std::size_t left = 0;
  // A record after the plan was cut off or altered and was left out.
  bool tail_damaged = false;
};

// Seconds since the epoch, as the journals record the time of a run and of its undo.
std::int64_t JournalClock();

// Builds a plan's bytes file by file, without holding the files twice.
class PlanWriter {
 public:
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
             std::string_view options);
  // Room for `files` files whose old names take `name_bytes` in all, so that
  // a large plan is built in one block instead of doubling (and copying) its
  // way there. Unused room is never touched.
  void Reserve(std::size_t files, std::size_t name_bytes);
  void Add(std::uint64_t inode, std::string_view old_name, std::string_view new_name);
  // The plan, sealed with its checksum; the writer is spent.
  std::string Finish();

 private:
  std::string header_;
  std::string files_;  // built after room for the header, which goes in front at the end
  std::size_t count_ = 0;
};

// The checksum that seals each record (CRC-32).
std::uint32_t JournalChecksum(std::string_view bytes);

std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          const std::vector<JournalFailure>& failures);
std::string EncodeUndone(std::int64_t time);
std::string EncodePartlyUndone(std::int64_t time, std::size_t given_back, std::size_t left);

// Reads a whole journal. kDamaged when the plan is not whole and intact; the
// header fields read before the damage are still filled in, so the caller
// can tell which directory the run was on. A damaged record after the plan
// is left out and marked in tail_damaged.
std::error_code DecodeJournal(std::string_view bytes, RunRecord& record);

// The options as zavfiles-cli would take them.
std::string DescribeOptions(const RenameOptions& options);

// The journal of one run: the plan before the first rename, the closing
// record after the last. A run whose plan cannot be written goes on without
// a journal and cannot be undone.
class RunJournal {
 public:
  explicit RunJournal(JournalStore& store, std::size_t keep = 50);

  // Writes the plan of a run on `directory` durably and drops the oldest
  // journals beyond `keep`. Refuses to record a run on the journals' folder.
  std::error_code Begin(std::string plan, std::string_view directory);
  bool Active() const { return !name_.empty(); }
  // Why the plan could not be written.
  std::error_code Error() const { return error_; }
  void Failed(std::string_view old_name, std::string_view new_name, std::error_code reason);
  std::error_code Finish(std::size_t renamed, bool interrupted);

 private:
  JournalStore& store_;
  const std::size_t keep_;
  std::string name_;
  std::error_code error_;
  std::vector<JournalFailure> failures_;
};

// A kept journal, newest first from LoadJournals.
struct KeptRun {
  std::string name;
  RunRecord record;
  std::error_code error;  // unreadable or damaged
};
std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs);

// Takes back `record` in `directory`: in reverse run order, every file found
// under its new name, the same file as planned, goes back to its old name
// without replacing anything. The directory is read once, as a run reads it;
// names below it are looked up one by one. A file already under its old name
// is skipped; one missing, replaced or whose old name is taken is left and
// reported as a failed rename from its new name to its old. Over a directory
// of DryRunFileSystem nothing is renamed and the observer hears what the real
// undo would do. The observer sees a run over the planned files, index i
// being the i-th file taken back; the summary counts the files given back as
// renamed and those left as failed.
RunSummary UndoRecordedRun(Directory& directory, const RunRecord& record,
                           ProgressObserver& observer);

// A run to take back, with its directory open.
struct UndoTarget {
  std::unique_ptr<Directory> directory;
  KeptRun run;
};

// Opens the directory named by `directory_text` on `fs` and finds the most
// recent run on it that is not undone. kDamaged when a newer journal of that
// directory is damaged (target.run names it): taking back an older run past
// it would leave a run half-known. kNoRun when there is none; ENOENT for an
// empty text. Journals of other directories are not decoded past their header.
std::error_code FindUndo(FileSystem& fs, JournalStore& store, std::string_view directory_text,
                         UndoTarget& target);

// Finds the most recent run on any directory that is not undone, and opens
// its directory on `fs` by the recorded path (the undo then checks that it
// is still the recorded directory).
std::error_code FindNewestUndo(FileSystem& fs, JournalStore& store, UndoTarget& target);

// Takes back the run found. With `store`, then records there how it ended:
// undone when every file is back or cannot be (missing, replaced, or its old
// name taken); partly undone when the undo was stopped, or a rename failed
// for a reason a second undo may not meet (an I/O error, a permission), so
// that the next undo takes this run again and finishes it. Without a store
// nothing is recorded: the preview is this undo over a target found on
// DryRunFileSystem.
RunSummary Undo(UndoTarget& target, JournalStore* store, ProgressObserver& observer);

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::JournalError> : std::true_type {};
