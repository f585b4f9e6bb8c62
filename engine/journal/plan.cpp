// SPDX-License-Identifier: MIT
// A plan's files read back slice by slice, the new names made again where
// the journal does not keep them.
#include <string>
#include <vector>

#include "engine/fs/rename_rules.h"
#include "engine/journal/internal/plan_files.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"

namespace zav {

std::error_code JournalPlan::Read(std::size_t index, std::vector<PlannedFile>& files,
                                  std::string& names) const {
  files.clear();
  names.clear();
  const Slice& slice = slices_[index];
  const std::string_view bytes = std::string_view(bytes_).substr(slice.offset, slice.size);
  files.resize(slice.files);
  // The names are laid one after the other, old then new, each followed by a
  // NUL; the views are made once all are in, wherever the storage moved to.
  names.reserve(2 * slice.size + 2 * slice.files);
  std::error_code error;
  std::uint32_t names_crc = 0;
  std::size_t at = 0;
  SliceCursor cursor;
  std::string made;
  for (std::size_t i = 0; i < slice.files; ++i) {
    PlannedFile& file = files[i];
    // Checked whole when the journal was read.
    if (version_ >= 4) {
      (void)ReadSliceFile(bytes, at, names_kept_, cursor, file);
    } else {
      (void)ReadTextFile(bytes, at, version_ >= 2, file);
      file.place = i;
    }
    names.append(file.old_name);
    names += '\0';
    if (!names_kept_) {
      made.assign(file.old_name);
      TransformNameInPlace(made, std::size_t(file.place), *options_);
      // A name no run plans cannot be the run's.
      if (CheckNewName(made)) error = JournalError::kNamesDiffer;
      file.new_name = made;
    }
    names.append(file.new_name);
    names += '\0';
    if (version_ >= 4) {
      names_crc = JournalChecksumOn(names_crc, file.new_name);
      names_crc = JournalChecksumOn(names_crc, std::string_view("", 1));
    }
  }
  if (version_ >= 4 && names_crc != slice.names_crc) error = JournalError::kNamesDiffer;
  const char* p = names.data();
  for (PlannedFile& file : files) {
    file.old_name = {p, file.old_name.size()};
    p += file.old_name.size() + 1;
    file.new_name = {p, file.new_name.size()};
    p += file.new_name.size() + 1;
  }
  return error;
}

std::vector<JournalFile> JournalPlan::Files() const {
  std::vector<JournalFile> all;
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < slices_.size(); ++s) {
    (void)Read(s, files, names);
    for (const PlannedFile& file : files)
      all.emplace_back(std::string(file.old_name), std::string(file.new_name), file.inode,
                       file.birth);
  }
  return all;
}

void JournalPlan::DropFiles() {
  slices_ = {};
  bytes_ = {};
}

}  // namespace zav
