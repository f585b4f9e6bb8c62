// SPDX-License-Identifier: MIT
// Journals kept in memory, with writes that fail where a test asks.
#pragma once

#include <map>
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
    if (!files.emplace(name, std::string(bytes)).second)
      return std::make_error_code(std::errc::file_exists);
    return {};
  }
  std::error_code Append(const std::string& name, std::string_view bytes) override {
    if (append_error) return append_error;
    const auto it = files.find(name);
    if (it == files.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    it->second += bytes;
    return {};
  }
  std::error_code Remove(const std::string& name) override {
    return files.erase(name) ? std::error_code()
                             : std::make_error_code(std::errc::no_such_file_or_directory);
  }
};

}  // namespace zav::testing
