// SPDX-License-Identifier: MIT
#include "engine/fs/listed_files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zav {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = kOnes * 0x80;

// The high bit of each byte of `w` that is not zero.
constexpr std::uint64_t NonZeroBytes(std::uint64_t w) noexcept {
  return (((w & ~kHigh) + ~kHigh) | w) & kHigh;
}
// The high bit of the lowest zero byte of `w`, exactly; bits above it may
// be set too, and are never looked at.
constexpr std::uint64_t LowestZeroByte(std::uint64_t w) noexcept {
  return (w - kOnes) & ~w & kHigh;
}

// Same as ListingLess over NUL-terminated names, without measuring them,
// eight bytes at a time: names of one folder share long beginnings. A name
// may be read up to seven bytes past its NUL, which its block allows.
bool LessTerminated(const char* a, const char* b) noexcept {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  for (std::size_t i = 0;; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const std::uint64_t fx = AsciiLowerWord(x), fy = AsciiLowerWord(y);
    // The first byte that differs once folded, or ends both names (where
    // one alone ends, the bytes differ).
    const std::uint64_t stop = NonZeroBytes(fx ^ fy) | LowestZeroByte(x);
    if (!stop) continue;
    const unsigned shift = unsigned(std::countr_zero(stop)) & ~7u;
    const auto cx = static_cast<unsigned char>(fx >> shift);
    const auto cy = static_cast<unsigned char>(fy >> shift);
    if (cx != cy) return cx < cy;  // a name that ends there is the lower
    break;                         // both end there, equal once folded
  }
  return std::strcmp(a, b) < 0;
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
    // Zeroed, with room past the last name, for the compare's wide reads.
    blocks_.push_back(std::make_unique<char[]>(room_ + kReadPast));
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
