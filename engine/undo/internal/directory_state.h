// SPDX-License-Identifier: MIT
// The run directory as an undo follows it, name by name.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/rename_rules.h"
#include "engine/journal/journal.h"

namespace zav {

inline std::string_view LeafOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The run directory as an undo sees it. Which file a name holds is asked of
// the directory at the moment it matters (another process may have renamed,
// replaced or removed it since the run, and an overlay file system lists a
// copied-up file under another inode number than stat gives). The
// directory is read only when an undo needs what no single name tells: the
// names a rename path leaves a file under when it cannot finish, and
// whether a name of exactly one spelling is taken on a case-insensitive file
// system. Read then, it is followed through every rename the undo makes
// after. Names below it ("sub/x"), and every name when it could not be
// read, are looked up one by one.
class DirectoryState final : public EntrySink {
 public:
  DirectoryState(Directory& directory, std::uint64_t device)
      : directory_(directory), device_(device) {}

  void OnEntry(std::string_view name, EntryKind, std::uint64_t inode) override {
    // NUL-terminated, to be renamed from.
    listing_.push_back({names_.size(), name.size(), inode});
    names_.append(name);
    names_.push_back('\0');
  }

  // Whether `name` (NUL-terminated) holds the planned file now: kFileMissing
  // when it holds none, kFileChanged when another inode, kFileRecreated when
  // the recorded inode born another time, kNotAFile when what holds it is no
  // file (the plan names files only, and a run leaves links to directories).
  // `links` is set to the file's link count where told (0 otherwise). Asks
  // the directory alone, so it may be asked from another thread where the
  // directory allows.
  std::error_code Holds(std::string_view name, const PlannedFile& file,
                        std::uint32_t* links = nullptr) const {
    FileIdentity now;
    const std::error_code failure = directory_.Identify(name.data(), now);
    if (failure == std::errc::no_such_file_or_directory) return JournalError::kFileMissing;
    if (failure) return failure;
    if (now != Planned(file))
      return now.device == device_ && now.inode == file.inode ? JournalError::kFileRecreated
                                                              : JournalError::kFileChanged;
    if (now.kind != EntryKind::kFile) return JournalError::kNotAFile;
    if (links) *links = now.links;
    return {};
  }

  // The file `file` names, as planned.
  FileIdentity Planned(const PlannedFile& file) const { return {device_, file.inode, file.birth}; }

  // A name the rename paths would have given `file`, in the run or in an
  // undo of it, that still holds the planned file; empty when none.
  std::string_view UnfinishedName(const PlannedFile& file) {
    Read();
    const auto [first, last] = unfinished_.equal_range(file.inode);
    for (auto it = first; it != last; ++it) {
      if (Holds(it->second, file)) continue;
      if (IsUnfinishedNameOf(it->second, file.old_name) ||
          IsUnfinishedNameOf(it->second, LeafOf(file.new_name)))
        return it->second;
    }
    return {};
  }

  // Removes every name a rename path left that is a second link of `file`,
  // now under `under`: a name of the unfinished shape made from its old or
  // new name holding the very file (a kill between the link and the removal
  // of the fresh name leaves one). The file keeps `under`; nothing is ever
  // removed that is not such a name. The first failure, and the name it
  // left in `left`.
  std::error_code DropSecondLinks(std::string_view under, const PlannedFile& file,
                                  std::string& left) {
    Read();
    std::error_code first;
    const auto [begin, end] = unfinished_.equal_range(file.inode);
    for (auto it = begin; it != end; ++it) {
      const std::string_view name = it->second;
      if (name == under || Holds(name, file) ||
          !(IsUnfinishedNameOf(name, file.old_name) ||
            IsUnfinishedNameOf(name, LeafOf(file.new_name))))
        continue;
      std::error_code error = directory_.RemoveSecondLink(name.data(), under.data());
      if (!error) {
        Follow(name, kFree);
        continue;
      }
      if (error == std::error_code(ESTALE, std::generic_category()))
        error = JournalError::kFileChanged;
      if (!first) {
        first = error;
        left = name;
      }
    }
    return first;
  }

  // Whether `name` holds an empty regular file of one link, as a run's
  // placeholder for a new name is.
  bool HoldsEmptyFile(std::string_view name) const {
    FileIdentity now;
    return !directory_.Identify(name.data(), now) && now.kind == EntryKind::kFile &&
           now.links == 1 && now.size == 0;
  }

  // The names of the unfinished shape the directory holds now, as the
  // undo's own renames left it, in byte order.
  std::vector<std::string_view> UnfinishedLeft() {
    Read();
    std::vector<std::string_view> left;
    for (const auto& [inode, name] : unfinished_) {
      if (const auto now = table_.find(name); now != table_.end() && now->second == kFree) continue;
      FileIdentity id;
      if (directory_.Identify(name.data(), id) == std::errc::no_such_file_or_directory) continue;
      left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    return left;
  }

  // Gives `file`, under `from` (NUL-terminated) as Holds just said, its old
  // name back without replacing anything. Nothing ties that check to the
  // rename: a file put under `from` in the moment between the two is moved.
  std::error_code GiveBack(std::string_view from, const PlannedFile& file) {
    left_under_.clear();
    const std::error_code error =
        RenameOrChangeCase(directory_, from.data(), file.old_name.data(),
                           [&](const char*) { return Taken(file.old_name); });
    if (error) {
      left_under_ = directory_.LeftUnder();
      if (!left_under_.empty()) Follow(from, kFree);
      return error == std::errc::file_exists ? JournalError::kOldNameTaken : error;
    }
    Follow(from, kFree);
    Follow(file.old_name, file.inode);
    return {};
  }

  // After a failed GiveBack: where the file was left, when under neither name.
  const std::string& LeftUnder() const { return left_under_; }

 private:
  struct Listed {
    std::size_t offset, size;
    std::uint64_t inode;
  };

  // Reads the directory, once.
  void Read() {
    if (read_) return;
    read_ = true;
    listed_ = !directory_.List(*this);
    if (!listed_) return;
    table_.reserve(listing_.size());
    for (const Listed& entry : listing_) {
      const std::string_view name(names_.data() + entry.offset, entry.size);
      table_.emplace(name, entry.inode);
      // Few, if any: each is asked which file it holds, as stat numbers it.
      FileIdentity id{device_, entry.inode, {}};
      if (HasUnfinishedShape(name)) {
        (void)directory_.Identify(name.data(), id);
        unfinished_.emplace(id.inode, name);
      }
    }
    listing_ = {};
  }

  // Whether an entry of exactly the spelling `name` holds a file now: a
  // name the listing and the undo's own renames leave free is taken to be
  // free (a file that came there since is left where it is); any other is
  // asked of the directory.
  bool Taken(std::string_view name) {
    Read();
    if (const auto known = table_.find(name); known != table_.end()) {
      if (known->second == kFree) return false;
    } else if (listed_ && name.find('/') == std::string_view::npos) {
      return false;
    }
    FileIdentity id;
    return directory_.Identify(name.data(), id) != std::errc::no_such_file_or_directory;
  }

  // What a rename of the undo left under `name`, once the directory was read.
  void Follow(std::string_view name, std::uint64_t inode) {
    if (!listed_) return;
    // The plan's names live no longer than their slice: the table keeps its own.
    const auto known = table_.find(name);
    if (known != table_.end())
      known->second = inode;
    else
      table_.emplace(kept_.emplace_back(name), inode);
  }

  Directory& directory_;
  const std::uint64_t device_;
  bool read_ = false;
  bool listed_ = false;
  std::string names_;
  std::vector<Listed> listing_;
  std::deque<std::string> kept_;
  // Which inode each name holds, once the directory was read: the listed
  // names, then those the undo's renames changed; kFree for a name left free.
  static constexpr std::uint64_t kFree = UINT64_MAX;
  std::unordered_map<std::string_view, std::uint64_t> table_;
  std::unordered_multimap<std::uint64_t, std::string_view> unfinished_;
  std::string left_under_;
};

}  // namespace zav
