// SPDX-License-Identifier: MIT
// A directory held in memory, and a file system of that one directory: a
// run or an undo over a tree of given names and identities, no disk needed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/fs/file_system.h"

namespace zav::testing {

// Every entry below the directory is a path ("sub/x" lies in the entry
// "sub") with what it is and which file. A rename never replaces, and
// reaches below only through a directory, as a real directory's does.
class MemoryDirectory final : public Directory {
 public:
  struct Entry {
    EntryKind kind = EntryKind::kFile;
    std::uint64_t inode = 0;
    BirthTime birth;
    bool operator==(const Entry&) const = default;
  };
  using Entries = std::map<std::string, Entry>;

  MemoryDirectory(std::string path, FileIdentity self, Entries entries)
      : path_(std::move(path)), self_(self), entries_(std::move(entries)) {}

  const Entries& entries() const { return entries_; }

  const std::string& Path() const override { return path_; }

  std::error_code List(EntrySink& sink) override {
    for (const auto& [name, entry] : entries_)
      if (name.find('/') == std::string::npos) sink.OnEntry(name, entry.kind, entry.inode);
    return {};
  }

  std::error_code Identify(const char* name, FileIdentity& identity) override {
    if (std::string_view(name) == ".") {
      identity = self_;
      identity.kind = EntryKind::kDirectory;
      return {};
    }
    if (auto error = Below(name)) return error;
    const auto it = entries_.find(name);
    if (it == entries_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    identity = {self_.device, it->second.inode, it->second.birth};
    identity.kind = it->second.kind;
    return {};
  }

  std::error_code Rename(const char* from, const char* to) override {
    if (auto error = Below(from)) return error;
    if (auto error = Below(to)) return error;
    const auto it = entries_.find(from);
    if (it == entries_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (entries_.count(to)) return std::make_error_code(std::errc::file_exists);
    const std::string old_path = from, new_path = to;
    if (new_path.compare(0, old_path.size() + 1, old_path + "/") == 0)
      return std::make_error_code(std::errc::invalid_argument);
    // A directory takes what is below it along.
    Entries moved;
    for (auto at = entries_.begin(); at != entries_.end();) {
      const std::string& path = at->first;
      if (path == old_path || path.compare(0, old_path.size() + 1, old_path + "/") == 0) {
        moved.emplace(new_path + path.substr(old_path.size()), at->second);
        at = entries_.erase(at);
      } else {
        ++at;
      }
    }
    entries_.merge(moved);
    return {};
  }

 private:
  // Whether the directories a path leads through are there.
  std::error_code Below(std::string_view path) const {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      const auto it = entries_.find(std::string(path.substr(0, slash)));
      if (it == entries_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
      if (it->second.kind != EntryKind::kDirectory)
        return std::make_error_code(std::errc::not_a_directory);
    }
    return {};
  }

  std::string path_;
  FileIdentity self_;
  Entries entries_;
};

// Opens the one directory it holds, by its path (with or without a last "/").
class MemoryFileSystem final : public FileSystem {
 public:
  explicit MemoryFileSystem(MemoryDirectory& directory) : directory_(directory) {}

  bool IsDirectory(const std::string& path) override { return Names(path); }

  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    if (!Names(path)) return std::make_error_code(std::errc::no_such_file_or_directory);
    directory = std::make_unique<Opened>(directory_);
    return {};
  }

 private:
  // The held directory, through another holder each time it is opened.
  class Opened final : public Directory {
   public:
    explicit Opened(MemoryDirectory& directory) : directory_(directory) {}
    const std::string& Path() const override { return directory_.Path(); }
    std::error_code List(EntrySink& sink) override { return directory_.List(sink); }
    std::error_code Rename(const char* from, const char* to) override {
      return directory_.Rename(from, to);
    }
    std::error_code Identify(const char* name, FileIdentity& identity) override {
      return directory_.Identify(name, identity);
    }

   private:
    MemoryDirectory& directory_;
  };

  bool Names(std::string path) const {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path == directory_.Path();
  }

  MemoryDirectory& directory_;
};

}  // namespace zav::testing
