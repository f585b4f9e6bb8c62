// SPDX-License-Identifier: MIT
// The record of each run that renames, as it is read back.
//
// A journal is the run's plan (the directory, the options, and every file
// whose name the run changes, in run order, with both its names, its inode
// and, from version 2 on, its birth time where the file system keeps one),
// then a closing record (from version 3 on, each failure by place and code)
// and, once taken back, an undone record. Up to version 3 the plan is one
// record, made durable before the first rename. From version 4 on it is a
// header and then slices, each made durable before the first rename it
// covers. Version 4 alone keeps no new names unless the files' tags gave
// them: they are made again from the options its header records. A run of
// version 5 over a selection of files lying in several folders lists the
// further folders in its header, and each of its files names its folder;
// each folder's part can be taken back on its own. The plan and what is on
// disk are enough to take a run back, even one cut short by a crash,
// whatever version of the program reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/names/rename_options.h"

namespace zav {

// The values are recorded in journals (a file that failed with one): each
// keeps its number for good, and a number no longer used is never given again.
enum class JournalError {
  kDamaged = 1,              // the plan is truncated or altered: nothing is taken from it
  kNoRun = 2,                // no run on this directory is left to take back
  kDirectoryChanged = 3,     // the recorded directory is no longer the one there
  kFileMissing = 4,          // the file is under neither of its names
  kFileChanged = 5,          // the name holds another inode number than the recorded one
  kOldNameTaken = 6,         // the old name holds another file
  kNoJournalFolder = 7,      // no folder for the journals could be found
  kInsideJournalFolder = 8,  // the run renames the journals' own folder
  kUnrecorded = 9,           // the newest run on the directory could not be recorded
  kNotAFile = 10,            // the name holds a directory, a link to one or a device: no file
  // 11: the new names made again from the options were not the run's (version 4).
  kNotRecorded = 12,      // the journal could not take the file's plan: it keeps its name
  kStillRenaming = 13,    // the run to take back is still renaming
  kUndoGoesOn = 14,       // another undo is taking the run back
  kRenumbered = 15,       // the file system gave renamed files new inode numbers: no undo
  kFileRecreated = 16,    // the name holds a file created since, under the recorded inode number
  kLeftUnfinished = 17,   // a kill between two steps of a rename left the name; the file is unknown
  kPlaceholderLeft = 18,  // the new name holds an empty file: maybe the run's placeholder, left
  kNoSuchRun = 19,        // no journal of the run asked for is kept
  kOtherDirectory = 20,   // the run asked for was made on another directory
  kUndone = 21,           // the run asked for is undone already
  kNothingToUndo = 22,    // the run asked for renamed no file
  kLaterRunFirst = 23,    // a later run renamed some of the same files or names
};
const std::error_category& JournalCategory() noexcept;
std::error_code make_error_code(JournalError e) noexcept;

// A rename the run could not make. From version 3 on, a failure is its
// file's place in the run's order and the error, and from version 4 on
// those of `count` files in a row that failed alike; before, the names and
// the reason as text.
struct JournalFailure {
  JournalFailure() = default;
  JournalFailure(std::uint64_t at, std::error_code code, std::uint64_t files = 1)
      : place(at), error(code), count(files) {}
  JournalFailure(std::string old, std::string renamed, std::string why)
      : old_name(std::move(old)), new_name(std::move(renamed)), reason(std::move(why)) {}

  std::uint64_t place = 0;
  std::error_code error;
  std::uint64_t count = 1;
  std::string old_name;
  std::string new_name;
  std::string reason;
  bool operator==(const JournalFailure&) const = default;
};

// A planned file as a plan's slice gives it back: its names point into the
// storage the slice was read into, each followed by a NUL.
struct PlannedFile {
  std::uint64_t place = 0;   // in the run's order (before version 4: in the plan's)
  std::uint32_t folder = 0;  // its folder's place in the run's (RunRecord::FolderPath)
  std::uint64_t inode = 0;   // as stat numbers it
  BirthTime birth;           // unknown in a version 1 journal
  std::string_view old_name;
  std::string_view new_name;
};

// The files of a run's plan, kept as the journal holds them: a million
// planned files cost little more than their old names. Read slice by slice.
class JournalPlan {
 public:
  std::size_t Count() const noexcept { return count_; }
  std::size_t Slices() const noexcept { return slices_.size(); }
  // The journal's version: before 5 the plan was read, and checked, whole.
  int Version() const noexcept { return version_; }
  // The files of slice `slice` in plan order, their names in `names`.
  // kDamaged for a slice of version 4 whose names made again from its
  // options are not those the run gave: none of its files is taken back.
  std::error_code Read(std::size_t slice, std::vector<PlannedFile>& files,
                       std::string& names) const;
  // Whether a file of the plan lies in the folder `folder`: always for the
  // only folder of a run on one.
  bool HasFolder(std::size_t folder) const;
  // Keeps the count alone, the files dropped: a history of many runs has no
  // use for them.
  void DropFiles();

 private:
  friend class JournalDecoder;
  struct Slice {
    std::size_t offset = 0;  // of its files in bytes_, or in the stored journal
    std::size_t size = 0;
    std::size_t files = 0;
    std::uint32_t names_crc = 0;  // version 4: of the new names
    std::size_t start = 0;        // stored: where its first line is in the journal
  };
  // A stored plan's slice `slice` read from the store, checked whole.
  std::error_code Fetch(const Slice& slice, std::string& bytes, std::string_view& files) const;

  int version_ = 0;
  std::size_t folders_ = 1;  // the run's folders: a file names one of them
  bool names_kept_ = true;   // false (version 4 only): made again from options_
  std::shared_ptr<const RenameOptions> options_;
  std::string bytes_;  // the journal, whose slices hold the plan's files
  std::vector<Slice> slices_;
  std::size_t count_ = 0;
  // Read by ReadJournalSummary: the slices are read from the journal `name_`
  // of `store_` when asked for, not held.
  JournalStore* store_ = nullptr;
  std::string name_;
};

// A folder a run renamed files in, beside its first.
struct RunFolder {
  std::string path;  // full path when the run was made
  FileIdentity id;
  bool operator==(const RunFolder&) const = default;
};

// One run as its journal tells it.
struct RunRecord {
  std::string directory;      // full path when the run was made (its first folder's)
  FileIdentity directory_id;  // the directory itself
  // A run over a selection of files in several folders: the folders after
  // the first, in the order of their first files. Empty for a run on one.
  std::vector<RunFolder> more_folders;
  std::int64_t time = 0;  // seconds since the epoch, when planned
  std::string options;    // the options, as text for people
  JournalPlan plan;
  // The closing record; absent when the run was cut short by a crash.
  bool closed = false;
  std::size_t renamed = 0;
  std::size_t failed = 0;
  bool interrupted = false;
  std::vector<JournalFailure> failures;
  bool undone = false;
  // The folders whose part of the run was taken back on its own, in the
  // order of their undos; once every folder's is, the run is undone.
  std::vector<std::uint32_t> undone_parts;
  // An undo stopped, or left files a second undo may give back: the counts
  // of the last such undo. Files given back stay back; the run is still the
  // one the next undo takes.
  bool partly_undone = false;
  std::size_t given_back = 0;
  std::size_t left = 0;
  // A record after the plan was cut off or altered and was left out.
  bool tail_damaged = false;
  // The journal's bytes up to the end of the last record read whole: what
  // follows (a slice or a mark that a crash cut short) hides every record
  // written after it, so an undo cuts it off before recording itself.
  std::size_t whole = 0;
  // The journal ends before its first durable write was whole (an older
  // version made it under its name before writing it): the run died before
  // renaming anything, and its directory is not known.
  bool unwritten = false;
  // Only a mark that a run happened here whose plan could not be written:
  // an undo must not pass it by unseen.
  bool unrecorded = false;
  // A rename of the run gave a file another inode number (a file system that
  // numbers names, not files): the plan cannot tell the run's files, and the
  // run cannot be undone.
  bool renumbered = false;

  std::size_t FolderCount() const { return 1 + more_folders.size(); }
  // The folder `k` of the run: 0 is the directory above.
  const std::string& FolderPath(std::size_t k) const {
    return k == 0 ? directory : more_folders[k - 1].path;
  }
  const FileIdentity& FolderId(std::size_t k) const {
    return k == 0 ? directory_id : more_folders[k - 1].id;
  }
  // The run's folder that is `id`; SIZE_MAX when the run has none.
  std::size_t FolderOf(const FileIdentity& id) const;
  // Whether the part of the run in folder `k` is taken back.
  bool PartUndone(std::size_t k) const;
};

// Whether the run renamed no file: an undo has nothing to take back there
// and passes it by. A run cut short by a crash renamed nothing only when
// its plan holds no file.
bool RenamedNothing(const RunRecord& record);

// Reads a whole journal. kDamaged when the plan is not whole and intact; the
// header fields read before the damage are still filled in, so the caller
// can tell which directory the run was on. A damaged record after the plan
// is left out and marked in tail_damaged. The journal's bytes are moved into
// the record's plan, not copied: an undo of a million files holds them once.
std::error_code DecodeJournal(std::string&& bytes, RunRecord& record);

// Reads a journal's header alone: true when its own seal (from version 4
// on) says it is whole, so that the directory it names can be believed
// whatever became of the rest.
bool DecodeSealedHeader(std::string_view bytes, RunRecord& record);

// Reads of the journal `name` its header and the records after its plan
// (how its run ended, whether it was undone), the plan's slices passed by
// from their first lines: a history of fifty runs of a million files each
// reads a few kilobytes of each. The plan's files are read from the store,
// slice by slice, only when Read asks for them, each slice checked whole
// then (kDamaged when it is not): the store must outlive the plan. The
// journals of earlier versions are read whole.
std::error_code ReadJournalSummary(JournalStore& store, const std::string& name, RunRecord& record);

// Reads no more of a journal than the directory it was made on, so that the
// journals of other directories can be passed by cheaply. False when even
// that much is damaged.
bool DecodeJournalDirectory(std::string_view bytes, RunRecord& record);

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::JournalError> : std::true_type {};
