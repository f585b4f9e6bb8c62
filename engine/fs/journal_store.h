// SPDX-License-Identifier: MIT
// Where run journals are kept: a folder of small files, behind an interface
// so that tests can keep them in memory or make every write fail.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/own_folder.h"

namespace zav {

class JournalStore {
 public:
  virtual ~JournalStore() = default;

  // The folder the journals are in, as shown to the user.
  virtual const std::string& Folder() const = 0;
  // Names of the journals kept, in no particular order.
  virtual std::error_code List(std::vector<std::string>& names) = 0;
  virtual std::error_code Read(const std::string& name, std::string& bytes) = 0;
  // The first `limit` bytes of the journal `name` at most (all of it when shorter).
  virtual std::error_code ReadStart(const std::string& name, std::size_t limit,
                                    std::string& bytes) {
    if (auto error = Read(name, bytes)) return error;
    if (bytes.size() > limit) bytes.resize(limit);
    return {};
  }
  // Up to `limit` bytes of the journal `name` from `offset` on (fewer at its
  // end, none past it): a journal's records can be read without its plan.
  virtual std::error_code ReadAt(const std::string& name, std::size_t offset, std::size_t limit,
                                 std::string& bytes) {
    if (auto error = Read(name, bytes)) return error;
    bytes.erase(0, std::min(offset, bytes.size()));
    if (bytes.size() > limit) bytes.resize(limit);
    return {};
  }
  // Creates the journal `name` holding `bytes` and makes it durable, file and
  // folder entry alike, before returning. Never replaces an existing journal,
  // and no reader ever sees it under `name` before all of `bytes` are on
  // disk: a crash leaves the whole journal or none. The journal stays held
  // (shared), by this store, until Release: Remove and Claim refuse it.
  virtual std::error_code Create(const std::string& name, std::string_view bytes) = 0;
  // Adds `bytes` at the end of the journal `name`. Not flushed: only the plan
  // must be on disk before anything is renamed, and flushing a later record
  // would wait for every rename made so far to reach the disk.
  virtual std::error_code Append(const std::string& name, std::string_view bytes) = 0;
  // Adds `bytes` at the end of the journal `name` and makes them durable
  // before returning: the slice of a plan that covers the renames to come.
  // On failure the journal ends where it did before, when that can be done.
  virtual std::error_code AppendDurably(const std::string& name, std::string_view bytes) {
    return Append(name, bytes);
  }
  // EBUSY when a run still holds the journal.
  virtual std::error_code Remove(const std::string& name) = 0;
  // Takes the journal `name` for an undo, alone, until Release: while it is
  // held no run can still be renaming under it and no other undo can take
  // it. EBUSY while a run holds it, EINPROGRESS while another undo does.
  virtual std::error_code Claim(const std::string& name) = 0;
  // Whether a run (EBUSY) or an undo (EINPROGRESS) holds `name` now, taking
  // nothing.
  virtual std::error_code InUse(const std::string& name) = 0;
  // Cuts the claimed journal `name` back to its first `size` bytes: what a
  // crash left cut short after them, which would hide every record
  // appended later.
  virtual std::error_code Truncate(const std::string& name, std::size_t size) = 0;
  // Ends the hold Create or Claim took on `name`.
  virtual void Release(const std::string& /*name*/) {}
  // A number greater than every one given before from this folder, and at
  // least `at_least`: runs are ordered by it, never by a clock.
  virtual std::error_code NextSequence(std::uint64_t at_least, std::uint64_t& number) = 0;
  // The folder itself; ENOENT while it does not exist.
  virtual std::error_code Identify(FileIdentity& /*identity*/) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
};

// The journals of this user: $XDG_STATE_HOME/zavfiles, or
// ~/.local/state/zavfiles when XDG_STATE_HOME is unset or not absolute.
// Empty when neither can be found.
std::string DefaultJournalFolder();

// Journals kept as files in `folder`, created (mode 0700) on the first write.
// The folder is opened once, its last component never through a link, and
// used only when it is this user's and nobody else can write in it; every
// journal is opened from it, never through a link (else an OwnFolderError).
std::unique_ptr<JournalStore> MakePosixJournalStore(std::string folder);

}  // namespace zav
