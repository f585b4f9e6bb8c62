// SPDX-License-Identifier: MIT
// A set of names, each with a small state, as 48-bit words in an
// open-addressing table: a 45-bit hash of the name's bytes and its state.
// A million names thus cost some 8 bytes each. Two names sharing a hash
// where a look-up meets them would make one answer of the dry run wrong,
// never the real run: about once in a million dry runs over a million
// files, once in ten thousand million over ten thousand. Internal to the
// engine's POSIX files.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/names/text_ops.h"

namespace zav {

class NameTable {
 public:
  // The largest state a name can have; 0 is "not in the table".
  static constexpr std::uint8_t kMaxState = 7;

  // The key of `name`, or with `fold` of its spelling in lower case: 48 bits,
  // the lowest three left for the state.
  static std::uint64_t Key(std::string_view name, bool fold) {
    if (fold && std::any_of(name.begin(), name.end(), [](char c) { return AsciiLower(c) != c; })) {
      thread_local std::string lower;
      lower.assign(name);
      AsciiLower(lower);
      name = lower;
    }
    return std::hash<std::string_view>{}(name)&kKeyBits;
  }

  // Sizes the table at once for `names` names, sparing the copies of growing.
  void Expect(std::size_t names) { expected_ = names; }

  // Empties the table, keeping its room.
  void Clear() {
    std::fill(bytes_.begin(), bytes_.end(), 0);
    used_ = 0;
  }

  std::uint8_t Find(std::uint64_t key) const {
    const std::size_t slot = Slot(key);
    return slot == kNowhere ? 0 : StateAt(slot);
  }

  // Gives `key` the state `state`, 1 to kMaxState.
  void Set(std::uint64_t key, std::uint8_t state) {
    if ((used_ + 1) * 4 > slots_ * 3)
      Resize(slots_ == 0 ? std::max<std::size_t>(1024, expected_ / 3 * 4 + 4) : slots_ * 2);
    for (std::size_t i = Start(key);; i = Next(i)) {
      const std::uint64_t word = Load(i);
      if (word == 0) ++used_;
      if (word == 0 || (word & kKeyBits) == key) {
        Store(i, key | state);  // never 0: every stored state is at least 1
        return;
      }
    }
  }

  // Where `key` is kept, or kNowhere: a place that holds while no key is
  // added, for a state kept beside the table.
  static constexpr std::size_t kNowhere = ~std::size_t(0);
  std::size_t Slot(std::uint64_t key) const {
    if (slots_ == 0) return kNowhere;
    for (std::size_t i = Start(key);; i = Next(i)) {
      const std::uint64_t word = Load(i);
      if (word == 0) return kNowhere;
      if ((word & kKeyBits) == key) return i;
    }
  }
  std::uint8_t StateAt(std::size_t slot) const { return std::uint8_t(Load(slot) & kMaxState); }
  // Gives the key kept at `slot` the state `state`, 1 to kMaxState.
  void SetAt(std::size_t slot, std::uint8_t state) { Store(slot, (Load(slot) & kKeyBits) | state); }
  std::size_t Slots() const { return slots_; }
  std::size_t Size() const { return used_; }

  // Brings the slot where `key` starts into the cache ahead of its use.
  void Prefetch(std::uint64_t key) const {
    if (slots_ != 0) __builtin_prefetch(&bytes_[kSlot * Start(key)]);
  }

 private:
  static constexpr std::size_t kSlot = 6;  // bytes a word takes
  static constexpr std::uint64_t kWord = (std::uint64_t(1) << 48) - 1;
  static constexpr std::uint64_t kKeyBits = kWord & ~std::uint64_t(kMaxState);

  // A word, little-endian in its six bytes; every slot is followed by two
  // bytes more, so that a word is read in one 8-byte load.
  static std::uint64_t WordAt(const std::vector<unsigned char>& bytes, std::size_t i) {
    std::uint64_t word;
    std::memcpy(&word, &bytes[kSlot * i], sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word & kWord;
  }
  std::uint64_t Load(std::size_t i) const { return WordAt(bytes_, i); }
  void Store(std::size_t i, std::uint64_t word) {
    for (std::size_t b = 0; b < kSlot; ++b)
      bytes_[kSlot * i + b] = (unsigned char)(word >> (8 * b));
  }

  // 32 of the key's bits spread over any table size below 2^32.
  std::size_t Start(std::uint64_t key) const {
    return std::size_t((((key >> 16) & 0xffffffffu) * std::uint64_t(slots_)) >> 32);
  }
  std::size_t Next(std::size_t i) const { return i + 1 == slots_ ? 0 : i + 1; }

  void Resize(std::size_t size) {
    std::vector<unsigned char> old(kSlot * size + 2, 0);
    old.swap(bytes_);
    const std::size_t old_slots = slots_;
    slots_ = size;
    for (std::size_t o = 0; o < old_slots; ++o) {
      const std::uint64_t word = WordAt(old, o);
      if (word == 0) continue;
      std::size_t i = Start(word);
      while (Load(i) != 0) i = Next(i);
      Store(i, word);
    }
  }

  std::vector<unsigned char> bytes_;
  std::size_t slots_ = 0;
  std::size_t used_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace zav
