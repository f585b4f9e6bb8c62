// SPDX-License-Identifier: MIT
// What a run reads of its files beside their names: the tags and dates its
// pattern takes, and the key its order sorts them by. Internal to the run
// stage.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/names/rename_options.h"
#include "engine/names/tag_pattern.h"
#include "engine/run/directory_listing.h"
#include "engine/tags/tag_reader.h"

namespace zav {

// Calls `each(i)` for every i below `count`. Reading a file's tags is mostly
// waiting, on the kernel and on the tag library's parsing of small blocks,
// file by file: with `together`, a few threads share the files, each taking
// the next slice.
template <typename Each>
void ForEachFile(std::size_t count, bool together, Each each) {
  constexpr std::size_t kSlice = 32;
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    for (std::size_t first; (first = next.fetch_add(kSlice)) < count;)
      for (std::size_t i = first; i < std::min(count, first + kSlice); ++i) each(i);
  };
  std::vector<std::thread> helpers;
  if (together && count >= 4 * kSlice) {
    const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
    try {
      for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to spare: the ones started and this one read them all.
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

// The files of one folder's part of a run whose tags are read: places in
// `listing` in run order (null: the listing's every file in its order),
// `count` of them, by the file's place here the ordinal of its running
// number (null: the place here), and the files that take their name from
// their own tags (null: every one; with companions, only a set's first).
struct TaggedFiles {
  const DirectoryListing& listing;
  const std::vector<std::uint32_t>* order;
  std::size_t count;
  const std::vector<std::uint32_t>* ordinals;
  const std::vector<bool>* named;
};

// Reads what the run's pattern takes of each of its files (tags, dates, the
// running number) and makes each one's stem, or says why it has none.
void ReadEveryTag(TagReader& reader, Directory& directory, const TaggedFiles& files,
                  const TagPattern& pattern, const RenameOptions& options,
                  std::vector<std::string>& tagged, std::vector<std::error_code>& untagged);

// What a file is ordered by, beside its name: unknown keys come last.
struct OrderKey {
  bool unknown = true;
  std::int64_t high = 0;
  std::uint64_t low = 0;
  bool operator<(const OrderKey& other) const {
    if (unknown != other.unknown) return other.unknown;
    return high != other.high ? high < other.high : low < other.low;
  }
};

// The key `name` of `directory` is ordered by. A date taken is in the
// camera's wall-clock time, with no zone: a modified time standing in for it
// is compared as the local clock shows it.
OrderKey KeyOf(RenameOptions::Order by, TagReader* reader, Directory& directory, const char* name);

}  // namespace zav
