// SPDX-License-Identifier: MIT
// The bytes of a run's plan as it is written: its header once, then slice
// after slice, each to be made durable before the first rename it covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/journal/journal.h"

namespace zav {

class PlanWriter {
 public:
  // A plan made at `time` (now, when not given) of a run on `directory`
  // with the options `options`, as DescribeOptions words them for people.
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::string_view options);
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
             std::string_view options);
  // A run over files in several folders: `directory` the first, `more` the
  // others, each file added with its folder's place (0 the first).
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::string_view options,
             const std::vector<RunFolder>& more);
  PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
             std::string_view options, const std::vector<RunFolder>& more);
  // The header record, sealed.
  const std::string& Header() const { return header_; }
  // The file at `place` of the run's order, as Directory::Identify names
  // it, renamed from `old_name` to `new_name`: both names are kept, so that
  // an undo needs no text operation of any version to read them.
  void Add(std::uint64_t place, const FileIdentity& file, std::string_view old_name,
           std::string_view new_name, std::uint32_t folder = 0);
  // Files added since the last slice.
  std::size_t Files() const noexcept { return files_; }
  // Appends the files added since the last slice to `out`, one sealed slice.
  void EndSlice(std::string& out);

 private:
  std::string header_;
  std::string slice_;  // the files' bytes
  std::size_t files_ = 0;
  // What each file's fields are told apart from, from the start of a slice.
  std::uint64_t place_ = UINT64_MAX, inode_ = 0, seconds_ = 0, nanoseconds_ = 0;
};

}  // namespace zav
