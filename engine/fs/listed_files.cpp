// SPDX-License-Identifier: MIT
#include "engine/fs/listed_files.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zav {
namespace {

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

// Same as ListingLess(a, b) for a NUL-terminated `a`, without measuring it:
// a look-up compares a name with some twenty listed ones.
bool LessThan(const char* a, std::string_view b) noexcept {
  for (std::size_t i = 0; i < b.size(); ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;  // a shorter `a` ends in a NUL, below any byte of `b`
  }
  if (a[b.size()] != '\0') return false;
  return std::memcmp(a, b.data(), b.size()) < 0;
}

// Whether the NUL-terminated `a` is `b`, or with `fold` the same with A-Z as
// a-z, without measuring `a`.
bool Same(const char* a, std::string_view b, bool fold) noexcept {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!fold || a[i] == '\0' ||
        Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[b.size()] == '\0';
}

}  // namespace

char* ListedFiles::Copy(std::string_view name) {
  const std::size_t size = name.size() + 1;
  if (size > room_) {
    if (blocks_.size() == kMaxBlocks) {
      overflowed_ = true;
      return nullptr;
    }
    // A longer name gets a block of its own, where it starts near the top.
    room_ = std::max(kBlock, size);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(room_));
    free_ = blocks_.back().get();
  }
  char* copy = free_;
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  free_ += size;
  room_ -= size;
  return copy;
}

ListedFiles::Place ListedFiles::Add(std::string_view name, EntryKind kind, const char** kept) {
  const Place place = name.empty() || name.front() == '.' ? Place::kHidden
                      : kind != EntryKind::kFile          ? Place::kOther
                                                          : Place::kFile;
  if (place == Place::kOther) {
    others_.append(name);
    others_.push_back('\0');
  }
  if (place != Place::kFile && !kept) return place;
  char* copy = Copy(name);
  if (kept) *kept = copy;
  if (!copy) return place;
  if (place == Place::kFile) {
    name_bytes_ += name.size() + 1;
    const char* block = blocks_.back().get();
    files_.push_back(std::uint32_t(((blocks_.size() - 1) << kBlockBits) | (copy - block)));
  }
  return place;
}

void ListedFiles::Sort() {
  const auto less = [this](std::uint32_t a, std::uint32_t b) {
    return LessTerminated(At(a), At(b));
  };
  if (!std::is_sorted(files_.begin(), files_.end(), less))
    std::sort(files_.begin(), files_.end(), less);
}

std::size_t ListedFiles::Find(std::string_view name) const {
  const auto it =
      std::lower_bound(files_.begin(), files_.end(), name,
                       [this](std::uint32_t e, std::string_view n) { return LessThan(At(e), n); });
  if (it != files_.end() && Same(At(*it), name, false)) return std::size_t(it - files_.begin());
  return kNone;
}

std::size_t ListedFiles::FindFolded(std::string_view name) const {
  // The listing's order puts names equal once folded side by side.
  const auto it = std::lower_bound(files_.begin(), files_.end(), name,
                                   [this](std::uint32_t e, std::string_view n) {
                                     const char* listed = At(e);
                                     return LessThan(listed, n) && !Same(listed, n, true);
                                   });
  if (it != files_.end() && Same(At(*it), name, true)) return std::size_t(it - files_.begin());
  return kNone;
}

bool ListedFiles::Holds(std::string_view name) const {
  if (Find(name) != kNone) return true;
  for (std::size_t at = 0; at < others_.size(); at = others_.find('\0', at) + 1)
    if (std::string_view(others_.data() + at) == name) return true;
  return false;
}

}  // namespace zav
