// SPDX-License-Identifier: MIT
// Taking back a run chosen from the history: whether the runs after it on
// its directory let it go back.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/undo/internal/held.h"
#include "engine/undo/undo.h"

namespace zav {
namespace {

// Enough of a journal for the directory in its header.
constexpr std::size_t kHeaderBytes = 64 * 1024;

// The files of the run to take back, by identity and by the old names the
// undo gives back: what a later run still in effect must not have met.
// Each file costs 40 bytes; a name is found by its hash and decided by the
// name itself, read again from the plan.
class PlanIndex {
 public:
  explicit PlanIndex(const JournalPlan& plan) : plan_(plan) {
    std::vector<PlannedFile> files;
    std::string names;
    for (std::size_t s = 0; s < plan.Slices(); ++s) {
      // A slice whose names cannot be made again is never moved by the undo.
      if (plan.Read(s, files, names)) continue;
      for (std::size_t i = 0; i < files.size(); ++i) {
        identities_.push_back({files[i].inode, files[i].birth});
        names_.push_back({Hash(files[i].old_name), std::uint32_t(s), std::uint32_t(i)});
      }
    }
    std::sort(identities_.begin(), identities_.end(),
              [](const Identity& a, const Identity& b) { return a.inode < b.inode; });
    std::sort(names_.begin(), names_.end(),
              [](const Name& a, const Name& b) { return a.hash < b.hash; });
  }

  // Whether a later run's `file` is one of the plan's files, or was renamed
  // from or to a name the undo gives back: taking the run back first would
  // leave that later run's undo short of its file or of its name.
  bool Meets(const PlannedFile& file) {
    return HasFile(file) || GivesBack(file.old_name) || GivesBack(file.new_name);
  }

 private:
  struct Identity {
    std::uint64_t inode;
    BirthTime birth;
  };
  struct Name {
    std::uint64_t hash;
    std::uint32_t slice, index;
  };

  static std::uint64_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  // The same file as FileIdentity tells it: the same inode, and the same
  // birth time where both know one (both are on the directory's device).
  bool HasFile(const PlannedFile& file) const {
    const auto [first, last] =
        std::equal_range(identities_.begin(), identities_.end(), Identity{file.inode, {}},
                         [](const Identity& a, const Identity& b) { return a.inode < b.inode; });
    return std::any_of(first, last, [&](const Identity& planned) {
      return !planned.birth.known || !file.birth.known || planned.birth == file.birth;
    });
  }

  bool GivesBack(std::string_view name) {
    const auto [first, last] =
        std::equal_range(names_.begin(), names_.end(), Name{Hash(name), 0, 0},
                         [](const Name& a, const Name& b) { return a.hash < b.hash; });
    for (auto it = first; it != last; ++it) {
      if (it->slice != read_) {
        (void)plan_.Read(it->slice, files_, names_read_);
        read_ = it->slice;
      }
      if (files_[it->index].old_name == name) return true;
    }
    return false;
  }

  const JournalPlan& plan_;
  std::vector<Identity> identities_;  // by inode
  std::vector<Name> names_;           // by hash
  // The slice of the plan last read to compare a name.
  std::size_t read_ = SIZE_MAX;
  std::vector<PlannedFile> files_;
  std::string names_read_;
};

// The places of the files a closed run failed to rename (from version 3
// on, where failures are recorded by place): those it never renamed.
class FailedPlaces {
 public:
  explicit FailedPlaces(const RunRecord& record) {
    for (const JournalFailure& failure : record.failures)
      if (failure.error) spans_.push_back({failure.place, failure.place + failure.count});
    std::sort(spans_.begin(), spans_.end());
  }
  bool Has(std::uint64_t place) const {
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), std::pair(place, UINT64_MAX));
    return after != spans_.begin() && place < std::prev(after)->second;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;  // [first, end)
};

// Why the later journal `name` stands in the way of taking back the run
// `index` holds, made on `directory`; nothing when it does not. Its plan is
// read slice by slice, and only up to the first file it shares with the run.
std::error_code InTheWay(JournalStore& store, const std::string& name,
                         const FileIdentity& directory, PlanIndex& index, RunRecord& record) {
  std::string bytes;
  std::error_code error = store.ReadStart(name, kHeaderBytes, bytes);
  RunRecord header;
  if (!error && DecodeSealedHeader(bytes, header) && header.directory_id != directory) return {};
  if (!error) error = ReadJournalSummary(store, name, record);
  if (error == std::errc::no_such_file_or_directory) return {};  // dropped meanwhile
  if (error) return error;
  if (record.unwritten || record.directory_id != directory || record.undone) return {};
  if (record.unrecorded) return JournalError::kUnrecorded;
  if (RenamedNothing(record)) return {};
  if (auto held = HeldBy(store, name)) return held;
  const FailedPlaces failed(record);
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < record.plan.Slices(); ++s) {
    if (record.plan.Read(s, files, names)) return JournalError::kDamaged;
    for (const PlannedFile& file : files)
      if (!failed.Has(file.place) && index.Meets(file)) return JournalError::kLaterRunFirst;
  }
  return {};
}

}  // namespace

std::error_code FindChosenUndo(FileSystem& fs, JournalStore& store, const std::string& journal,
                               std::string_view directory_text, UndoTarget& target) {
  target = UndoTarget();
  KeptRun& run = target.run;
  run.name = journal;
  std::vector<std::string> names;
  if (auto error = ListJournals(store, names)) return error;
  const auto chosen = std::find(names.begin(), names.end(), journal);
  if (chosen == names.end()) return run.error = JournalError::kNoSuchRun;
  std::string bytes;
  run.error = store.Read(journal, bytes);
  if (run.error == std::errc::no_such_file_or_directory) run.error = JournalError::kNoSuchRun;
  if (!run.error) run.error = DecodeJournal(std::move(bytes), run.record);
  if (run.error) return run.error;
  const RunRecord& record = run.record;
  if (record.unwritten) return run.error = JournalError::kNothingToUndo;
  if (record.unrecorded) return run.error = JournalError::kUnrecorded;
  if (!directory_text.empty()) {
    if (auto error = fs.OpenDirectory(std::string(directory_text), target.directory)) return error;
    FileIdentity here;
    if (auto error = target.directory->Identify(".", here)) return error;
    if (here != record.directory_id) return run.error = JournalError::kOtherDirectory;
  } else if (auto error = fs.OpenDirectory(record.directory, target.directory)) {
    return error;
  }
  if (record.undone) return run.error = JournalError::kUndone;
  if (RenamedNothing(record)) return run.error = JournalError::kNothingToUndo;
  if ((run.error = HeldBy(store, journal))) return run.error;
  // Every later journal, newest first: those of other directories passed by
  // from their headers.
  PlanIndex index(record.plan);
  for (auto name = names.begin(); name != chosen; ++name) {
    KeptRun later;
    later.name = *name;
    later.error = InTheWay(store, *name, record.directory_id, index, later.record);
    later.record.plan.DropFiles();
    if (later.error) target.later.push_back(std::move(later));
  }
  return target.later.empty() ? std::error_code() : JournalError::kLaterRunFirst;
}

}  // namespace zav
