// SPDX-License-Identifier: MIT
// Reading a journal back: every field checked, every record's seal too.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "engine/fs/rename_rules.h"
#include "engine/journal/internal/plan_files.h"
#include "engine/journal/internal/reader.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"

namespace zav {
namespace {

// Which version a journal is, from its first line; 0 for none known.
int Version(Reader& in) {
  if (in.Literal(kJournalMagic)) return 5;
  if (in.Literal(kJournalMagicVersion4)) return 4;
  if (in.Literal(kJournalMagicVersion3)) return 3;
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

}  // namespace

bool ReadSliceFile(std::string_view bytes, std::size_t& at, SliceCursor& cursor, PlannedFile& file,
                   std::size_t folders) {
  std::uint64_t flags, step, size;
  if (!ReadVarint(bytes, at, flags) || (flags & ~kFileFlags) || !ReadVarint(bytes, at, step))
    return false;
  cursor.place += UnZigZag(step) + 1;
  file.place = cursor.place;
  file.folder = 0;
  if (flags & kFileFolder) {
    // Written only for a folder after the first, and one the header lists.
    std::uint64_t folder;
    if (!ReadVarint(bytes, at, folder) || folder == 0 || folder >= folders) return false;
    file.folder = std::uint32_t(folder);
  }
  if (!ReadVarint(bytes, at, size) || size > bytes.size() - at) return false;
  file.old_name = bytes.substr(at, size);
  at += size;
  if (!ReadVarint(bytes, at, size) || size > bytes.size() - at) return false;
  file.new_name = bytes.substr(at, size);
  at += size;
  if (!IsEntryName(file.old_name) || CheckNewName(file.new_name)) return false;
  std::uint64_t value;
  if (!ReadVarint(bytes, at, value)) return false;
  cursor.inode += UnZigZag(value);
  file.inode = cursor.inode;
  file.birth = {};
  if (flags & kFileBirthKnown) {
    std::uint64_t seconds, nanoseconds;
    if (!ReadVarint(bytes, at, seconds) || !ReadVarint(bytes, at, nanoseconds)) return false;
    cursor.seconds += UnZigZag(seconds);
    cursor.nanoseconds += UnZigZag(nanoseconds);
    if (cursor.nanoseconds >= 1'000'000'000) return false;
    file.birth = {std::int64_t(cursor.seconds), std::uint32_t(cursor.nanoseconds), true};
  }
  return true;
}

namespace {

// Whether `bytes` start as a record after the plan does, or are cut short
// in its first word.
bool OfATailKind(std::string_view bytes) {
  for (const std::string_view word :
       {"closing ", "undone ", "partly undone ", "unrecorded ", "renumbered ", "undone part "})
    if (bytes.substr(0, word.size()) == word.substr(0, std::min(word.size(), bytes.size())))
      return true;
  return false;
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

// From version 4 on, a failure may stand for places in a row: "-<last>".
bool Through(Reader& in, int version, JournalFailure& f) {
  f.count = 1;
  if (version < 4 || !in.Literal("-")) return true;
  std::uint64_t last;
  if (!in.Number(last) || last <= f.place) return false;
  f.count = last - f.place + 1;
  return true;
}

bool DecodeClosing(Reader& in, RunRecord& record, int version) {
  const std::size_t start = in.Position();
  std::uint64_t renamed, failed, count, planned = 0;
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
  if (!in.Number(count) || (version >= 4 && (!in.Literal(" ") || !in.Number(planned))) ||
      !in.Literal("\n"))
    return false;
  std::vector<JournalFailure> failures;
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalFailure f;
    if (!in.Literal("failure ")) return false;
    if (version >= 3 ? !in.Number(f.place) || !Through(in, version, f) || !in.Literal(" ") ||
                           !DecodeFailure(in, f)
                     : !ReadTextFailure(in, f))
      return false;
    if (!in.Literal("\n")) return false;
    failures.push_back(std::move(f));
  }
  if (!in.Sealed(start, "end ")) return false;
  // Before version 4 the plan is one record: whole, or refused.
  if (version >= 4 && planned != record.plan.Count()) return false;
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

// The part of a run over several folders in one of them, taken back: once
// every folder's is, the run is undone.
bool DecodeUndonePart(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t folder, time;
  if (!in.Literal("undone part ") || !in.Number(folder) || folder >= record.FolderCount() ||
      !in.Literal(" ") || !in.Number(time) || !in.Sealed(start, " "))
    return false;
  std::vector<std::uint32_t>& parts = record.undone_parts;
  if (std::find(parts.begin(), parts.end(), std::uint32_t(folder)) == parts.end())
    parts.push_back(std::uint32_t(folder));
  if (parts.size() == record.FolderCount()) record.undone = true;
  return true;
}

// Only after a plan of no files, which then stands for a run without a journal.
bool DecodeUnrecorded(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time;
  if (record.plan.Count() != 0 || !in.Literal("unrecorded ") || !in.Number(time)) return false;
  if (!in.Sealed(start, " ")) return false;
  record.unrecorded = true;
  return true;
}

bool DecodeRenumbered(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time;
  if (!in.Literal("renumbered ") || !in.Number(time)) return false;
  if (!in.Sealed(start, " ")) return false;
  record.renumbered = true;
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

Found SliceLine(std::string_view rest, int version, bool ends, SliceHead& head) {
  if (rest.size() < kSliceLabel.size()) {
    return kSliceLabel.substr(0, rest.size()) == rest && !rest.empty() ? Found::kCut : Found::kNone;
  }
  if (rest.substr(0, kSliceLabel.size()) != kSliceLabel) return Found::kNone;
  // Its first line is sealed on its own: a length changed by damage is
  // never taken for a journal cut short.
  if (rest.find('\n') == std::string_view::npos) return ends ? Found::kCut : Found::kDamaged;
  Reader line(rest);
  line.Skip(kSliceLabel.size());
  head = SliceHead();
  if (!line.Number(head.files) || !line.Literal(" ") || !line.Number(head.size) ||
      (version == 4 && (!line.Literal(" ") || !line.Crc(head.names_crc))) || !line.Sealed(0, " "))
    return Found::kDamaged;
  head.line = line.Position();
  return Found::kSlice;
}

bool SliceFilesWhole(std::string_view bytes, std::uint64_t files, int version, bool names_kept,
                     std::size_t folders, std::uint64_t& last_place) {
  std::size_t at = 0;
  SliceCursor cursor;
  PlannedFile file;
  for (std::uint64_t i = 0; i < files; ++i) {
    if (version == 4) {
      // Its places grow from file to file, and from slice to slice.
      if (!ReadVersion4File(bytes, at, names_kept, cursor, file)) return false;
      if (i == 0 && last_place != UINT64_MAX && file.place <= last_place) return false;
    } else if (!ReadSliceFile(bytes, at, cursor, file, folders)) {
      return false;
    }
  }
  if (at != bytes.size() || files == 0) return false;
  last_place = cursor.place;
  return true;
}

bool IsSliceSeal(std::string_view bytes) {
  Reader in(bytes);
  std::uint32_t crc;
  return bytes.size() == kSliceSeal && in.Literal("seal ") && in.Crc(crc) && in.Literal("\n");
}

// Fills a record from a journal's bytes, its plan's files left in those bytes.
class JournalDecoder {
 public:
  JournalDecoder(std::string_view bytes, RunRecord& record) : in_(bytes), record_(record) {}

  std::error_code Decode() {
    record_ = RunRecord();
    const std::error_code damaged = JournalError::kDamaged;
    int version;
    if (!Header(version)) return Unwritten();
    if (version >= 4 ? !SlicedPlan(version) : !WholePlan(version >= 2)) return Unwritten();
    return Records(version) ? std::error_code() : damaged;
  }

  // The header, then only the first line of each slice, then the records
  // after the plan, each read from `store` as it is reached.
  static std::error_code Summarize(JournalStore& store, const std::string& name,
                                   RunRecord& record) {
    constexpr std::size_t kHeaderBytes = 64 * 1024;
    // Longer than the first line of any slice.
    constexpr std::size_t kLineBytes = 128;
    constexpr std::uint64_t kLeastFileBytes = 7;
    std::string bytes;
    int version = 0;
    std::size_t at = 0;
    for (std::size_t limit = kHeaderBytes;; limit *= 4) {
      if (auto error = store.ReadAt(name, 0, limit, bytes)) return error;
      record = RunRecord();
      JournalDecoder head(bytes, record);
      if (head.Header(version)) {
        at = head.in_.Position();
        break;
      }
      // Only a header cut short by the read is read again, longer: anything
      // else reads as the whole journal reads.
      if (bytes.size() < limit || !head.in_.Ended()) return DecodeJournal(std::move(bytes), record);
    }
    // Before version 4 the plan is one record, read whole; version 4's
    // slices are checked against each other (their places only grow), which
    // takes their files, so its journals are read whole too.
    if (version < 5) {
      if (auto error = store.Read(name, bytes)) return error;
      return DecodeJournal(std::move(bytes), record);
    }
    JournalPlan& plan = record.plan;
    const auto damaged = [&record] {
      record.plan = JournalPlan();
      return std::error_code(JournalError::kDamaged);
    };
    for (;;) {
      record.whole = at;
      if (auto error = store.ReadAt(name, at, kLineBytes, bytes)) return error;
      // Written by the renames while the plan grows: it may stand between slices.
      if (Reader probe(bytes); DecodeRenumbered(probe, record)) {
        at += probe.Position();
        continue;
      }
      SliceHead head;
      Found found = SliceLine(bytes, version, bytes.size() < kLineBytes, head);
      // No first line is that long: a slice cut short before its line's end,
      // when no line ends after it at all, else damage.
      if (found == Found::kDamaged && bytes.find('\n') == std::string::npos) {
        if (auto error = store.ReadAt(name, at, std::numeric_limits<std::size_t>::max(), bytes))
          return error;
        found = SliceLine(bytes, version, true, head);
      }
      if (found == Found::kDamaged) return damaged();
      if (found == Found::kNone) break;
      // The journal ends inside a slice: what follows cannot be told from it.
      if (found == Found::kCut ||
          head.size > std::numeric_limits<std::size_t>::max() - at - head.line - kSliceSeal)
        return Stored(store, name, record);
      const std::size_t end = at + head.line + std::size_t(head.size);
      if (auto error = store.ReadAt(name, end, kSliceSeal, bytes)) return error;
      if (bytes.size() < kSliceSeal) return Stored(store, name, record);
      // A file takes 7 bytes at the least (its flags, place, two names of
      // a byte and their lengths, inode): more files than that are damage.
      if (!IsSliceSeal(bytes) || head.files == 0 || head.files > head.size / kLeastFileBytes)
        return damaged();
      plan.slices_.push_back(
          {at + head.line, std::size_t(head.size), std::size_t(head.files), head.names_crc, at});
      plan.count_ += std::size_t(head.files);
      at = end + kSliceSeal;
    }
    if (auto error = store.ReadAt(name, at, std::numeric_limits<std::size_t>::max(), bytes))
      return error;
    JournalDecoder tail(bytes, record);
    tail.base_ = at;
    if (!tail.Records(version)) return damaged();
    return Stored(store, name, record);
  }

 private:
  // A plan whose slices are read from `store` when asked for.
  static std::error_code Stored(JournalStore& store, const std::string& name, RunRecord& record) {
    if (record.plan.Slices() > 0) {
      record.plan.store_ = &store;
      record.plan.name_ = name;
    }
    return {};
  }

  // The records after the plan, to the end: false when the plan may not be
  // whole after all.
  bool Records(int version) {
    for (bool first = true; !in_.AtEnd(); first = false) {
      // Each kind tried from the record's start: "undone " begins "undone part ".
      Reader probe = in_;
      bool decoded = DecodeClosing(probe, record_, version);
      for (bool (*decode)(Reader&, RunRecord&) :
           {DecodeUndone, DecodeUndonePart, DecodePartlyUndone, DecodeUnrecorded, DecodeRenumbered})
        if (!decoded) {
          probe = in_;
          decoded = decode(probe, record_);
        }
      if (decoded) {
        in_ = probe;
        record_.whole = base_ + in_.Position();
        continue;
      }
      // Right after the slices, a record of no kind the journal writes
      // there may be a slice whose first bytes were changed: the plan is
      // not known whole.
      if (version >= 4 && first && !OfATailKind(in_.Rest())) return false;
      record_.tail_damaged = true;
      break;
    }
    return true;
  }

  // A journal cut short before the end of its first durable write (what a
  // journal made under its name before it was written leaves, when its run
  // is killed at once) stands for a run that renamed nothing. Anything else
  // that is not a journal is damage.
  std::error_code Unwritten() {
    if (!in_.Ended()) return JournalError::kDamaged;
    record_ = RunRecord();
    record_.unwritten = true;
    return {};
  }

  // Versions 1 to 3: "files N", every file as text, the plan's seal. Kept as
  // one slice over the files' lines.
  bool WholePlan(bool births) {
    std::uint64_t count;
    std::size_t start, size;
    if (!ReadWholePlan(in_, births, start, size, count)) return false;
    record_.whole = in_.Position();
    JournalPlan& plan = record_.plan;
    plan.names_kept_ = true;
    if (count > 0) plan.slices_.push_back({start, size, std::size_t(count), 0});
    plan.count_ = std::size_t(count);
    return true;
  }

  // The directory, the time and the options, and from version 4 on the
  // header's own seal (in version 4 after how the new names are known).
  bool Header(int& version) {
    if (!DecodeHeader(in_, record_, version)) return false;
    JournalPlan& plan = record_.plan;
    plan.version_ = version;
    std::uint64_t time;
    if (!in_.Literal("time ") || !in_.Number(time) || !in_.Literal("\noptions ") ||
        !in_.Bytes(record_.options))
      return false;
    record_.time = std::int64_t(std::min<std::uint64_t>(time, INT64_MAX));
    if (version < 4) return true;
    if (version == 4) {
      if (!ReadVersion4Names(in_, plan.options_)) return false;
      plan.names_kept_ = !plan.options_;
    } else if (!in_.Literal("\n") || !MoreFolders()) {
      return false;
    }
    return in_.Sealed(0, "head ");
  }

  // Version 5 over several folders: those after the first.
  bool MoreFolders() {
    while (in_.Literal(kFolderLabel)) {
      RunFolder folder;
      std::uint64_t device, inode;
      if (!in_.Bytes(folder.path) || !in_.Literal(" ") || !in_.Number(device) ||
          !in_.Literal(" ") || !in_.Number(inode) || !in_.Literal(" ") ||
          !in_.Birth(folder.id.birth) || !in_.Literal("\n") || folder.path.empty())
        return false;
      folder.id.device = device;
      folder.id.inode = inode;
      record_.more_folders.push_back(std::move(folder));
    }
    record_.plan.folders_ = record_.FolderCount();
    return true;
  }

  // From version 4 on: the slices that were whole on disk, after the header.
  bool SlicedPlan(int version) {
    std::uint64_t last = UINT64_MAX;  // the place of the last file of the slices before
    for (;;) {
      record_.whole = in_.Position();
      // Written by the renames while the plan grows: it may stand between slices.
      if (Reader probe = in_; DecodeRenumbered(probe, record_)) {
        in_ = probe;
        continue;
      }
      const Found found = Slice(version, last);
      if (found == Found::kDamaged) return false;
      // What was written after a slice cut short cannot be told from it.
      if (found == Found::kCut) in_.Skip(in_.Left());
      if (found != Found::kSlice) break;
    }
    return true;
  }

  // A slice at the reader's place. kCut when the journal ends inside it:
  // the run was stopped while writing it, before renaming any of its files.
  Found Slice(int version, std::uint64_t& last_place) {
    SliceHead head;
    const Found found = SliceLine(in_.Rest(), version, true, head);
    if (found != Found::kSlice) return found;
    const std::size_t start = in_.Position();
    Reader line = in_;
    line.Skip(head.line);
    if (head.size > line.Left()) return Found::kCut;
    const std::size_t payload = line.Position();
    line.Skip(std::size_t(head.size));
    if (line.Left() < kSliceSeal) return Found::kCut;
    if (!line.Sealed(start, "seal ")) return Found::kDamaged;
    // Every file read once now, so that a plan no run could make is refused
    // before anything is renamed.
    JournalPlan& plan = record_.plan;
    const std::string_view bytes = in_.Rest().substr(head.line, std::size_t(head.size));
    if (!SliceFilesWhole(bytes, head.files, version, plan.names_kept_, plan.folders_, last_place))
      return Found::kDamaged;
    plan.slices_.push_back(
        {payload, std::size_t(head.size), std::size_t(head.files), head.names_crc, start});
    plan.count_ += std::size_t(head.files);
    in_ = line;
    return Found::kSlice;
  }

  Reader in_;
  RunRecord& record_;
  std::size_t base_ = 0;  // where in the journal in_'s bytes start

 public:
  // The header alone, true only when its own seal says it is whole.
  bool SealedHeader() {
    record_ = RunRecord();
    int version;
    return Header(version) && version >= 4;
  }

  // The plan's slices are places in the journal's bytes, which it keeps.
  template <typename Bytes>
  static void Keep(RunRecord& record, Bytes&& bytes) {
    if (record.plan.Slices() > 0) record.plan.bytes_ = std::forward<Bytes>(bytes);
  }
};

std::error_code DecodeJournal(std::string&& bytes, RunRecord& record) {
  const std::error_code error = JournalDecoder(bytes, record).Decode();
  if (error) record.plan = JournalPlan();
  if (!error) JournalDecoder::Keep(record, std::move(bytes));
  return error;
}

std::size_t RunRecord::FolderOf(const FileIdentity& id) const {
  for (std::size_t k = 0; k < FolderCount(); ++k)
    if (FolderId(k) == id) return k;
  return SIZE_MAX;
}

bool RunRecord::PartUndone(std::size_t k) const {
  return undone || std::find(undone_parts.begin(), undone_parts.end(), k) != undone_parts.end();
}

bool RenamedNothing(const RunRecord& record) {
  if (record.unwritten) return true;
  if (record.unrecorded) return false;
  return record.closed ? record.renamed == 0 : record.plan.Count() == 0;
}

bool DecodeSealedHeader(std::string_view bytes, RunRecord& record) {
  return JournalDecoder(bytes, record).SealedHeader();
}

std::error_code ReadJournalSummary(JournalStore& store, const std::string& name,
                                   RunRecord& record) {
  return JournalDecoder::Summarize(store, name, record);
}

// Checks no seal, so the start of a journal is enough: Rotate passes only its first 64 KiB.
bool DecodeJournalDirectory(std::string_view bytes, RunRecord& record) {
  Reader in(bytes);
  int version;
  return DecodeHeader(in, record, version);
}

}  // namespace zav
