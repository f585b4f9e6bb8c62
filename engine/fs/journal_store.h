// SPDX-License-Identifier: MIT
// Where run journals are kept: a folder of small files, behind an interface
// so that tests can keep them in memory or make every write fail.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zav {

class JournalStore {
 public:
  virtual ~JournalStore() = default;

  // The folder the journals are in, as shown to the user.
  virtual const std::string& Folder() const = 0;
  // Names of the journals kept, in no particular order.
  virtual std::error_code List(std::vector<std::string>& names) = 0;
  virtual std::error_code Read(const std::string& name, std::string& bytes) = 0;
  // Creates the journal `name` holding `bytes` and makes it durable, file and
  // folder entry alike, before returning. Never replaces an existing journal.
  virtual std::error_code Create(const std::string& name, std::string_view bytes) = 0;
  // Adds `bytes` at the end of the journal `name`. Not flushed: only the plan
  // must be on disk before anything is renamed, and flushing a later record
  // would wait for every rename made so far to reach the disk.
  virtual std::error_code Append(const std::string& name, std::string_view bytes) = 0;
  virtual std::error_code Remove(const std::string& name) = 0;
};

// The journals of this user: $XDG_STATE_HOME/zavfiles, or
// ~/.local/state/zavfiles when XDG_STATE_HOME is unset or not absolute.
// Empty when neither can be found.
std::string DefaultJournalFolder();

// Journals kept as files in `folder`, created (mode 0700) on the first write.
std::unique_ptr<JournalStore> MakePosixJournalStore(std::string folder);

}  // namespace zav
