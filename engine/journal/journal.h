// SPDX-License-Identifier: MIT
// The record of each run that renames, as it is read back.
//
// A journal is the run's plan (the directory, the options, and every file
// whose name the run changes, in run order, with its inode and, from version
// 2 on, its birth time where the file system keeps one), made durable
// once before the first rename, then a closing record (from version 3 on,
// each failure by place and code) and, once taken back, an undone record. The plan and what is on
// disk are enough to take a run back, even one cut short by a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"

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
  kUnrecorded,           // the newest run on the directory could not be recorded
  kNotAFile,             // the name holds a directory or a device now: a run renames files only
};
const std::error_category& JournalCategory() noexcept;
std::error_code make_error_code(JournalError e) noexcept;

struct JournalFile {
  JournalFile() = default;
  JournalFile(std::string old, std::string renamed, std::uint64_t inode_number, BirthTime born = {})
      : old_name(std::move(old)), new_name(std::move(renamed)), inode(inode_number), birth(born) {}

  std::string old_name;
  std::string new_name;
  std::uint64_t inode = 0;  // as stat numbers it
  BirthTime birth;          // unknown in a version 1 journal
  bool operator==(const JournalFile&) const = default;
};

// A rename the run could not make. From version 3 on, a failure is its
// file's place in the run's order and the error; before, the names and the
// reason as text.
struct JournalFailure {
  JournalFailure() = default;
  JournalFailure(std::uint64_t at, std::error_code code) : place(at), error(code) {}
  JournalFailure(std::string old, std::string renamed, std::string why)
      : old_name(std::move(old)), new_name(std::move(renamed)), reason(std::move(why)) {}

  std::uint64_t place = 0;
  std::error_code error;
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
  // Only a mark that a run happened here whose plan could not be written:
  // an undo must not pass it by unseen.
  bool unrecorded = false;
};

// Reads a whole journal. kDamaged when the plan is not whole and intact; the
// header fields read before the damage are still filled in, so the caller
// can tell which directory the run was on. A damaged record after the plan
// is left out and marked in tail_damaged.
std::error_code DecodeJournal(std::string_view bytes, RunRecord& record);

// Reads no more of a journal than the directory it was made on, so that the
// journals of other directories can be passed by cheaply. False when even
// that much is damaged.
bool DecodeJournalDirectory(std::string_view bytes, RunRecord& record);

// The names of the kept journals, newest first: by the sequence number in
// the name, those written before there was one first by their time.
std::error_code ListJournals(JournalStore& store, std::vector<std::string>& names);

// A kept journal, newest first from LoadJournals.
struct KeptRun {
  std::string name;
  RunRecord record;
  std::error_code error;  // unreadable or damaged
};
std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs);

// Records at the end of the journal `name` how an undo of its run ended:
// `finished` when every file is back or never can be, otherwise the counts a
// later undo starts from.
std::error_code RecordUndo(JournalStore& store, const std::string& name, bool finished,
                           std::size_t given_back, std::size_t left);

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::JournalError> : std::true_type {};
