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
#include "engine/journal/run_journal.h"

namespace zav::testing {

// A plan of `files`, their new names kept as a run from tags keeps them,
// the file at index k at place k of the run, `per_slice` files a slice.
inline std::string PlanOf(std::string_view directory, FileIdentity id,
                          const std::vector<JournalFile>& files, std::string_view options = "",
                          std::int64_t time = 0, std::size_t per_slice = SIZE_MAX) {
  PlanWriter plan(directory, id, time, options, nullptr);
  std::string bytes = plan.Header();
  for (std::size_t k = 0; k < files.size(); ++k) {
    plan.Add(k, {0, files[k].inode, files[k].birth}, files[k].old_name, files[k].new_name);
    if (plan.Files() == per_slice) plan.EndSlice(bytes);
  }
  if (plan.Files() > 0) plan.EndSlice(bytes);
  return bytes;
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
