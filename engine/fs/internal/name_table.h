// SPDX-License-Identifier: MIT
// A set of names, each with a small state, as 64-bit words in an
// open-addressing table: a 61-bit hash of the name's bytes and its state.
// A million names thus cost some 20 bytes each; two names sharing a hash
// (odds about 1 in 10^11 for such a table) would make one answer of the dry
// run wrong, never the real run. Internal to the engine's POSIX files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

  // The key of `name`, or with `fold` of its spelling in lower case.
  static std::uint64_t Key(std::string_view name, bool fold) {
    if (fold && std::any_of(name.begin(), name.end(), [](char c) { return AsciiLower(c) != c; })) {
      thread_local std::string lower;
      lower.assign(name);
      AsciiLower(lower);
      name = lower;
    }
    return std::hash<std::string_view>{}(name) & ~std::uint64_t(kMaxState);
  }

  // Sizes the table at once for `names` names, sparing the copies of growing.
  void Expect(std::size_t names) { expected_ = names; }

  // Empties the table, keeping its room.
  void Clear() {
    std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
  }

  std::uint8_t Find(std::uint64_t key) const {
    const std::size_t slot = Slot(key);
    return slot == kNowhere ? 0 : StateAt(slot);
  }

  // Gives `key` the state `state`, 1 to kMaxState.
  void Set(std::uint64_t key, std::uint8_t state) {
    if ((used_ + 1) * 4 > slots_.size() * 3)
      Resize(slots_.empty() ? std::max<std::size_t>(1024, expected_ / 3 * 4 + 4)
                            : slots_.size() * 2);
    for (std::size_t i = Start(key);; i = Next(i)) {
      if (slots_[i] == 0) ++used_;
      if (slots_[i] == 0 || (slots_[i] & ~std::uint64_t(kMaxState)) == key) {
        slots_[i] = key | state;  // never 0: every stored state is at least 1
        return;
      }
    }
  }

  // Where `key` is kept, or kNowhere: a place that holds while no key is
  // added, for a state kept beside the table.
  static constexpr std::size_t kNowhere = ~std::size_t(0);
  std::size_t Slot(std::uint64_t key) const {
    if (slots_.empty()) return kNowhere;
    for (std::size_t i = Start(key);; i = Next(i)) {
      if (slots_[i] == 0) return kNowhere;
      if ((slots_[i] & ~std::uint64_t(kMaxState)) == key) return i;
    }
  }
  std::uint8_t StateAt(std::size_t slot) const { return std::uint8_t(slots_[slot] & kMaxState); }
  // Gives the key kept at `slot` the state `state`, 1 to kMaxState.
  void SetAt(std::size_t slot, std::uint8_t state) {
    slots_[slot] = (slots_[slot] & ~std::uint64_t(kMaxState)) | state;
  }
  std::size_t Slots() const { return slots_.size(); }
  std::size_t Size() const { return used_; }

  // Brings the slot where `key` starts into the cache ahead of its use.
  void Prefetch(std::uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Start(key)]);
  }

 private:
  // The high 32 bits of the hash spread over any table size below 2^32.
  std::size_t Start(std::uint64_t key) const {
    return std::size_t(((key >> 32) * std::uint64_t(slots_.size())) >> 32);
  }
  std::size_t Next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void Resize(std::size_t size) {
    std::vector<std::uint64_t> old(size, 0);
    old.swap(slots_);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = Start(slot);
      while (slots_[i] != 0) i = Next(i);
      slots_[i] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace zav
