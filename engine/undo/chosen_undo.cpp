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

// Where each of a vector's entries is, found by a 64-bit key: open
// addressing over the entries' indexes, sized once to half as many again.
// A bit a key (two bytes an entry) says first whether any entry may have
// it: most keys a later run asks for are none, and the bits stay in the
// processor's cache where the slots would not.
class KeyIndex {
 public:
  template <typename KeyOf>
  void Build(std::size_t count, KeyOf key_of) {
    slots_.assign(std::max<std::size_t>(16, count + count / 2), kEmpty);
    shift_ = 64 - 6;  // 64 bits at least
    while ((std::uint64_t(1) << (64 - shift_)) < count * 16) --shift_;
    bits_.assign((std::size_t(1) << (64 - shift_)) / 64, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t mixed = Mixed(key_of(i));
      bits_[(mixed >> shift_) / 64] |= std::uint64_t(1) << ((mixed >> shift_) % 64);
      std::size_t slot = Home(mixed);
      while (slots_[slot] != kEmpty) slot = Next(slot);
      slots_[slot] = std::uint32_t(i);
    }
  }
  // Whether `match` holds for an entry that may have `key` (it checks the key).
  template <typename Match>
  bool Find(std::uint64_t key, Match match) const {
    if (slots_.empty()) return false;
    const std::uint64_t mixed = Mixed(key);
    if (!(bits_[(mixed >> shift_) / 64] >> ((mixed >> shift_) % 64) & 1)) return false;
    for (std::size_t slot = Home(mixed); slots_[slot] != kEmpty; slot = Next(slot))
      if (match(slots_[slot])) return true;
    return false;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static std::uint64_t Mixed(std::uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }
  // Mapped onto the slots without a division.
  std::size_t Home(std::uint64_t mixed) const {
    return std::size_t(((mixed >> 32) * slots_.size()) >> 32);
  }
  std::size_t Next(std::size_t slot) const { return slot + 1 == slots_.size() ? 0 : slot + 1; }

  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> bits_;
  unsigned shift_ = 58;  // a key's bit is its mixed value's top 64 - shift_ bits
};

// The files of the run to take back, by identity and by the old names the
// undo gives back, each in its folder: what a later run still in effect
// must not have met. Each file costs about 56 bytes; a name is found by its
// hash and decided by the name itself, read again from the plan.
class PlanIndex {
 public:
  // `taken`: by the run's folder, whether the undo takes its part back.
  PlanIndex(const JournalPlan& plan, const std::vector<bool>& taken) : plan_(plan) {
    std::vector<PlannedFile> files;
    std::string names;
    for (std::size_t s = 0; s < plan.Slices(); ++s) {
      // A slice whose names cannot be made again is never moved by the undo.
      if (plan.Read(s, files, names)) continue;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const std::uint32_t folder = files[i].folder;
        if (!taken[folder]) continue;
        identities_.push_back({files[i].inode, files[i].birth, folder});
        names_.push_back({Hash(files[i].old_name, folder), std::uint32_t(s), std::uint32_t(i)});
      }
    }
    by_inode_.Build(identities_.size(), [&](std::size_t i) { return identities_[i].inode; });
    by_name_.Build(names_.size(), [&](std::size_t i) { return names_[i].hash; });
  }

  // Whether a later run's `file`, in the run's folder `folder`, is one of
  // the plan's files, or was renamed from or to a name the undo gives back
  // there: taking the run back first would leave that later run's undo
  // short of its file or of its name.
  bool Meets(const PlannedFile& file, std::uint32_t folder) {
    return HasFile(file, folder) || GivesBack(file.old_name, folder) ||
           GivesBack(file.new_name, folder);
  }

 private:
  struct Identity {
    std::uint64_t inode;
    BirthTime birth;
    std::uint32_t folder;
  };
  struct Name {
    std::uint64_t hash;
    std::uint32_t slice, index;
  };

  static std::uint64_t Hash(std::string_view name, std::uint32_t folder) {
    return std::hash<std::string_view>()(name) ^ (folder * 0x9E3779B97F4A7C15ULL);
  }

  // The same file as FileIdentity tells it: the same inode, and the same
  // birth time where both know one (both are on the folder's device).
  bool HasFile(const PlannedFile& file, std::uint32_t folder) const {
    return by_inode_.Find(file.inode, [&](std::size_t i) {
      const Identity& planned = identities_[i];
      return planned.inode == file.inode && planned.folder == folder &&
             (!planned.birth.known || !file.birth.known || planned.birth == file.birth);
    });
  }

  bool GivesBack(std::string_view name, std::uint32_t folder) {
    const std::uint64_t hash = Hash(name, folder);
    return by_name_.Find(hash, [&](std::size_t i) {
      const Name& planned = names_[i];
      if (planned.hash != hash) return false;
      if (planned.slice != read_) {
        (void)plan_.Read(planned.slice, files_, names_read_);
        read_ = planned.slice;
      }
      const PlannedFile& file = files_[planned.index];
      return file.folder == folder && file.old_name == name;
    });
  }

  const JournalPlan& plan_;
  std::vector<Identity> identities_;
  std::vector<Name> names_;
  KeyIndex by_inode_, by_name_;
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

// By the later run's folder, the folder of the chosen run it is, where the
// undo takes that one's part back; SIZE_MAX for none. A run whose file
// system renumbered its files may have renumbered its directory too: its
// path tells it, as it tells the last run's undo; `by_path` takes any
// run's path as telling it.
std::vector<std::size_t> SharedFolders(const RunRecord& later, const RunRecord& chosen,
                                       const std::vector<bool>& taken, bool by_path = false) {
  std::vector<std::size_t> shared(later.FolderCount(), SIZE_MAX);
  const bool paths = by_path || later.renumbered;
  for (std::size_t m = 0; m < later.FolderCount(); ++m)
    for (std::size_t k = 0; k < chosen.FolderCount(); ++k)
      if (taken[k] && (later.FolderId(m) == chosen.FolderId(k) ||
                       (paths && later.FolderPath(m) == chosen.FolderPath(k))))
        shared[m] = k;
  return shared;
}

// Why the later journal `name` stands in the way of taking back the parts
// `taken` of the run `chosen`, whose files `index` holds; nothing when it
// does not. Its plan is read slice by slice, and only up to the first file
// it shares with the run.
std::error_code InTheWay(JournalStore& store, const std::string& name, const RunRecord& chosen,
                         const std::vector<bool>& taken, PlanIndex& index, RunRecord& record) {
  const auto shares = [&](const RunRecord& run, bool by_path) {
    const std::vector<std::size_t> shared = SharedFolders(run, chosen, taken, by_path);
    return std::find_if(shared.begin(), shared.end(),
                        [](std::size_t k) { return k != SIZE_MAX; }) != shared.end();
  };
  std::string bytes;
  std::error_code error = store.ReadStart(name, kHeaderBytes, bytes);
  // The header cannot tell whether the run renumbered: its paths tell too.
  if (RunRecord header; !error && DecodeSealedHeader(bytes, header) && !shares(header, true))
    return {};
  if (!error) error = ReadJournalSummary(store, name, record);
  if (error == std::errc::no_such_file_or_directory) return {};  // dropped meanwhile
  if (error) return error;
  if (record.unwritten || !shares(record, false) || record.undone) return {};
  if (record.unrecorded) return JournalError::kUnrecorded;
  if (RenamedNothing(record)) return {};
  if (auto held = HeldBy(store, name)) return held;
  const FailedPlaces failed(record);
  const std::vector<std::size_t> shared = SharedFolders(record, chosen, taken);
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < record.plan.Slices(); ++s) {
    if (record.plan.Read(s, files, names)) return JournalError::kDamaged;
    for (const PlannedFile& file : files)
      if (const std::size_t k = shared[file.folder];
          k != SIZE_MAX && !record.PartUndone(file.folder) && !failed.Has(file.place) &&
          index.Meets(file, std::uint32_t(k)))
        return JournalError::kLaterRunFirst;
  }
  return {};
}

// Opens the directory `directory_text` as the chosen run's folder it is,
// the only one whose part the undo takes back.
std::error_code OpenChosenFolder(FileSystem& fs, std::string_view directory_text,
                                 UndoTarget& target) {
  const RunRecord& record = target.run.record;
  std::unique_ptr<Directory> directory;
  if (auto error = fs.OpenDirectory(std::string(directory_text), directory)) return error;
  FileIdentity here;
  if (auto error = directory->Identify(".", here)) return error;
  const std::size_t k = record.FolderOf(here);
  if (k == SIZE_MAX) return target.run.error = JournalError::kOtherDirectory;
  target.folders.resize(record.FolderCount());
  target.folders[k] = std::move(directory);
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
  if (auto error = directory_text.empty() ? OpenFolders(fs, target)
                                          : OpenChosenFolder(fs, directory_text, target))
    return error;
  std::vector<bool> taken;
  for (const auto& folder : target.folders) taken.push_back(folder != nullptr);
  // Asked for one folder of a run over several: its part alone.
  const auto first = std::find(taken.begin(), taken.end(), true);
  const std::size_t part = directory_text.empty() || record.FolderCount() == 1
                               ? SIZE_MAX
                               : std::size_t(first - taken.begin());
  if (record.undone || (part != SIZE_MAX && record.PartUndone(part)))
    return run.error = JournalError::kUndone;
  if (RenamedNothing(record) || first == taken.end() ||
      (part != SIZE_MAX && !record.plan.HasFolder(part)))
    return run.error = JournalError::kNothingToUndo;
  if ((run.error = HeldBy(store, journal))) return run.error;
  if (record.renumbered) return run.error = JournalError::kRenumbered;
  // Every later journal, newest first: those of other directories passed by
  // from their headers.
  PlanIndex index(record.plan, taken);
  for (auto name = names.begin(); name != chosen; ++name) {
    KeptRun later;
    later.name = *name;
    later.error = InTheWay(store, *name, record, taken, index, later.record);
    later.record.plan.DropFiles();
    if (later.error) target.later.push_back(std::move(later));
  }
  return target.later.empty() ? std::error_code() : JournalError::kLaterRunFirst;
}

}  // namespace zav
