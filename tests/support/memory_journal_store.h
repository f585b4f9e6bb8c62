// SPDX-License-Identifier: MIT
// Journals kept in memory, with writes that fail where a test asks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/journal_store.h"

namespace zav::testing {

class MemoryJournalStore final : public JournalStore {
 public:
  std::map<std::string, std::string> files;
  std::string folder = "/state/zavfiles";
  std::error_code create_error;  // every Create fails with it when set
  std::error_code append_error;  // every Append fails with it when set
  // Every AppendDurably after the first `durable_appends` fails with it when set.
  std::error_code durable_error;
  std::size_t durable_appends = 0;
  std::size_t room = SIZE_MAX;    // a Create of more bytes fails with ENOSPC
  FileIdentity folder_id;         // the folder itself; none when all zero
  std::set<std::string> held;     // created and not yet released: a run goes on
  std::set<std::string> claimed;  // taken by an undo and not yet released
  std::uint64_t sequence = 0;

  const std::string& Folder() const override { return folder; }
  std::error_code List(std::vector<std::string>& names) override {
    names.clear();
    for (const auto& [name, bytes] : files) names.push_back(name);
    return {};
  }
  std::error_code Read(const std::string& name, std::string& bytes) override {
    const auto it = files.find(name);
    if (it == files.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    bytes = it->second;
    return {};
  }
  std::error_code Create(const std::string& name, std::string_view bytes) override {
    if (create_error) return create_error;
    if (bytes.size() > room) return std::make_error_code(std::errc::no_space_on_device);
    if (!files.emplace(name, std::string(bytes)).second)
      return std::make_error_code(std::errc::file_exists);
    held.insert(name);
    return {};
  }
  std::error_code Append(const std::string& name, std::string_view bytes) override {
    if (append_error) return append_error;
    const auto it = files.find(name);
    if (it == files.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    it->second += bytes;
    return {};
  }
  std::error_code AppendDurably(const std::string& name, std::string_view bytes) override {
    if (durable_error) {
      if (durable_appends == 0) return durable_error;
      --durable_appends;
    }
    return Append(name, bytes);
  }
  std::error_code Remove(const std::string& name) override {
    if (held.count(name) || claimed.count(name))
      return std::make_error_code(std::errc::device_or_resource_busy);
    return files.erase(name) ? std::error_code()
                             : std::make_error_code(std::errc::no_such_file_or_directory);
  }
  std::error_code Claim(const std::string& name) override {
    if (auto error = InUse(name)) return error;
    claimed.insert(name);
    return {};
  }
  std::error_code InUse(const std::string& name) override {
    if (!files.count(name)) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (held.count(name)) return std::make_error_code(std::errc::device_or_resource_busy);
    if (claimed.count(name)) return std::make_error_code(std::errc::operation_in_progress);
    return {};
  }
  std::error_code Truncate(const std::string& name, std::size_t size) override {
    if (!claimed.count(name)) return std::make_error_code(std::errc::bad_file_descriptor);
    std::string& bytes = files.at(name);
    if (size < bytes.size()) bytes.resize(size);
    return {};
  }
  void Release(const std::string& name) override {
    held.erase(name);
    claimed.erase(name);
  }
  std::error_code NextSequence(std::uint64_t at_least, std::uint64_t& number) override {
    number = sequence = std::max(sequence + 1, at_least);
    return {};
  }
  std::error_code Identify(FileIdentity& identity) override {
    if (folder_id == FileIdentity())
      return std::make_error_code(std::errc::no_such_file_or_directory);
    identity = folder_id;
    return {};
  }
};

}  // namespace zav::testing
