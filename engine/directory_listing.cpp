// SPDX-License-Identifier: MIT
#include "engine/directory_listing.h"

#include <algorithm>
#include <cstring>

namespace zav {
namespace {

// Keeps a sorted, in-memory listing of one directory's files and answers whether a name is in it.
// Read gathers file names into one block of NUL-terminated bytes, sorts small entries that point
// into it by offset, and keeps the names of everything else unsorted in a second block. Show and
// Refresh both end in Read, and a failure in either empties the listing through Forget. Holds
// relies on the sort and its own search using the same order.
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
    // The NUL ending a shorter name is the smallest byte, so "ab" sorts before "abc", as the size
    // test in ListingLess has it.
    if (x != y) return x < y;
    if (x == 0) break;
  }
  return std::strcmp(a0, b0) < 0;
}

}  // namespace

bool ListingLess(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // equal when folded: plain byte order decides
}

std::string_view DirectoryListing::Name(std::size_t index) const noexcept {
  const char* name = CName(index);
  return {name, std::strlen(name)};
}

bool DirectoryListing::Holds(std::string_view name) const {
  const char* base = bytes_.data();
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), name,
      [base](const Entry& e, std::string_view n) { return ListingLess(base + e.offset, n); });
  // Only identical names tie in this order, so a listed name can be nowhere but at the lower
  // bound.
  if (it != entries_.end() && std::string_view(base + it->offset) == name) return true;
  // With "src" and "lib" stored, `at` goes 0, 4, 8 and stops; this needs a NUL after every name.
  for (std::size_t at = 0; at < others_.size(); at = others_.find('\0', at) + 1)
    if (std::string_view(others_.data() + at) == name) return true;
  return false;
}

std::error_code DirectoryListing::Show(Directory& directory) {
  // Changes on disk go unnoticed here while the path stays the same; Refresh always reads again.
  if (valid_ && directory.Path() == path_) return {};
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
  // The path is kept, so a later Refresh can try the same directory again.
  valid_ = false;
  bytes_.clear();
  entries_.clear();
  others_.clear();
  return error;
}

std::error_code DirectoryListing::Read(Directory& directory) {
  std::string bytes;
  std::vector<Entry> entries;
  std::string others;
  // Collects the ordinary files of the directory into one block of bytes.
  struct Collector final : EntrySink {
    std::string& bytes;
    std::vector<Entry>& entries;
    std::string& others;
    Collector(std::string& b, std::vector<Entry>& e, std::string& o)
        : bytes(b), entries(e), others(o) {}
    void OnEntry(std::string_view name, EntryKind kind, std::uint64_t inode) override {
      if (name.empty() || name.front() == '.') return;
      std::string& to = kind == EntryKind::kFile ? bytes : others;
      // The offset is taken before the append: "b.txt" then "A" get 0 and 6. Unlike a pointer, it
      // survives the string's reallocation.
      if (kind == EntryKind::kFile) entries.push_back({bytes.size(), inode});
      to.append(name);
      to.push_back('\0');
    }
  } collector(bytes, entries, others);
  path_ = directory.Path();
  if (auto error = directory.List(collector)) {
    return Forget(error);
  }
  const char* base = bytes.data();
  std::sort(entries.begin(), entries.end(), [base](const Entry& a, const Entry& b) {
    return LessTerminated(base + a.offset, base + b.offset);
  });
  bytes_.swap(bytes);
  entries_.swap(entries);
  others_.swap(others);
  valid_ = true;
  return {};
}

}  // namespace zav
