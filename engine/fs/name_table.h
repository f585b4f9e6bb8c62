// SPDX-License-Identifier: MIT
// A set of names kept elsewhere, each under a number its owner gives it, as
// an open-addressing table of 8-byte slots: the number and 32 bits of the
// name's hash. The hash finds the slot and passes over most other names
// without reading them; the name itself decides, so one name is never taken
// for another. A million names cost some 11 MB beside the names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/names/text_ops.h"

namespace zav {

class NameTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;  // no number, and an empty slot

  // The hash of `name` with A-Z as a-z, eight bytes at a time: names equal
  // once folded meet in one run of slots, where Same tells them apart or
  // not, so one table serves a file system that folds case and one that
  // does not.
  static std::uint64_t Hash(std::string_view name) noexcept {
    constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15u;
    std::uint64_t h = name.size() * kMul;
    const char* p = name.data();
    std::size_t left = name.size();
    for (; left >= 8; p += 8, left -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ AsciiLowerWord(w)) * kMul;
      h ^= h >> 29;
    }
    if (left > 0) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, left);
      h = (h ^ AsciiLowerWord(w)) * kMul;
    }
    // The last mix of MurmurHash3: every bit of the name reaches the 32
    // high bits a slot keeps and the bits that place it.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return h;
  }

  // Whether the NUL-terminated `kept` is `name`, or with `fold` the same
  // with A-Z as a-z. Names hold no NUL, so `kept` is not measured first.
  static bool Same(const char* kept, std::string_view name, bool fold) {
    if (kept == name.data()) return kept[name.size()] == '\0';
    for (const char c : name) {
      const char k = *kept++;
      if (k == c) continue;
      if (!fold || k == '\0' || AsciiLower(k) != AsciiLower(c)) return false;
    }
    return *kept == '\0';
  }

  // Sizes the table at once for `names` names, sparing the copies of growing.
  void Expect(std::size_t names) { expected_ = names; }

  // The number of the name of hash `hash` that `same(number)` accepts, or
  // kNone; `same` is asked only of names whose slot holds the same 32 bits.
  template <typename SameName>
  std::uint32_t Find(std::uint64_t hash, SameName same) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t tag = Tag(hash);
    for (std::size_t i = Start(tag);; i = Next(i)) {
      const Slot& slot = slots_[i];
      if (slot.number == kNone) return kNone;
      if (slot.tag == tag && same(slot.number)) return slot.number;
    }
  }

  // Keeps `number` (not kNone) for a name of hash `hash` not kept yet.
  void Insert(std::uint64_t hash, std::uint32_t number) {
    if ((used_ + 1) * 4 > slots_.size() * 3)
      Resize(slots_.empty() ? std::max<std::size_t>(1024, expected_ / 3 * 4 + 4)
                            : slots_.size() * 2);
    Place({number, Tag(hash)});
    ++used_;
  }

  std::size_t Size() const { return used_; }
  std::size_t Slots() const { return slots_.size(); }

  // Brings the slot where `hash` starts into the cache ahead of its use.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Start(Tag(hash))]);
  }

 private:
  struct Slot {
    std::uint32_t number = kNone;
    std::uint32_t tag = 0;
  };

  static std::uint32_t Tag(std::uint64_t hash) { return std::uint32_t(hash >> 32); }
  // Where a tag starts: its bits mixed (a bijection), so that the names
  // meeting in a run of slots hold unrelated tags, then spread over any
  // table size below 2^32 without a division.
  std::size_t Start(std::uint32_t tag) const {
    tag ^= tag >> 16;
    tag *= 0x85ebca6bu;
    tag ^= tag >> 13;
    tag *= 0xc2b2ae35u;
    tag ^= tag >> 16;
    return std::size_t((std::uint64_t(tag) * slots_.size()) >> 32);
  }
  std::size_t Next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void Place(const Slot& slot) {
    std::size_t i = Start(slot.tag);
    while (slots_[i].number != kNone) i = Next(i);
    slots_[i] = slot;
  }

  void Resize(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.number != kNone) Place(slot);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace zav
