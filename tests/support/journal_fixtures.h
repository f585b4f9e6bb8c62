// SPDX-License-Identifier: MIT
// Journals made by hand: a plan of given files, as a run writes it now and
// as the earlier versions wrote it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"
#include "engine/journal/plan_writer.h"
#include "engine/names/preset_format.h"
#include "engine/names/text_ops.h"
#include "tests/support/journal_reading.h"

namespace zav::testing {

using zav::EncodeClosing;

// A planned file as tests give and compare them.
struct JournalFile {
  JournalFile() = default;
  JournalFile(std::string old, std::string renamed, std::uint64_t inode_number, BirthTime born = {})
      : old_name(std::move(old)), new_name(std::move(renamed)), inode(inode_number), birth(born) {}

  std::string old_name;
  std::string new_name;
  std::uint64_t inode = 0;  // as stat numbers it
  BirthTime birth;          // unknown in a version 1 journal
  bool operator==(const JournalFile&) const = default;
};

// Every planned file of `plan`, in plan order.
inline std::vector<JournalFile> PlanFiles(const JournalPlan& plan) {
  std::vector<JournalFile> all;
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < plan.Slices(); ++s) {
    (void)plan.Read(s, files, names);
    for (const PlannedFile& file : files)
      all.emplace_back(std::string(file.old_name), std::string(file.new_name), file.inode,
                       file.birth);
  }
  return all;
}

// A plan of `files` as a run writes it now, the file at index k at place k
// of the run, `per_slice` files a slice.
inline std::string PlanOf(std::string_view directory, FileIdentity id,
                          const std::vector<JournalFile>& files, std::string_view options = "",
                          std::int64_t time = 0, std::size_t per_slice = SIZE_MAX) {
  PlanWriter plan(directory, id, time, options);
  std::string bytes = plan.Header();
  for (std::size_t k = 0; k < files.size(); ++k) {
    plan.Add(k, {0, files[k].inode, files[k].birth}, files[k].old_name, files[k].new_name);
    if (plan.Files() == per_slice) plan.EndSlice(bytes);
  }
  if (plan.Files() > 0) plan.EndSlice(bytes);
  return bytes;
}

// The same plan as version 4 wrote it: with `remade`, the options it made
// the new names from, the slices keep no new names and the header those
// options as a preset; without, the slices keep them.
inline std::string PlanVersion4(std::string_view directory, FileIdentity id,
                                const std::vector<JournalFile>& files,
                                const RenameOptions* remade = nullptr,
                                std::string_view options = "", std::int64_t time = 0,
                                std::size_t per_slice = SIZE_MAX) {
  std::string bytes(kJournalMagicVersion4);
  bytes += "directory ";
  AppendBytes(bytes, directory);
  bytes += "\nidentity ";
  AppendNumber(bytes, id.device);
  bytes += ' ';
  AppendNumber(bytes, id.inode);
  bytes += ' ';
  AppendBirth(bytes, id.birth);
  bytes += "\ntime ";
  AppendTime(bytes, time);
  bytes += "\noptions ";
  AppendBytes(bytes, options);
  if (remade) {
    bytes += "\nnames made ";
    AppendBytes(bytes, WritePreset(*remade));
  } else {
    bytes += "\nnames kept";
  }
  bytes += '\n';
  Seal(bytes, "head ");
  std::string slice;
  std::size_t count = 0;
  std::uint32_t names_crc = 0;
  std::uint64_t place = UINT64_MAX, inode = 0, seconds = 0, nanoseconds = 0;
  auto end_slice = [&] {
    const std::size_t start = bytes.size();
    bytes += kSliceLabel;
    AppendNumber(bytes, count);
    bytes += ' ';
    AppendNumber(bytes, slice.size());
    bytes += ' ';
    AppendHex(bytes, names_crc, 8);
    Seal(bytes, " ", start);
    bytes += slice;
    Seal(bytes, "seal ", start);
    slice.clear();
    count = 0;
    names_crc = 0;
    place = UINT64_MAX;
    inode = seconds = nanoseconds = 0;
  };
  for (std::size_t k = 0; k < files.size(); ++k) {
    const JournalFile& file = files[k];
    AppendVarint(slice, (k - place - 1) << 1 | std::uint64_t(file.birth.known));
    place = k;
    AppendVarint(slice, file.old_name.size());
    slice += file.old_name;
    if (!remade) {
      AppendVarint(slice, file.new_name.size());
      slice += file.new_name;
    }
    AppendVarint(slice, ZigZag(file.inode - inode));
    inode = file.inode;
    if (file.birth.known) {
      AppendVarint(slice, ZigZag(std::uint64_t(file.birth.seconds) - seconds));
      AppendVarint(slice, ZigZag(file.birth.nanoseconds - nanoseconds));
      seconds = std::uint64_t(file.birth.seconds);
      nanoseconds = file.birth.nanoseconds;
    }
    names_crc = JournalChecksumOn(names_crc, file.new_name);
    names_crc = JournalChecksumOn(names_crc, std::string_view("", 1));
    if (++count == per_slice) end_slice();
  }
  if (count > 0) end_slice();
  return bytes;
}

// A closing record of `failures`, as a run writes it now.
inline std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                                 std::size_t planned, const std::vector<JournalFailure>& failures) {
  std::string lines;
  for (const auto& f : failures) AppendFailure(lines, f.place, f.error, f.count);
  return zav::EncodeClosing(renamed, failed, interrupted, planned, failures.size(), lines);
}

// Each failure as its place and error, without the count of files planned (version 3).
inline std::string EncodeClosingVersion3(std::size_t renamed, std::size_t failed, bool interrupted,
                                         const std::vector<JournalFailure>& failures) {
  return EncodeClosing(renamed, failed, interrupted, SIZE_MAX, failures);
}

// Each failure's names and reason as text, as versions 1 and 2 closed a run.
inline std::string EncodeClosingVersion2(std::size_t renamed, std::size_t failed, bool interrupted,
                                         const std::vector<JournalFailure>& failures) {
  std::string out = ClosingLine(renamed, failed, interrupted, failures.size());
  for (const auto& f : failures) {
    out += "failure ";
    AppendBytes(out, f.old_name);
    out += ' ';
    AppendBytes(out, f.new_name);
    out += ' ';
    AppendBytes(out, f.reason);
    out += '\n';
  }
  Seal(out, "end ");
  return out;
}

// `plan` read back, as an undo takes it.
inline RunRecord RecordOf(const std::string& plan) {
  RunRecord record;
  (void)DecodeJournal(plan, record);
  return record;
}

// The plan as version 3 wrote it: one record, both names of every file as text.
inline std::string PlanVersion3(std::string_view directory, FileIdentity id,
                                const std::vector<JournalFile>& files,
                                std::string_view options = "", std::int64_t time = 0) {
  std::string out(kJournalMagicVersion3);
  out += "directory ";
  AppendBytes(out, directory);
  out += "\nidentity ";
  AppendNumber(out, id.device);
  out += ' ';
  AppendNumber(out, id.inode);
  out += ' ';
  AppendBirth(out, id.birth);
  out += "\ntime ";
  AppendNumber(out, std::uint64_t(time));
  out += "\noptions ";
  AppendBytes(out, options);
  out += "\nfiles ";
  AppendNumber(out, files.size());
  out += '\n';
  for (const JournalFile& file : files) {
    AppendNumber(out, file.inode);
    out += ' ';
    AppendBirth(out, file.birth);
    out += ' ';
    AppendBytes(out, file.old_name);
    out += ' ';
    AppendBytes(out, file.new_name);
    out += '\n';
  }
  Seal(out, "plan ");
  return out;
}

// A version 3 plan given the first line `magic` of an older version and
// sealed again; for version 1, without the birth times it does not have.
inline std::string AsVersion(std::string plan, std::string_view magic) {
  plan.replace(0, kJournalMagicVersion3.size(), magic);
  if (magic == kJournalMagicVersion1) {
    for (std::size_t at = 0; (at = plan.find(" unknown", at)) != std::string::npos;)
      plan.erase(at, 8);
  }
  plan.resize(plan.rfind("plan "));
  Seal(plan, "plan ");
  return plan;
}

}  // namespace zav::testing
