// SPDX-License-Identifier: MIT
// What a run writes to its journal: the plan, slice by slice, each before
// the first rename it covers, the closing record after the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/journal/journal.h"

namespace zav {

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
  // The same for a run over files in several folders: `directory` the
  // first, `more` the others, none of them the journals' folder.
  std::error_code Begin(std::string_view plan, std::size_t files, std::string_view directory,
                        FileIdentity directory_id, const std::vector<RunFolder>& more);
  // Adds a slice of `files` files to the plan, durably. Once one could not
  // be written, none is: its files must not be renamed, nor any after them.
  std::error_code Extend(std::string_view slice, std::size_t files);
  bool Active() const { return !name_.empty(); }
  // A rename gave a file another inode number: the journal is marked at
  // once, durably, so that an undo says the run cannot be undone and moves
  // nothing. May be called while another thread extends the plan.
  std::error_code Renumbered();
  // The file at `place` in the run's order could not be renamed: kept as
  // the place and the code, a few bytes whatever the names and the reason,
  // and none for a file after one that failed alike. Places grow from call
  // to call.
  void Failed(std::size_t place, std::error_code reason);
  std::error_code Finish(std::size_t renamed, bool interrupted);

 private:
  // Adds the failures in a row not written yet to the closing record's lines.
  void WriteFailures();

  JournalStore& store_;
  const std::size_t keep_;
  std::mutex writing_;  // the plan's slices and the renumbered mark, from two threads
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

}  // namespace zav
