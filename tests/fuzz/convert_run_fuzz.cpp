// SPDX-License-Identifier: MIT
// Fuzzes whole conversion runs over a directory held in memory: arbitrary
// names (hidden ones, directories and devices among them), arbitrary options
// and renames that fail at random. Whatever the bytes, no new name that is
// empty, holds a NUL, is absolute or climbs out with ".." reaches the file
// system, every file is listed in order and computed with TransformName, and
// the observer hears exactly the renames that were done. A name from tags
// is drawn too: the files here carry none, so every one is refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/names/name_filter.h"
#include "tests/fuzz/fuzz_options.h"
#include "tests/support/listing_order.h"
#include "tests/support/property_check.h"
#include "tests/support/rename_recorder.h"

namespace {

using zav::testing::Check;

bool Escapes(std::string_view name) {
  if (name.empty() || name.front() == '/') return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// A last component that is empty or starts with "." (hidden, or "." itself).
bool Hides(std::string_view name) {
  const std::string_view leaf = name.substr(name.rfind('/') + 1);
  return leaf.empty() || leaf.front() == '.';
}

struct Memory {
  std::map<std::string, zav::EntryKind> entries;
  std::uint32_t fail_mask = 0;  // rename call k fails when bit k is set
  int calls = 0;
  std::vector<std::pair<std::string, std::string>> done;  // renames carried out
};

class MemoryDirectory final : public zav::Directory {
 public:
  explicit MemoryDirectory(Memory& memory) : memory_(memory) {}
  const std::string& Path() const override { return path_; }
  std::error_code List(zav::EntrySink& sink) override {
    std::uint64_t inode = 0;
    for (const auto& [name, kind] : memory_.entries) sink.OnEntry(name, kind, ++inode);
    return {};
  }
  std::error_code Rename(const char* from, const char* to) override {
    const std::string_view new_name(to);
    Check(!new_name.empty() && !Escapes(new_name), "only names inside the directory are renamed");
    Check(!Hides(new_name), "no name that would hide the file reaches the file system");
    const auto it = memory_.entries.find(from);
    Check(it != memory_.entries.end() && it->second == zav::EntryKind::kFile && from[0] != '.',
          "only listed files are renamed");
    Check(new_name != from, "an unchanged name is not renamed");
    if (memory_.fail_mask >> (memory_.calls++ % 32) & 1)
      return std::make_error_code(std::errc::io_error);
    if (new_name.find('/') != std::string_view::npos)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    if (memory_.entries.count(to)) return std::make_error_code(std::errc::file_exists);
    memory_.entries.erase(it);
    memory_.entries.emplace(to, zav::EntryKind::kFile);
    memory_.done.emplace_back(from, to);
    return {};
  }

 private:
  Memory& memory_;
  std::string path_ = "/memory";
};

class MemoryFileSystem final : public zav::FileSystem {
 public:
  explicit MemoryFileSystem(Memory& memory) : memory_(memory) {}
  bool IsDirectory(const std::string&) override { return true; }
  std::error_code OpenDirectory(const std::string&,
                                std::unique_ptr<zav::Directory>& directory) override {
    directory = std::make_unique<MemoryDirectory>(memory_);
    return {};
  }

 private:
  Memory& memory_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  zav::RenameOptions options = zav::fuzzing::ConsumeOptions(input);
  // Each file's name is its own here: sets of companions, named after their
  // first file, have their own tests.
  options.WithCompanions = false;
  Memory memory;
  memory.fail_mask = input.ConsumeIntegral<std::uint32_t>();
  const int count = input.ConsumeIntegralInRange(0, 24);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    std::string name = input.ConsumeRandomLengthString(64);
    // What readdir can give: no "/" or NUL, never "." or "..".
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == "..") continue;
    const int kind = input.ConsumeIntegralInRange(0, 5);
    memory.entries.emplace(name, kind == 4   ? zav::EntryKind::kDirectory
                                 : kind == 5 ? zav::EntryKind::kOther
                                             : zav::EntryKind::kFile);
  }

  std::vector<std::string> listed;
  for (const auto& [name, kind] : memory.entries)
    if (kind == zav::EntryKind::kFile && name[0] != '.') listed.push_back(name);
  std::sort(listed.begin(), listed.end(), zav::testing::FoldedOrderLess);
  const auto before = memory.entries.size();

  MemoryFileSystem fs(memory);
  zav::DirectoryListing listing;
  zav::testing::RenameRecorder recorder;
  const zav::RunSummary summary = zav::ConvertDirectory(fs, listing, options, "/memory", recorder);
  // A tag pattern that does not parse stops the run before its first file.
  zav::TagPattern pattern;
  zav::TagPatternMistake mistake;
  const bool from_tags = !options.FromTags.empty();
  if (from_tags && !zav::ParseTagPattern(options.FromTags, pattern, mistake)) {
    Check(summary.error == zav::TagError::kBadPattern, "a bad pattern is the run's error");
    Check(memory.entries.size() == before && memory.done.empty() && recorder.events.empty(),
          "a bad pattern renames nothing");
    return 0;
  }
  Check(!summary.error, "the run succeeds");

  Check(memory.entries.size() == before, "no entry is lost");
  Check(listing.Count() == listed.size(), "every file is listed");
  for (std::size_t i = 0; i < listed.size(); ++i)
    Check(listing.Name(i) == listed[i], "listing order");
  // The run's files: those the filter takes, in the order asked for.
  std::vector<std::string> taken;
  const zav::FileFilter filter(options);
  for (const auto& name : listed)
    if (filter.Takes(name)) taken.push_back(name);
  // The files held in memory have no size or times to be read: ordered by
  // any of them, every key is unknown and the names keep their order.
  if (options.NaturalOrder || options.OrderBy == zav::RenameOptions::Order::kNatural)
    std::stable_sort(taken.begin(), taken.end(), [](const std::string& a, const std::string& b) {
      return zav::NaturalLess(a, b);
    });
  Check(recorder.counters_agree && recorder.counters == taken.size(),
        "counters follow the renames");

  // A pattern of the running number and text reads nothing of the files:
  // the names it gives are held to the checks above alone.
  if (from_tags && pattern.UsesNumber() && !pattern.UsesTags() &&
      !pattern.UsesDate(zav::FileDate::kModified) && !pattern.UsesDate(zav::FileDate::kCreated) &&
      !pattern.UsesDate(zav::FileDate::kTaken))
    return 0;
  // The files held in memory carry no tags, sizes or times (nor can they be
  // opened): each is refused with its reason and no new name, and none is
  // renamed.
  if (from_tags) {
    Check(recorder.events.size() == taken.size() && memory.done.empty(),
          "every file without tags is refused");
    for (std::size_t i = 0; i < taken.size(); ++i)
      Check(recorder.events[i].old_name == taken[i] && recorder.events[i].new_name.empty() &&
                recorder.events[i].reason,
            "a file without tags is refused with its reason");
    return 0;
  }

  // Each changed name is reported once, with the name TransformName gives
  // it; names the engine refuses never reach the file system. Files are told
  // in the order they are renamed (a file whose new name another one holds
  // waits for it to move), so the renames done, read through the temporary
  // names of cycles, are the reported renames in the order reported.
  std::map<std::string, std::string> changed;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    std::string new_name =
        zav::TransformName(taken[i], i, zav::EffectiveOptions(options, taken.size()));
    if (new_name != taken[i]) changed.emplace(taken[i], std::move(new_name));
  }
  std::vector<std::pair<std::string, std::string>> reported_done;
  std::set<std::string> told;
  for (const zav::testing::RenameEvent& event : recorder.events) {
    const auto it = changed.find(event.old_name);
    Check(it != changed.end() && told.insert(event.old_name).second, "each file told once");
    Check(event.new_name == it->second, "reported names");
    const std::string& new_name = it->second;
    const bool refused =
        new_name.find('\0') != std::string::npos || Escapes(new_name) || Hides(new_name);
    if (refused) Check(event.reason.category() == zav::EngineCategory(), "refused by the engine");
    if (!event.reason) reported_done.emplace_back(event.old_name, new_name);
  }
  Check(told.size() == changed.size(), "every changed name is reported");
  std::map<std::string, std::string> aside;  // temporary name -> the file's old name
  std::vector<std::pair<std::string, std::string>> done;
  for (const auto& [from, to] : memory.done) {
    if (const auto back = aside.find(from); back != aside.end()) {
      // Out of a temporary name: to the new one, or back to the old.
      if (to != back->second) done.emplace_back(back->second, to);
      aside.erase(back);
    } else if (const auto it = changed.find(from); it != changed.end() && it->second == to) {
      done.emplace_back(from, to);
    } else {
      Check(!changed.count(to) && !std::binary_search(listed.begin(), listed.end(), to,
                                                      zav::testing::FoldedOrderLess),
            "a file steps aside only to a name of no file");
      aside.emplace(to, from);
    }
  }
  // Only a file whose way back failed too stays under its temporary name,
  // and the observer is told so.
  for (const auto& left : aside) {
    const std::string told_left = " " + left.second + " under " + left.first;
    Check(std::count_if(recorder.log.begin(), recorder.log.end(),
                        [&](const std::string& line) {
                          return line.starts_with("left ") && line.ends_with(told_left);
                        }) == 1,
          "a file left under a temporary name is told");
  }
  Check(done == reported_done, "the renames done are those reported, in order");
  return 0;
}
