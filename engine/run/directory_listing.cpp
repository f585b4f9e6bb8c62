// SPDX-License-Identifier: MIT
#include "engine/run/directory_listing.h"

#include <algorithm>
#include <cstring>

namespace zav {
namespace {

// The listing keeps its names in blocks of this size (a longer name gets a
// block of its own).
constexpr std::size_t kNameBlock = std::size_t(1) << 20;

constexpr unsigned char Fold(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c;
}

// Same as ListingLess over NUL-terminated names, without measuring them.
bool LessTerminated(const char* a, const char* b) noexcept {
  const char* a0 = a;
  const char* b0 = b;
  for (;; ++a, ++b) {
    const unsigned char x = Fold(static_cast<unsigned char>(*a));
    const unsigned char y = Fold(static_cast<unsigned char>(*b));
    if (x != y) return x < y;
    if (x == 0) break;
  }
  return std::strcmp(a0, b0) < 0;
}

}  // namespace

std::string_view DirectoryListing::Name(std::size_t index) const noexcept {
  const char* name = CName(index);
  return {name, std::strlen(name)};
}

bool DirectoryListing::Holds(std::string_view name) const {
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), name,
                       [](const Entry& e, std::string_view n) { return ListingLess(e.name, n); });
  if (it != entries_.end() && std::string_view(it->name) == name) return true;
  for (std::size_t at = 0; at < others_.size(); at = others_.find('\0', at) + 1)
    if (std::string_view(others_.data() + at) == name) return true;
  return false;
}

std::error_code DirectoryListing::Show(Directory& directory) {
  return Read(directory);
}

std::error_code DirectoryListing::Refresh(FileSystem& fs) {
  if (path_.empty()) return {};
  std::unique_ptr<Directory> directory;
  if (auto error = fs.OpenDirectory(path_, directory)) {
    return Forget(error);
  }
  return Read(*directory);
}

std::error_code DirectoryListing::Forget(std::error_code error) {
  blocks_.clear();
  borrowed_.reset();
  name_bytes_ = 0;
  entries_.clear();
  others_.clear();
  return error;
}

std::error_code DirectoryListing::Read(Directory& directory) {
  // Collects the ordinary files of the directory; the other entries not
  // hidden go into one string, as there are seldom many.
  struct Collector final : EntrySink {
    std::vector<std::unique_ptr<char[]>> blocks;
    char* free = nullptr;
    std::size_t room = 0;
    std::size_t name_bytes = 0;
    std::vector<Entry> entries;
    std::string others;
    std::shared_ptr<const void> borrowed;
    void NamesKeptBy(std::shared_ptr<const void> owner) override { borrowed = std::move(owner); }
    void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) override {
      if (name.empty() || name.front() == '.') return;
      if (kind != EntryKind::kFile) {
        others.append(name);
        others.push_back('\0');
        return;
      }
      const std::size_t size = name.size() + 1;
      name_bytes += size;
      if (borrowed) {
        entries.push_back({name.data(), inode});
        return;
      }
      if (size > room) {
        room = std::max(kNameBlock, size);
        blocks.push_back(std::make_unique_for_overwrite<char[]>(room));
        free = blocks.back().get();
      }
      std::memcpy(free, name.data(), name.size());
      free[name.size()] = '\0';
      entries.push_back({free, inode});
      free += size;
      room -= size;
    }
  } collector;
  path_ = directory.Path();
  if (auto error = directory.List(collector)) {
    return Forget(error);
  }
  // A directory that reports its entries in this order already (the dry
  // run's, read again unchanged) is not sorted again.
  const auto less = [](const Entry& a, const Entry& b) { return LessTerminated(a.name, b.name); };
  if (!std::is_sorted(collector.entries.begin(), collector.entries.end(), less))
    std::sort(collector.entries.begin(), collector.entries.end(), less);
  blocks_.swap(collector.blocks);
  borrowed_.swap(collector.borrowed);
  name_bytes_ = collector.name_bytes;
  entries_.swap(collector.entries);
  others_.swap(collector.others);
  return {};
}

}  // namespace zav
