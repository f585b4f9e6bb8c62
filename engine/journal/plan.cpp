// SPDX-License-Identifier: MIT
// A plan's files read back slice by slice.
#include <string>
#include <vector>

#include "engine/journal/internal/plan_files.h"
#include "engine/journal/internal/reader.h"
#include "engine/journal/journal.h"

namespace zav {

std::error_code JournalPlan::Read(std::size_t index, std::vector<PlannedFile>& files,
                                  std::string& names) const {
  files.clear();
  names.clear();
  const Slice& slice = slices_[index];
  std::string fetched;
  std::string_view bytes;
  if (!store_) {
    bytes = std::string_view(bytes_).substr(slice.offset, slice.size);
  } else if (auto error = Fetch(slice, fetched, bytes)) {
    return error;
  }
  files.resize(slice.files);
  std::size_t at = 0;
  SliceCursor cursor;
  // Checked whole when the journal was read; a stored slice, now.
  bool whole = true;
  for (std::size_t i = 0; i < slice.files && whole; ++i) {
    PlannedFile& file = files[i];
    if (version_ >= 5) {
      whole = ReadSliceFile(bytes, at, cursor, file, folders_);
    } else if (version_ == 4) {
      whole = ReadVersion4File(bytes, at, names_kept_, cursor, file);
    } else {
      whole = ReadTextFile(bytes, at, version_ >= 2, file);
      file.place = i;
    }
  }
  if (!whole || at != bytes.size()) {
    files.clear();
    return JournalError::kDamaged;
  }
  std::string made;
  const std::error_code error =
      names_kept_ ? std::error_code() : MakeVersion4Names(*options_, slice.names_crc, files, made);
  // The names are laid one after the other, old then new, each followed by
  // a NUL, to be renamed from and to; the views are made once all are in.
  names.reserve(slice.size + made.size() + 2 * slice.files);
  for (const PlannedFile& file : files) {
    names.append(file.old_name);
    names += '\0';
    names.append(file.new_name);
    names += '\0';
  }
  const char* p = names.data();
  for (PlannedFile& file : files) {
    file.old_name = {p, file.old_name.size()};
    p += file.old_name.size() + 1;
    file.new_name = {p, file.new_name.size()};
    p += file.new_name.size() + 1;
  }
  return error;
}

std::error_code JournalPlan::Fetch(const Slice& slice, std::string& bytes,
                                   std::string_view& files) const {
  const std::size_t line = slice.offset - slice.start;
  const std::size_t size = line + slice.size + kSliceSeal;
  if (auto error = store_->ReadAt(name_, slice.start, size, bytes)) return error;
  // The slice as it was when the journal was read, sealed whole.
  SliceHead head;
  Reader in(bytes);
  in.Skip(line + slice.size);
  if (bytes.size() != size || SliceLine(bytes, version_, true, head) != Found::kSlice ||
      head.line != line || head.size != slice.size || head.files != slice.files ||
      head.names_crc != slice.names_crc || !in.Sealed(0, "seal "))
    return JournalError::kDamaged;
  // Its files are checked as they are read.
  files = std::string_view(bytes).substr(line, slice.size);
  return {};
}

bool JournalPlan::HasFolder(std::size_t folder) const {
  if (folders_ == 1) return folder == 0 && count_ > 0;
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < Slices(); ++s) {
    (void)Read(s, files, names);
    for (const PlannedFile& file : files)
      if (file.folder == folder) return true;
  }
  return false;
}

void JournalPlan::DropFiles() {
  slices_ = {};
  bytes_ = {};
  store_ = nullptr;
  name_ = {};
}

}  // namespace zav
