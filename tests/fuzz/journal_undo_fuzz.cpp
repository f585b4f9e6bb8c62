// SPDX-License-Identifier: MIT
// Fuzzes undo over journal files, however damaged, against a directory held
// in memory. Whatever the bytes, undo asks only for renames its plan names:
// each from a planned new name (or the unfinished name made from one of the
// file's names) that still holds the planned file, to that file's old name,
// in the recorded directory, once per file, and never onto a taken name; a
// journal that does not decode renames nothing. The history reads every
// journal as the whole journal reads.
//
// An input whose first byte is odd gets its plan sealed with the right
// checksums (a whole plan's, or the header's and each slice's, the names'
// too where the slices keep them), so the fuzzer reaches past the checksums
// into the records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/journal/internal/plan_files.h"
#include "engine/journal/internal/record_format.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/property_check.h"
#include "tests/support/undo_files.h"

namespace {

using zav::testing::Check;

constexpr zav::FileIdentity kDirectory{7, 100};

// The entries of the directory: name -> inode. Renames never replace.
class MemoryDirectory final : public zav::Directory, public zav::ProgressObserver {
 public:
  explicit MemoryDirectory(const zav::RunRecord& record)
      : record_(record), files_(zav::testing::PlanFiles(record.plan)) {
    entries_ = {{"a", 1},     {"b", 2},          {"c", 3},
                {"a b", 4},   {"B", 5},          {"sub/x", 6},
                {"sub/a", 1}, {"song 1.mp3", 7}, {"zavfiles-unfinished-00000000000000ff-d", 8}};
  }

  const std::string& Path() const override { return path_; }
  std::error_code List(zav::EntrySink& sink) override {
    for (const auto& [name, inode] : entries_)
      if (name.find('/') == std::string::npos) sink.OnEntry(name, zav::EntryKind::kFile, inode);
    return {};
  }
  std::error_code Identify(const char* name, zav::FileIdentity& identity) override {
    if (std::string_view(name) == ".") {
      identity = kDirectory;
      return {};
    }
    const auto it = entries_.find(name);
    if (it == entries_.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    identity = {kDirectory.device, it->second};
    return {};
  }
  std::error_code Rename(const char* from, const char* to) override {
    Check(record_.directory_id == kDirectory, "a rename in another directory");
    Check(current_ != nullptr, "a rename outside of a file's turn");
    Check(to == current_->old_name && (from == current_->new_name || Unfinished(from)),
          "a rename the plan does not name");
    Check(renamed_.insert(current_).second, "a file renamed twice");
    const auto it = entries_.find(from);
    Check(it != entries_.end() && it->second == current_->inode,
          "a rename of a file that is not the planned one");
    if (entries_.count(to)) return std::make_error_code(std::errc::file_exists);
    const std::uint64_t inode = it->second;
    entries_.erase(it);
    entries_[to] = inode;
    return {};
  }

  void FileStarted(std::size_t index) override { current_ = &files_[files_.size() - 1 - index]; }
  void FileDone(std::size_t, std::size_t) override { current_ = nullptr; }

 private:
  // A name the rename paths would give the current file when cut short.
  bool Unfinished(std::string_view from) const {
    const std::string_view prefix = "zavfiles-unfinished-";
    if (from.substr(0, prefix.size()) != prefix) return false;
    std::string_view leaf = current_->new_name;
    if (const std::size_t slash = leaf.rfind('/'); slash != std::string_view::npos)
      leaf.remove_prefix(slash + 1);
    for (const std::string_view made_from : {std::string_view(current_->old_name), leaf})
      if (from.size() > made_from.size() &&
          from.substr(from.size() - made_from.size()) == made_from &&
          from[from.size() - made_from.size() - 1] == '-')
        return true;
    return false;
  }

  const zav::RunRecord& record_;
  const std::vector<zav::testing::JournalFile> files_;
  std::string path_ = "/d";
  std::map<std::string, std::uint64_t> entries_;
  const zav::testing::JournalFile* current_ = nullptr;
  std::set<const zav::testing::JournalFile*> renamed_;
};

// Writes over the eight hex digits at `at` the checksum of bytes [from, to).
void SealAt(std::string& bytes, std::size_t at, std::size_t from, std::size_t to) {
  if (at + 8 > bytes.size()) return;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x",
                zav::JournalChecksum(std::string_view(bytes).substr(from, to - from)));
  bytes.replace(at, 8, hex);
}

// Seals the header and then each slice, as far as they are shaped as ones:
// from version 5 on the slice's first line ends with its own seal; in
// version 4 the checksum of the new names, where the files keep them, comes
// before it.
void SealSlices(std::string& bytes, std::size_t head) {
  const bool version4 =
      bytes.compare(0, zav::kJournalMagicVersion4.size(), zav::kJournalMagicVersion4) == 0;
  const bool kept = version4 && bytes.find("\nnames kept\n") != std::string::npos;
  SealAt(bytes, head + 6, 0, head + 1);
  for (std::size_t at = bytes.find('\n', head + 1) + 1; at > 0 && at < bytes.size();) {
    if (bytes.compare(at, 6, "slice ") != 0) return;
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos || end < at + (version4 ? 24 : 15)) return;
    unsigned long long files = 0, size = 0;
    if (std::sscanf(bytes.c_str() + at, "slice %llu %llu", &files, &size) != 2) return;
    const std::size_t payload = end + 1;
    if (size > bytes.size() - payload) return;
    if (kept) {
      // The names' checksum, of the new names the files keep.
      std::uint32_t crc = 0;
      std::size_t place = 0;
      zav::SliceCursor cursor;
      zav::PlannedFile file;
      const std::string_view view = std::string_view(bytes).substr(payload, size);
      for (unsigned long long i = 0; i < files; ++i) {
        if (!zav::ReadVersion4File(view, place, true, cursor, file)) break;
        crc = zav::JournalChecksumOn(crc, file.new_name);
        crc = zav::JournalChecksumOn(crc, std::string_view("", 1));
      }
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", crc);
      bytes.replace(end - 17, 8, hex);
    }
    SealAt(bytes, end - 8, at, end - 9);
    SealAt(bytes, payload + size + 5, at, payload + size);
    at = payload + size + 14;
  }
}

// Every slice of `plan` as Read gives it: its error, then its files.
struct SlicesRead {
  std::vector<std::error_code> errors;
  std::vector<zav::testing::JournalFile> files;
  bool operator==(const SlicesRead&) const = default;
};
SlicesRead ReadSlices(const zav::JournalPlan& plan) {
  SlicesRead read;
  std::vector<zav::PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < plan.Slices(); ++s) {
    read.errors.push_back(plan.Read(s, files, names));
    for (const zav::PlannedFile& file : files)
      read.files.emplace_back(std::string(file.old_name), std::string(file.new_name), file.inode,
                              file.birth);
  }
  return read;
}

// The history's reading of the journal (its header, the slices' first
// lines, the records after the plan) says what the whole journal says;
// damage inside a slice's files shows when that slice is read.
void CheckSummary(const std::string& bytes, std::error_code error, const zav::RunRecord& whole) {
  zav::testing::MemoryJournalStore store;
  const std::string name = zav::JournalName(1);
  store.files[name] = bytes;
  zav::RunRecord summary;
  const std::error_code summarized = zav::ReadJournalSummary(store, name, summary);
  const SlicesRead read = summarized ? SlicesRead() : ReadSlices(summary.plan);
  if (error) {
    const auto& errors = read.errors;
    Check(summarized == error ||
              std::find(errors.begin(), errors.end(), zav::JournalError::kDamaged) != errors.end(),
          "the history read a damaged journal as whole");
    return;
  }
  Check(!summarized, "the history refused a whole journal");
  Check(read == ReadSlices(whole.plan), "the history's plan is not the journal's");
  Check(summary.directory == whole.directory && summary.directory_id == whole.directory_id &&
            summary.time == whole.time && summary.options == whole.options &&
            summary.plan.Count() == whole.plan.Count() && summary.closed == whole.closed &&
            summary.renamed == whole.renamed && summary.failed == whole.failed &&
            summary.failures == whole.failures && summary.undone == whole.undone &&
            summary.partly_undone == whole.partly_undone && summary.left == whole.left &&
            summary.given_back == whole.given_back && summary.whole == whole.whole &&
            summary.tail_damaged == whole.tail_damaged && summary.unwritten == whole.unwritten &&
            summary.unrecorded == whole.unrecorded && summary.renumbered == whole.renumbered,
        "the history says otherwise than the journal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // Seals everything before the first "plan " line, as a whole plan would
    // be; in a journal of slices, everything before "head ", then each slice.
    const std::size_t end = bytes.find("\nplan ");
    const std::size_t head = bytes.find("\nhead ");
    if (head != std::string::npos) {
      SealSlices(bytes, head);
    } else if (end != std::string::npos && bytes.size() >= end + 14) {
      SealAt(bytes, end + 6, 0, end + 1);
    }
  }
  zav::RunRecord record;
  const std::error_code error = zav::DecodeJournal(bytes, record);
  CheckSummary(bytes, error, record);
  // A journal that does not decode is never handed to undo.
  if (error) return 0;
  MemoryDirectory directory(record);
  const zav::RunSummary summary = zav::testing::UndoRecordedRun(directory, record, directory);
  Check(summary.renamed + summary.failed <= record.plan.Count(), "more files than planned");
  Check(record.directory_id == kDirectory || summary.error, "another directory was not refused");
  return 0;
}
