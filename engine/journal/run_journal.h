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

namespace zav {

// Builds a plan's bytes file by file, without holding the files twice.
class PlanWriter {
 public:
  // A plan made now, of a run on `directory` with the options `options`
  // (as DescribeOptions words them).
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::string_view options);
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
             std::string_view options);
  // Room for `files` files whose old names take `name_bytes` in all, so that
  // a large plan is built in one block instead of doubling (and copying) its
  // way there. Unused room is never touched.
  void Reserve(std::size_t files, std::size_t name_bytes);
  // A file as Directory::Identify names it, renamed from `old_name` to `new_name`.
  void Add(const FileIdentity& file, std::string_view old_name, std::string_view new_name);
  // A file whose birth time is not known.
  void Add(std::uint64_t inode, std::string_view old_name, std::string_view new_name) {
    Add(FileIdentity{0, inode, {}}, old_name, new_name);
  }
  // The plan, sealed with its checksum; the writer is spent.
  std::string Finish();

 private:
  std::string header_;
  std::string files_;  // built after room for the header, which goes in front at the end
  std::size_t count_ = 0;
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

  // Writes the plan of a run on `directory` (identified by `directory_id`)
  // durably and drops the oldest journals beyond `keep`, never one whose run
  // goes on nor the newest of a directory not undone. Refuses to record a
  // run on the journals' folder.
  std::error_code Begin(std::string plan, std::string_view directory, FileIdentity directory_id);
  bool Active() const { return !name_.empty(); }
  // Why the plan could not be written.
  std::error_code Error() const { return error_; }
  // The file at `place` in the run's order could not be renamed: kept as
  // the place and the code, a few bytes whatever the names and the reason.
  void Failed(std::size_t place, std::error_code reason);
  std::error_code Finish(std::size_t renamed, bool interrupted);

 private:
  void Rotate(std::vector<std::string> names, FileIdentity own_directory);

  JournalStore& store_;
  const std::size_t keep_;
  std::string name_;
  std::error_code error_;
  std::size_t failures_ = 0;
  std::string failure_lines_;  // as the closing record holds them
};

// Whether `name` is of a shape the runs give their journals; no other file
// of the folder is ever removed.
bool IsRunJournalName(std::string_view name);

}  // namespace zav
