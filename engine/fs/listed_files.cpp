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
  char* copy = Copy(name);
  if (kept) *kept = copy;
  if (!copy) return place;
  const char* block = blocks_.back().get();
  const auto ref = std::uint32_t(((blocks_.size() - 1) << kBlockBits) | (copy - block));
  if (place == Place::kFile) {
    name_bytes_ += name.size() + 1;
    files_.push_back(ref);
  } else {
    others_.push_back(ref);
  }
  return place;
}

void ListedFiles::Sort() {
  const auto less = [this](std::uint32_t a, std::uint32_t b) {
    return LessTerminated(At(a), At(b));
  };
  if (!std::is_sorted(files_.begin(), files_.end(), less))
    std::sort(files_.begin(), files_.end(), less);
  // The names lie in the blocks in the order they came, the table's slots
  // anywhere: a name is brought into the cache well before it is hashed,
  // its slot some entries before it is taken.
  table_ = {};
  table_.Expect(Entries());
  constexpr std::size_t kAhead = 8;
  const std::size_t entries = Entries();
  std::uint64_t hashes[kAhead];
  for (std::size_t e = 0; e < std::min(2 * kAhead, entries); ++e) __builtin_prefetch(Entry(e));
  for (std::size_t e = 0; e < std::min(kAhead, entries); ++e) hashes[e] = NameTable::Hash(Entry(e));
  for (std::size_t e = 0; e < entries; ++e) {
    const std::uint64_t hash = hashes[e % kAhead];
    if (const std::size_t later = e + kAhead; later < entries) {
      if (later + kAhead < entries) __builtin_prefetch(Entry(later + kAhead));
      hashes[later % kAhead] = NameTable::Hash(Entry(later));
      table_.Prefetch(hashes[later % kAhead]);
    }
    table_.Insert(hash, std::uint32_t(e));
  }
}

std::uint32_t ListedFiles::FindEntry(std::string_view name, std::uint64_t hash, bool fold) const {
  // Names equal once folded share a hash: the lowest number among them is
  // the first, wherever the table placed each.
  std::uint32_t first = NameTable::kNone;
  table_.Find(hash, [&](std::uint32_t entry) {
    if (entry < first && NameTable::Same(Entry(entry), name, fold)) first = entry;
    return !fold && first != NameTable::kNone;  // an exact name is listed once
  });
  return first;
}

std::size_t ListedFiles::Find(std::string_view name) const {
  const std::uint32_t entry = FindEntry(name, NameTable::Hash(name), false);
  return entry < files_.size() ? entry : kNone;
}

std::size_t ListedFiles::FindFolded(std::string_view name) const {
  const std::uint32_t entry = FindEntry(name, NameTable::Hash(name), true);
  return entry < files_.size() ? entry : kNone;
}

bool ListedFiles::Holds(std::string_view name) const {
  return FindEntry(name, NameTable::Hash(name), false) != NameTable::kNone;
}

}  // namespace zav
