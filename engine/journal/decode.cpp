// SPDX-License-Identifier: MIT
// Reading a journal back: every field checked, every record's seal too.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/fs/rename_rules.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"

namespace zav {
namespace {

// Reads the journal's fields one by one; any mismatch fails for good.
class Reader {
 public:
  // Holds a view rather than a copy, so the bytes must outlive the reader. Copies share those
  // bytes but each moves its own position.
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  std::string_view Since(std::size_t start) const { return bytes_.substr(start, pos_ - start); }

  // Has no bounds check of its own: callers must rule out AtEnd first.
  char Peek() const { return bytes_[pos_]; }
  void Skip() { ++pos_; }

  // On a mismatch the position stays put, so callers can try one spelling after another. Near the
  // end substr yields a shorter piece, which simply compares unequal.
  bool Literal(std::string_view text) {
    if (bytes_.substr(pos_, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }

  bool Number(std::uint64_t& value) {
    const std::size_t start = pos_;
    value = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      const std::uint64_t digit = std::uint64_t(bytes_[pos_] - '0');
      // Tested before multiplying, so the value can never wrap. With 1844674407370955161 read so
      // far, a 5 still fits and gives UINT64_MAX, while a 6 lowers the limit to
      // 1844674407370955160 and is refused.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++pos_;
    }
    // One way only of writing each number: no leading zeros.
    return pos_ > start && (pos_ - start == 1 || bytes_[start] != '0');
  }

  // What AppendBirth wrote.
  bool Birth(BirthTime& birth) {
    birth = BirthTime();
    if (Literal("unknown")) return true;
    const bool before_epoch = Literal("-");
    std::uint64_t seconds;
    // The INT64_MAX limit keeps the casts and the negation below in range. "-0" is refused because
    // zero seconds are written without a sign.
    if (!Number(seconds) || seconds > std::uint64_t(INT64_MAX) || (before_epoch && seconds == 0) ||
        !Literal("."))
      return false;
    // Exactly nine digits, zero padded, so the value stays below 1,000,000,000 and fits 32 bits.
    // "-3.500000000" gives seconds -3 and nanoseconds 500000000: the sign belongs to the seconds
    // alone.
    std::uint32_t nanoseconds = 0;
    for (int i = 0; i < 9; ++i) {
      if (pos_ >= bytes_.size() || bytes_[pos_] < '0' || bytes_[pos_] > '9') return false;
      nanoseconds = nanoseconds * 10 + std::uint32_t(bytes_[pos_++] - '0');
    }
    birth = {before_epoch ? -std::int64_t(seconds) : std::int64_t(seconds), nanoseconds, true};
    return true;
  }

  bool Bytes(std::string& out) {
    std::uint64_t size;
    // The size is compared with what is left, not added to the position, since a huge size could
    // overflow that sum. The length alone decides where the bytes end, so "3:a b" reads "a b",
    // space included.
    if (!Number(size) || !Literal(":") || size > bytes_.size() - pos_) return false;
    out = std::string(bytes_.substr(pos_, size));
    pos_ += size;
    return true;
  }

  // The end Seal wrote for the bytes read since `start`, and the checksum matching them.
  bool Sealed(std::size_t start, std::string_view label) {
    // Must be computed before the label is read: Seal takes its checksum before appending the
    // label, so neither label nor digits are covered.
    const std::uint32_t crc = JournalChecksum(Since(start));
    std::uint32_t stored;
    return Literal(label) && Crc(stored) && Literal("\n") && stored == crc;
  }

 private:
  // Eight lowercase hex digits, the highest first: "0000001f" gives 31. Uppercase is refused,
  // which leaves one spelling for each checksum.
  bool Crc(std::uint32_t& crc) {
    crc = 0;
    for (int i = 0; i < 8; ++i) {
      if (pos_ >= bytes_.size()) return false;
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

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A name the run could have listed: one entry of the directory, not hidden
// (a run never lists those).
bool IsEntryName(std::string_view name) {
  // The test for a leading dot also rules out "." and "..", and the one for a slash keeps a name
  // from leading into another directory.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Which version a journal is, from its first line; 0 for none known.
int Version(Reader& in) {
  if (in.Literal(kJournalMagic)) return 3;
  if (in.Literal(kJournalMagicVersion2)) return 2;
  if (in.Literal(kJournalMagicVersion1)) return 1;
  return 0;
}

// The directory the run was on: all that is needed to pass a journal by.
bool DecodeHeader(Reader& in, RunRecord& record, int& version) {
  version = Version(in);
  const bool births = version >= 2;
  std::uint64_t device, inode;
  BirthTime birth;
  if (version == 0 || !in.Literal("directory ") || !in.Bytes(record.directory) ||
      !in.Literal("\nidentity ") || !in.Number(device) || !in.Literal(" ") || !in.Number(inode) ||
      (births && (!in.Literal(" ") || !in.Birth(birth))) || !in.Literal("\n"))
    return false;
  // Set only once the whole header has been read, whereas the directory's path is filled in as
  // soon as it is parsed. In version 1 the birth time keeps its default.
  record.directory_id = {device, inode, birth};
  return true;
}

// A failure as version 3 records it: its place and its error.
bool DecodeFailure(Reader& in, JournalFailure& f) {
  const std::size_t start = in.Position();
  while (!in.AtEnd() && ((in.Peek() >= 'a' && in.Peek() <= 'z') || in.Peek() == '-')) in.Skip();
  // The name runs up to the first byte that is neither a lowercase letter nor "-": "generic 2"
  // gives the generic category and value 2. An unknown name gives null and fails the record.
  const std::error_category* category = CategoryNamed(in.Since(start));
  std::uint64_t value;
  if (!category || !in.Literal(" ") || !in.Number(value) || value > std::uint64_t(INT32_MAX))
    return false;
  f.error = std::error_code(int(value), *category);
  return true;
}

// Everything is parsed into locals and copied to the record only after the seal matches, so a
// closing that fails leaves the record as it was.
bool DecodeClosing(Reader& in, RunRecord& record, int version) {
  const std::size_t start = in.Position();
  std::uint64_t renamed, failed, count;
  bool interrupted;
  if (!in.Literal("closing ") || !in.Number(renamed) || !in.Literal(" ") || !in.Number(failed))
    return false;
  if (in.Literal(" finished ")) {
    interrupted = false;
  } else if (in.Literal(" interrupted ")) {
    interrupted = true;
  } else {
    return false;
  }
  if (!in.Number(count) || !in.Literal("\n")) return false;
  // No room is reserved from the count, which is unproven until the seal is checked. A count too
  // high fails at the first missing "failure ".
  std::vector<JournalFailure> failures;
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalFailure f;
    if (!in.Literal("failure ")) return false;
    // The version picks the whole layout of the line: "failure 7 generic 2" from version 3 on,
    // three length-prefixed texts before.
    if (version >= 3 ? !in.Number(f.place) || !in.Literal(" ") || !DecodeFailure(in, f)
                     : !in.Bytes(f.old_name) || !in.Literal(" ") || !in.Bytes(f.new_name) ||
                           !in.Literal(" ") || !in.Bytes(f.reason))
      return false;
    if (!in.Literal("\n")) return false;
    failures.push_back(std::move(f));
  }
  if (!in.Sealed(start, "end ")) return false;
  record.closed = true;
  record.renamed = renamed;
  record.failed = failed;
  record.interrupted = interrupted;
  record.failures = std::move(failures);
  return true;
}

// The time is parsed because the layout and the seal include it, but it is not kept.
bool DecodeUndone(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time;
  if (!in.Literal("undone ") || !in.Number(time)) return false;
  if (!in.Sealed(start, " ")) return false;
  record.undone = true;
  return true;
}

// Only after a plan of no files, which then stands for a run without a journal.
bool DecodeUnrecorded(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time;
  if (!record.files.empty() || !in.Literal("unrecorded ") || !in.Number(time)) return false;
  if (!in.Sealed(start, " ")) return false;
  record.unrecorded = true;
  return true;
}

// "partly undone 50 3 2" means time 50, 3 files given back and 2 left. A later such record
// replaces the counts of an earlier one.
bool DecodePartlyUndone(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time, given_back, left;
  if (!in.Literal("partly undone ") || !in.Number(time) || !in.Literal(" ") ||
      !in.Number(given_back) || !in.Literal(" ") || !in.Number(left))
    return false;
  if (!in.Sealed(start, " ")) return false;
  record.partly_undone = true;
  record.given_back = given_back;
  record.left = left;
  return true;
}

}  // namespace

std::error_code DecodeJournal(std::string_view bytes, RunRecord& record) {
  record = RunRecord();
  Reader in(bytes);
  const std::error_code damaged = JournalError::kDamaged;
  int version;
  if (!DecodeHeader(in, record, version)) return damaged;
  const bool births = version >= 2;
  std::uint64_t time, count;
  if (!in.Literal("time ") || !in.Number(time) || !in.Literal("\noptions ") ||
      !in.Bytes(record.options) || !in.Literal("\nfiles ") || !in.Number(count) ||
      !in.Literal("\n"))
    return damaged;
  // A time beyond the signed range is capped instead of turning negative.
  record.time = std::int64_t(std::min<std::uint64_t>(time, INT64_MAX));
  // Each file takes at least 8 bytes: a damaged count reserves no more than that.
  record.files.reserve(std::min<std::uint64_t>(count, bytes.size() / 8));
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalFile file;
    // Names are checked as well as sealed, since a checksum shows only that bytes match, not that
    // they make usable names.
    if (!in.Number(file.inode) || !in.Literal(" ") ||
        (births && (!in.Birth(file.birth) || !in.Literal(" "))) || !in.Bytes(file.old_name) ||
        !in.Literal(" ") || !in.Bytes(file.new_name) || !in.Literal("\n") ||
        !IsEntryName(file.old_name) || CheckNewName(file.new_name))
      return damaged;
    record.files.push_back(std::move(file));
  }
  // Sealed from byte 0, so the checksum covers the first line, the header and every file. Until it
  // passes the record may already hold files, so callers must look at the error first.
  if (!in.Sealed(0, "plan ")) return damaged;
  while (!in.AtEnd()) {
    Reader probe = in;
    if (DecodeClosing(probe, record, version) || DecodeUndone(probe, record) ||
        DecodePartlyUndone(probe, record) || DecodeUnrecorded(probe, record)) {
      in = probe;
      continue;
    }
    // The plan has passed its seal by now, so this still returns success. Reading stops here
    // because the records carry no length to skip by.
    record.tail_damaged = true;
    break;
  }
  return {};
}

// Checks no seal, so the start of a journal is enough: Rotate passes only its first 64 KiB.
bool DecodeJournalDirectory(std::string_view bytes, RunRecord& record) {
  Reader in(bytes);
  int version;
  return DecodeHeader(in, record, version);
}

}  // namespace zav
