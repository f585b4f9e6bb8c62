// SPDX-License-Identifier: MIT
// What a run writes to its journal: the plan before the first rename, the
// closing record after the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/journal/journal.h"
#include "engine/names/rename_options.h"

namespace zav {

// Builds a plan's bytes: the header once, then slice after slice, each to
// be made durable before the first rename it covers.
class PlanWriter {
 public:
  // A plan made at `time` (now, when not given) of a run on `directory`
  // with the options `options` (as DescribeOptions words them). With
  // `remade`, the options the run applies, the new names are not kept: they
  // follow from those options and each file's place. Without, every slice
  // keeps them (the files' tags gave them).
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::string_view options,
             const RenameOptions* remade);
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
             std::string_view options, const RenameOptions* remade);
  // The header record, sealed.
  const std::string& Header() const { return header_; }
  // The file at `place` of the run's order, as Directory::Identify names
  // it, renamed from `old_name` to `new_name`. Places grow from file to file.
  void Add(std::uint64_t place, const FileIdentity& file, std::string_view old_name,
           std::string_view new_name);
  // Files added since the last slice.
  std::size_t Files() const noexcept { return files_; }
  // Appends the files added since the last slice to `out`, one sealed slice.
  void EndSlice(std::string& out);

 private:
  std::string header_;
  const bool names_kept_;
  std::string slice_;  // the files' bytes
  std::size_t files_ = 0;
  std::uint32_t names_crc_ = 0;
  // What each file's fields are told apart from, from the start of a slice.
  std::uint64_t place_ = UINT64_MAX, inode_ = 0, seconds_ = 0, nanoseconds_ = 0;
};

// The journal of one run. A run whose plan cannot be written goes on without
// a journal and cannot be undone; a mark that it happened is left when it
// can be, so that an undo does not pass it by unseen.
class RunJournal {
 public:
  explicit RunJournal(JournalStore& store, std::size_t keep = 50);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Writes the start of the plan of a run on `directory` (identified by
  // `directory_id`), its header and first slice of `files` files, durably
  // and drops the oldest journals beyond `keep`, never one whose run goes on
  // nor the newest of a directory not undone. Refuses to record a run on the
  // journals' folder.
  std::error_code Begin(std::string_view plan, std::size_t files, std::string_view directory,
                        FileIdentity directory_id);
  // Adds a slice of `files` files to the plan, durably. Once one could not
  // be written, none is: its files must not be renamed, nor any after them.
  std::error_code Extend(std::string_view slice, std::size_t files);
  bool Active() const { return !name_.empty(); }
  // Why the plan could not be written.
  std::error_code Error() const { return error_; }
  // The file at `place` in the run's order could not be renamed: kept as
  // the place and the code, a few bytes whatever the names and the reason,
  // and none for a file after one that failed alike. Places grow from call
  // to call.
  void Failed(std::size_t place, std::error_code reason);
  std::error_code Finish(std::size_t renamed, bool interrupted);

 private:
  void Rotate(std::vector<std::string> names, FileIdentity own_directory);
  // Adds the failures in a row not written yet to the closing record's lines.
  void WriteFailures();

  JournalStore& store_;
  const std::size_t keep_;
  std::string name_;
  std::error_code error_;
  std::error_code cut_;  // a slice could not be written: the journal takes nothing more
  std::size_t planned_ = 0;
  std::size_t failures_ = 0;
  std::string failure_lines_;  // as the closing record holds them
  std::size_t lines_ = 0;
  // The failures in a row since the last line, not written yet; none at first.
  JournalFailure last_{0, {}, 0};
};

// Whether `name` is of a shape the runs give their journals; no other file
// of the folder is ever removed.
bool IsRunJournalName(std::string_view name);

}  // namespace zav
