// SPDX-License-Identifier: MIT
// What only the journals of earlier versions hold: the plans of versions 1
// to 3 as text, the slices of version 4 and the new names it makes again
// from the options it records. Every option such a journal records keeps
// the meaning it had when the journal was written, and an option added
// since starts off: the tests hold a journal of each version to that.
#include <string>
#include <vector>

#include "engine/fs/rename_rules.h"
#include "engine/journal/internal/plan_files.h"
#include "engine/names/preset_format.h"

namespace zav {
namespace {

// "<inode> [<birth> ]<old> <new>\n".
bool TextFile(Reader& in, bool births, PlannedFile& file) {
  return in.Number(file.inode) && in.Literal(" ") &&
         (!births || (in.Birth(file.birth) && in.Literal(" "))) && in.Bytes(file.old_name) &&
         in.Literal(" ") && in.Bytes(file.new_name) && in.Literal("\n") &&
         IsEntryName(file.old_name) && !CheckNewName(file.new_name);
}

}  // namespace

bool ReadTextFile(std::string_view bytes, std::size_t& at, bool births, PlannedFile& file) {
  Reader in(bytes, at);
  if (!TextFile(in, births, file)) return false;
  at = in.Position();
  return true;
}

bool ReadWholePlan(Reader& in, bool births, std::size_t& start, std::size_t& size,
                   std::uint64_t& count) {
  if (!in.Literal("\nfiles ") || !in.Number(count) || !in.Literal("\n")) return false;
  start = in.Position();
  PlannedFile file;
  for (std::uint64_t i = 0; i < count; ++i)
    if (!TextFile(in, births, file)) return false;
  size = in.Position() - start;
  return in.Sealed(0, "plan ");
}

//   varint((place - previous place - 1) << 1 | birth known)
//   varint(old name's length), the old name
//   [names kept: varint(new name's length), the new name]
//   varint(ZigZag(inode - previous inode))
//   [birth known: varint(ZigZag(seconds - previous)), varint(ZigZag(ns - previous))]
bool ReadVersion4File(std::string_view bytes, std::size_t& at, bool names_kept, SliceCursor& cursor,
                      PlannedFile& file) {
  std::uint64_t head, size;
  if (!ReadVarint(bytes, at, head) || !ReadVarint(bytes, at, size) || size > bytes.size() - at)
    return false;
  const std::uint64_t step = head >> 1;
  if (cursor.place != UINT64_MAX && step >= UINT64_MAX - 1 - cursor.place) return false;
  cursor.place += step + 1;
  file.place = cursor.place;
  file.old_name = bytes.substr(at, size);
  at += size;
  if (!IsEntryName(file.old_name)) return false;
  file.new_name = {};
  if (names_kept) {
    if (!ReadVarint(bytes, at, size) || size > bytes.size() - at) return false;
    file.new_name = bytes.substr(at, size);
    at += size;
    if (CheckNewName(file.new_name)) return false;
  }
  std::uint64_t value;
  if (!ReadVarint(bytes, at, value)) return false;
  cursor.inode += UnZigZag(value);
  file.inode = cursor.inode;
  file.birth = {};
  if (head & 1) {
    std::uint64_t seconds, nanoseconds;
    if (!ReadVarint(bytes, at, seconds) || !ReadVarint(bytes, at, nanoseconds)) return false;
    cursor.seconds += UnZigZag(seconds);
    cursor.nanoseconds += UnZigZag(nanoseconds);
    if (cursor.nanoseconds >= 1'000'000'000) return false;
    file.birth = {std::int64_t(cursor.seconds), std::uint32_t(cursor.nanoseconds), true};
  }
  return true;
}

bool ReadVersion4Names(Reader& in, std::shared_ptr<const RenameOptions>& made) {
  made.reset();
  if (in.Literal("\nnames kept\n")) return true;
  std::string_view preset;
  auto options = std::make_shared<RenameOptions>();
  if (!in.Literal("\nnames made ") || !in.Bytes(preset) || !in.Literal("\n") ||
      ParsePreset(preset, *options))
    return false;
  made = std::move(options);
  return true;
}

bool ReadTextFailure(Reader& in, JournalFailure& failure) {
  return in.Bytes(failure.old_name) && in.Literal(" ") && in.Bytes(failure.new_name) &&
         in.Literal(" ") && in.Bytes(failure.reason);
}

std::error_code MakeVersion4Names(const RenameOptions& options, std::uint32_t names_crc,
                                  std::vector<PlannedFile>& files, std::string& made) {
  made.clear();
  std::vector<std::size_t> sizes;
  sizes.reserve(files.size());
  std::string name;
  std::uint32_t crc = 0;
  std::error_code error;
  for (const PlannedFile& file : files) {
    name.assign(file.old_name);
    TransformNameInPlace(name, std::size_t(file.place), options);
    // A name no run plans cannot be the run's.
    if (CheckNewName(name)) error = JournalError::kDamaged;
    crc = JournalChecksumOn(crc, name);
    crc = JournalChecksumOn(crc, std::string_view("", 1));
    made += name;
    made += '\0';
    sizes.push_back(name.size());
  }
  if (crc != names_crc) error = JournalError::kDamaged;
  // The views are made once all are in, wherever the storage moved to.
  const char* p = made.data();
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].new_name = {p, sizes[i]};
    p += sizes[i] + 1;
  }
  return error;
}

}  // namespace zav
