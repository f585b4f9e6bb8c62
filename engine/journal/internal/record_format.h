// SPDX-License-Identifier: MIT
// The bytes of a journal's records, shared by the journal's writer and
// reader (and the tests that forge journals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/journal/journal.h"

namespace zav {

// The first line of every journal written now: version 5 writes the plan in
// slices, each file as its place, its old and its new name and its identity.
inline constexpr std::string_view kJournalMagic = "zavfiles journal 5\n";
// The versions before it, still read and undone. Version 4 writes the plan
// in slices too, the new names made again from the options the header
// records unless the files' tags gave them; version 3 holds the plan in one
// record, both names of every file as text, and closes a run with each
// failure as its place and error code; version 2 closes it with each
// failure's names and reason as text; version 1 has no birth times.
inline constexpr std::string_view kJournalMagicVersion4 = "zavfiles journal 4\n";
inline constexpr std::string_view kJournalMagicVersion3 = "zavfiles journal 3\n";
inline constexpr std::string_view kJournalMagicVersion2 = "zavfiles journal 2\n";
inline constexpr std::string_view kJournalMagicVersion1 = "zavfiles journal 1\n";

// Seconds since the epoch, as the journals record the time of a run and of its undo.
std::int64_t JournalClock();

// The checksum that seals each record (CRC-32), and the same carried on
// over more bytes: JournalChecksum(a + b) == JournalChecksumOn(JournalChecksum(a), b).
std::uint32_t JournalChecksum(std::string_view bytes);
std::uint32_t JournalChecksumOn(std::uint32_t crc, std::string_view bytes);

// The pieces of the text records.
void AppendNumber(std::string& out, std::uint64_t value);
// "<length>:<bytes>": names may hold any byte but NUL, newlines included.
void AppendBytes(std::string& out, std::string_view bytes);
// "unknown", or the seconds (a "-" before them when before the epoch), a
// ".", and the nanoseconds in nine digits.
void AppendBirth(std::string& out, const BirthTime& birth);
// A time before the epoch is written as the epoch.
void AppendTime(std::string& out, std::int64_t time);
// Ends a record with `label` and the checksum of everything in `record`
// from `start` on, before them.
void Seal(std::string& record, std::string_view label, std::size_t start = 0);

// A number in 7-bit groups, the lowest first, the high bit saying more
// follow: 1 byte below 128, at most 10.
inline void AppendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += char((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += char(value);
}
// A difference of two 64-bit values, small either way: 0, -1, 1, -2 ... as
// 0, 1, 2, 3 ...
inline std::uint64_t ZigZag(std::uint64_t difference) {
  return (difference << 1) ^ (0 - (difference >> 63));
}
inline std::uint64_t UnZigZag(std::uint64_t value) {
  return (value >> 1) ^ (0 - (value & 1));
}
// Reads what AppendVarint wrote at `at`; false when it is cut short or
// longer than a 64-bit number.
inline bool ReadVarint(std::string_view bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) return false;
    const auto byte = std::uint8_t(bytes[at++]);
    if (shift == 63 && byte > 1) return false;
    value |= std::uint64_t(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// What each field of a slice's file is told apart from: the file before it
// in the slice. Every "previous" starts at 0 in each slice (the place at
// -1), so a slice is read without the others.
struct SliceCursor {
  std::uint64_t place = UINT64_MAX;  // one before 0
  std::uint64_t inode = 0;
  std::uint64_t seconds = 0;
  std::uint64_t nanoseconds = 0;
};

// The files of a slice of version 5, one after the other:
//   varint(flags): kFileBirthKnown, kFileFolder, and no other bit
//   varint(ZigZag(place - previous place - 1))
//   [kFileFolder: varint(its folder's place among the run's, from 1)]
//   varint(old name's length), the old name
//   varint(new name's length), the new name
//   varint(ZigZag(inode - previous inode))
//   [birth known: varint(ZigZag(seconds - previous)), varint(ZigZag(ns - previous))]
// A flag a reader does not know makes the slice damage: a later version
// adds what a file needs as a flag and what follows it.
// A file without kFileFolder lies in the run's first folder, the header's
// directory: a run on one folder writes no folder at all.
inline constexpr std::uint64_t kFileBirthKnown = 1;
inline constexpr std::uint64_t kFileFolder = 2;
inline constexpr std::uint64_t kFileFlags = kFileBirthKnown | kFileFolder;

// A header of version 5 over several folders lists those after the first,
// after the options, one a line: "folder <length>:<path> <device> <inode>
// <birth>".
inline constexpr std::string_view kFolderLabel = "folder ";
void AppendFolder(std::string& header, const RunFolder& folder);

// A slice record: a first line "slice <files> <bytes>" sealed on its own
// (" <CRC>\n"), the files' bytes, and the seal of both, "seal <CRC>\n".
// The first line's own seal tells a journal cut short in a slice, which a
// crash leaves (none of its files was renamed), from a length changed by
// damage. (Version 4 has the CRC of the new names after the bytes' count.)
inline constexpr std::string_view kSliceLabel = "slice ";

// A failure's line in the closing record (version 3 on): its place and
// error; from version 4 on, "<first>-<last>" for places in a row.
void AppendFailure(std::string& lines, std::uint64_t place, std::error_code error,
                   std::uint64_t count = 1);
// The closing record: the closing line also counts the files planned
// (SIZE_MAX: not counted, as version 3 closed a run), so that a slice lost
// from a closed journal is seen. `lines` is how many failure lines
// `failure_lines` holds.
std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          std::size_t planned, std::size_t lines, std::string_view failure_lines);
// Up to "closing R F finished|interrupted LINES", without the files
// planned when SIZE_MAX, and the newline.
std::string ClosingLine(std::size_t renamed, std::size_t failed, bool interrupted,
                        std::size_t lines, std::size_t planned = SIZE_MAX);

// The name an error's category is recorded under, and back; false for a
// category the journal does not record.
bool CategoryName(const std::error_category& category, std::string_view& name);
const std::error_category* CategoryNamed(std::string_view name);
std::string EncodeUndone(std::int64_t time);
// The part of the run in its folder `folder` was taken back on its own:
// "undone part <folder> <time>".
std::string EncodeUndonePart(std::int64_t time, std::size_t folder);
std::string EncodePartlyUndone(std::int64_t time, std::size_t given_back, std::size_t left);
// After a plan of no files: the run it stands for renamed without a journal.
std::string EncodeUnrecorded(std::int64_t time);
// Between the slices or after them: a rename of the run gave a file another
// inode number, so the plan cannot tell its files and the run cannot be undone.
std::string EncodeRenumbered(std::int64_t time);

}  // namespace zav
