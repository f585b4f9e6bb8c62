// SPDX-License-Identifier: MIT
#include "engine/journal/plan_writer.h"

#include "engine/journal/internal/record_format.h"

namespace zav {

// Builds the bytes of a run's plan in memory. Each constructor ends in the one that writes and
// seals the header, Add packs files into a pending slice, and EndSlice frames that slice with its
// counts and checksums and appends it to the caller's buffer. Add stores differences from the file
// before, so the order of the calls is part of the format.
PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id,
                       std::string_view options)
    : PlanWriter(directory, directory_id, JournalClock(), options) {}

PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id,
                       std::string_view options, const std::vector<RunFolder>& more)
    : PlanWriter(directory, directory_id, JournalClock(), options, more) {}

PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
                       std::string_view options)
    : PlanWriter(directory, directory_id, time, options, {}) {}

PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
                       std::string_view options, const std::vector<RunFolder>& more) {
  header_ = kJournalMagic;
  header_ += "directory ";
  AppendBytes(header_, directory);
  header_ += "\nidentity ";
  AppendNumber(header_, directory_id.device);
  header_ += ' ';
  AppendNumber(header_, directory_id.inode);
  header_ += ' ';
  AppendBirth(header_, directory_id.birth);
  header_ += "\ntime ";
  AppendTime(header_, time);
  header_ += "\noptions ";
  AppendBytes(header_, options);
  header_ += '\n';
  for (const RunFolder& folder : more) AppendFolder(header_, folder);
  Seal(header_, "head ");
}

void PlanWriter::Add(std::uint64_t place, const FileIdentity& file, std::string_view old_name,
                     std::string_view new_name, std::uint32_t folder) {
  AppendVarint(slice_, (file.birth.known ? kFileBirthKnown : 0) | (folder ? kFileFolder : 0));
  // Counted from the place expected next, so consecutive files store 0. At a slice's start place_
  // is UINT64_MAX and the unsigned sum wraps: place 0 gives 0. Place 7 after place 4 gives 2.
  AppendVarint(slice_, ZigZag(place - place_ - 1));
  place_ = place;
  if (folder) AppendVarint(slice_, folder);
  AppendVarint(slice_, old_name.size());
  slice_ += old_name;
  AppendVarint(slice_, new_name.size());
  slice_ += new_name;
  AppendVarint(slice_, ZigZag(file.inode - inode_));
  inode_ = file.inode;
  if (file.birth.known) {
    const auto seconds = std::uint64_t(file.birth.seconds);
    AppendVarint(slice_, ZigZag(seconds - seconds_));
    AppendVarint(slice_, ZigZag(file.birth.nanoseconds - nanoseconds_));
    seconds_ = seconds;
    nanoseconds_ = file.birth.nanoseconds;
  }
  ++files_;
}

void PlanWriter::EndSlice(std::string& out) {
  const std::size_t start = out.size();
  out += kSliceLabel;
  AppendNumber(out, files_);
  out += ' ';
  AppendNumber(out, slice_.size());
  // This checksum covers the slice's line alone; the closing seal, also from `start`, covers line,
  // first checksum and files.
  Seal(out, " ", start);
  out += slice_;
  Seal(out, "seal ", start);
  slice_.clear();
  files_ = 0;
  // JournalPlan::Read begins each slice with a fresh SliceCursor, so a difference carried over
  // from the last slice would decode to wrong places and inodes.
  place_ = UINT64_MAX;
  inode_ = seconds_ = nanoseconds_ = 0;
}

}  // namespace zav
