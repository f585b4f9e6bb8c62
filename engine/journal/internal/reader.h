// SPDX-License-Identifier: MIT
// The fields of a journal's text records, read one by one: shared by the
// reader of today's journals and that of the versions before. Internal to
// the journal stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fs/file_system.h"
#include "engine/journal/internal/record_format.h"

namespace zav {

// Reads the journal's fields one by one; any mismatch fails for good.
class Reader {
 public:
  explicit Reader(std::string_view bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}

  std::size_t Position() const { return pos_; }
  // A read failed, or may yet, for want of bytes: the journal ends there.
  bool Ended() const { return ended_; }
  std::size_t Left() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  std::string_view Since(std::size_t start) const { return bytes_.substr(start, pos_ - start); }
  std::string_view Rest() const { return bytes_.substr(pos_); }

  char Peek() const { return bytes_[pos_]; }
  void Skip(std::size_t n = 1) { pos_ += n; }

  bool Literal(std::string_view text) {
    const std::string_view here = bytes_.substr(pos_, text.size());
    if (here != text) {
      if (here.size() < text.size() && text.substr(0, here.size()) == here) ended_ = true;
      return false;
    }
    pos_ += text.size();
    return true;
  }

  bool Number(std::uint64_t& value) {
    const std::size_t start = pos_;
    value = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      const std::uint64_t digit = std::uint64_t(bytes_[pos_] - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ == bytes_.size()) ended_ = true;
    // One way only of writing each number: no leading zeros.
    return pos_ > start && (pos_ - start == 1 || bytes_[start] != '0');
  }

  // What AppendBirth wrote.
  bool Birth(BirthTime& birth) {
    birth = BirthTime();
    if (Literal("unknown")) return true;
    const bool before_epoch = Literal("-");
    std::uint64_t seconds;
    if (!Number(seconds) || seconds > std::uint64_t(INT64_MAX) || (before_epoch && seconds == 0) ||
        !Literal("."))
      return false;
    std::uint32_t nanoseconds = 0;
    for (int i = 0; i < 9; ++i) {
      if (pos_ >= bytes_.size()) ended_ = true;
      if (pos_ >= bytes_.size() || bytes_[pos_] < '0' || bytes_[pos_] > '9') return false;
      nanoseconds = nanoseconds * 10 + std::uint32_t(bytes_[pos_++] - '0');
    }
    birth = {before_epoch ? -std::int64_t(seconds) : std::int64_t(seconds), nanoseconds, true};
    return true;
  }

  // "<length>:<bytes>", the bytes left where they are.
  bool Bytes(std::string_view& out) {
    std::uint64_t size;
    if (!Number(size) || !Literal(":")) return false;
    if (size > bytes_.size() - pos_) {
      ended_ = true;
      return false;
    }
    out = bytes_.substr(pos_, size);
    pos_ += size;
    return true;
  }
  bool Bytes(std::string& out) {
    std::string_view view;
    if (!Bytes(view)) return false;
    out.assign(view);
    return true;
  }

  // Eight lower-case hex digits, as AppendHex writes a checksum.
  bool Crc(std::uint32_t& crc) {
    crc = 0;
    for (int i = 0; i < 8; ++i) {
      if (pos_ >= bytes_.size()) {
        ended_ = true;
        return false;
      }
      const char c = bytes_[pos_++];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        return false;
      }
      crc = (crc << 4) | std::uint32_t(digit);
    }
    return true;
  }

  // The end Seal wrote for the bytes read since `start`, and the checksum matching them.
  bool Sealed(std::size_t start, std::string_view label) {
    const std::uint32_t crc = JournalChecksum(Since(start));
    std::uint32_t stored;
    return Literal(label) && Crc(stored) && Literal("\n") && stored == crc;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// A name the run could have listed: one entry of the directory, not hidden
// (a run never lists those).
inline bool IsEntryName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace zav
