// SPDX-License-Identifier: MIT
#include "engine/undo/undo.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/work_ahead.h"
#include "engine/undo/internal/directory_state.h"
#include "engine/undo/internal/held.h"
#include "engine/undo/internal/undo_files.h"

namespace zav {
namespace {

// Whether a file left by an undo may be given back by another: not when it
// is missing or replaced, or its old name is taken.
bool MayComeBackLater(std::error_code failure) {
  return failure != JournalError::kFileMissing && failure != JournalError::kFileChanged &&
         failure != JournalError::kFileRecreated && failure != JournalError::kOldNameTaken &&
         failure != JournalError::kNotAFile && failure != JournalError::kPlaceholderLeft;
}

// One slice of the plan as the undo takes it back, its files in undo order.
struct UndoSlice {
  std::size_t first = 0;  // the undo's index of its first file
  std::vector<PlannedFile> files;
  std::string names;
  std::error_code unreadable;  // its new names cannot be made again
  // Whether the new name was found, a moment before, to hold the planned
  // file: kNotHeld, or held with one link, or with more (or not told).
  std::vector<unsigned char> held;
  // For a file's second step from a temporary name, the place in `files`
  // of its first, to it: the name it had before is that one's old name.
  std::vector<std::uint32_t> first_step;
  static constexpr std::uint32_t kNone = UINT32_MAX;
};
enum Held : unsigned char { kNotHeld, kHeldAlone, kHeldLinked };

Held HeldAs(std::uint32_t links) {
  return links == 1 ? kHeldAlone : kHeldLinked;
}

// Links each step from a temporary name (a name of the rename paths' own
// shape) to the step of the same file that made it, in the same slice: a
// run keeps a cycle's steps together.
void LinkSteps(UndoSlice& slice) {
  slice.first_step.assign(slice.files.size(), UndoSlice::kNone);
  std::unordered_map<std::string_view, std::uint32_t> to_temporary;
  for (std::uint32_t j = 0; j < slice.files.size(); ++j)
    if (HasUnfinishedShape(slice.files[j].new_name)) to_temporary[slice.files[j].new_name] = j;
  if (to_temporary.empty()) return;
  for (std::uint32_t j = 0; j < slice.files.size(); ++j) {
    const PlannedFile& file = slice.files[j];
    const auto it = to_temporary.find(file.old_name);
    if (it != to_temporary.end() && slice.files[it->second].place == file.place)
      slice.first_step[j] = it->second;
  }
}

// How far the look goes ahead of the renames, and how many files go
// between two words of the threads: a batch is looked at while the undo is
// less than kAhead files behind its start, so a file is looked at most
// kAhead + kBatch (640) files, a few milliseconds, before its rename.
constexpr std::size_t kAhead = 512;
constexpr std::size_t kBatch = 128;

// By the run's folder, the state of each whose part the undo takes back;
// null for a folder it leaves.
using FolderStates = std::vector<std::unique_ptr<DirectoryState>>;

// Reads the plan's slices, last first, the files of the folders left taken
// out, and where the directory allows asks on a thread of its own which
// file each new name holds, a little ahead of the renames. Only what holds
// the planned file is taken from that look: anything else is asked again
// just before its rename.
class UndoReader {
 public:
  UndoReader(const JournalPlan& plan, const FolderStates& states) : plan_(plan), states_(states) {}

  bool Start() {
    return ahead_.Start([this] { Work(); });
  }

  // The slice `k` of the undo's order, its first file the undo's `first`, read.
  UndoSlice& Take(std::size_t k, std::size_t first) {
    if (!ahead_.Started()) {
      Read(ring_[0], k, first);
      return ring_[0];
    }
    ahead_.WaitUntil([&] { return read_ > k; });
    return ring_[k % ring_.size()];
  }

  // Waits until the file at the undo's index `i` was looked at, when the
  // look is made ahead.
  void Looked(std::size_t i) {
    if (!ahead_.Started() || i < looked_seen_) return;
    ahead_.WaitUntil([&] {
      looked_seen_ = looked_;
      return looked_ > i;
    });
  }

  // The files before the undo's index `done`, and the first `slices`
  // slices, are done with.
  void Done(std::size_t done, std::size_t slices) {
    if (!ahead_.Started()) return;
    ahead_.Give([&] {
      done_ = done;
      slices_done_ = slices;
    });
  }
  void Stop() { ahead_.Stop(); }

 private:
  void Read(UndoSlice& slice, std::size_t k, std::size_t first) {
    slice.first = first;
    slice.unreadable = plan_.Read(plan_.Slices() - 1 - k, slice.files, slice.names);
    if (std::find(states_.begin(), states_.end(), nullptr) != states_.end())
      std::erase_if(slice.files, [&](const PlannedFile& file) { return !states_[file.folder]; });
    std::reverse(slice.files.begin(), slice.files.end());
    slice.held.assign(slice.files.size(), 0);
    LinkSteps(slice);
  }

  void Work() {
    std::size_t first = 0;
    for (std::size_t k = 0; k < plan_.Slices(); ++k) {
      if (!ahead_.WaitForRoom([&] { return k < slices_done_ + ring_.size(); })) return;
      UndoSlice& slice = ring_[k % ring_.size()];
      Read(slice, k, first);
      ahead_.Publish([&] { read_ = k + 1; });
      const std::size_t n = slice.files.size();
      for (std::size_t j = 0; j < n; j += kBatch) {
        if (!ahead_.WaitForRoom([&] { return first + j < done_ + kAhead; })) return;
        for (std::size_t m = j; m < std::min(n, j + kBatch); ++m) {
          const PlannedFile& file = slice.files[m];
          std::uint32_t links = 0;
          slice.held[m] =
              !slice.unreadable && !states_[file.folder]->Holds(file.new_name, file, &links)
                  ? HeldAs(links)
                  : kNotHeld;
        }
        ahead_.Publish([&] { looked_ = first + std::min(n, j + kBatch); });
      }
      first += n;
    }
  }

  const JournalPlan& plan_;
  const FolderStates& states_;
  std::array<UndoSlice, 2> ring_;
  // Under the lock of ahead_.
  std::size_t read_ = 0, looked_ = 0, done_ = 0, slices_done_ = 0;
  std::size_t looked_seen_ = 0;  // the undo's own last sight of looked_
  WorkAhead ahead_;              // last: stopped before the rest is gone
};

// The run's folder `k` as a run shows it, "/" appended.
std::string Shown(const RunRecord& record, std::size_t k = 0) {
  std::string shown = record.FolderPath(k);
  if (shown.empty() || shown.back() != '/') shown.push_back('/');
  return shown;
}

// Whether the undo takes back the part of folder `k`: every folder, when
// `taken` is empty.
bool Takes(const std::vector<bool>& taken, std::size_t k) {
  return taken.empty() || taken[k];
}

// Calls `found(name, place, file)` for each of `names` (of the unfinished
// shape in the run's folder `folder`) made from the old or new name of a
// file of `plan` in that folder, once a name, the file's `place` counted in
// plan order among the files of the folders `taken` holds.
template <typename Found>
void MatchUnfinished(const JournalPlan& plan, std::size_t folder, const std::vector<bool>& taken,
                     const std::vector<std::string_view>& names, Found found) {
  if (names.empty()) return;
  // By what each keeps of the name it was made from.
  std::unordered_multimap<std::string_view, std::string_view> by_tail;
  for (const std::string_view name : names) by_tail.emplace(name.substr(kUnfinishedHead), name);
  std::vector<PlannedFile> files;
  std::string text;
  std::size_t place = 0;
  for (std::size_t k = 0; k < plan.Slices() && !by_tail.empty(); ++k) {
    (void)plan.Read(k, files, text);
    for (const PlannedFile& file : files) {
      if (!Takes(taken, file.folder)) continue;
      for (const std::string_view from : {file.old_name, LeafOf(file.new_name)}) {
        if (file.folder != folder) break;
        const auto [first, last] = by_tail.equal_range(UnfinishedTail(from));
        for (auto it = first; it != last; ++it) found(it->second, place, file);
        by_tail.erase(first, last);
      }
      ++place;
    }
  }
}

// What became of one planned file: the name it was taken back from (or was
// found under), whether it went back, why not, and the name holding it in
// the end with that name's links where they were told.
struct TakenBack {
  std::string_view from;
  bool renamed = false;
  std::error_code failure;
  std::string_view under;
  std::uint32_t links = 0;
};

// How many files of `plan` lie in the folders `taken` holds (all: empty).
std::size_t FilesIn(const JournalPlan& plan, const std::vector<bool>& taken) {
  if (std::find(taken.begin(), taken.end(), false) == taken.end()) return plan.Count();
  std::size_t count = 0;
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < plan.Slices(); ++s) {
    (void)plan.Read(s, files, names);
    for (const PlannedFile& file : files) count += taken[file.folder];
  }
  return count;
}

// One undo of a recorded run over its directories, file by file.
class Undoer {
 public:
  // `folders` and `devices` by the run's folder: the directories whose
  // part it takes back (null for a folder left), and their devices.
  Undoer(const std::vector<Directory*>& folders, const std::vector<std::uint64_t>& devices,
         const RunRecord& record, ProgressObserver& observer)
      : record_(record), observer_(observer), reader_(record.plan, states_) {
    for (std::size_t k = 0; k < folders.size(); ++k) {
      taken_.push_back(folders[k] != nullptr);
      states_.push_back(folders[k] ? std::make_unique<DirectoryState>(*folders[k], devices[k])
                                   : nullptr);
      alongside_ = alongside_ && (!folders[k] || folders[k]->IdentifiesAlongside());
    }
    count_ = FilesIn(record.plan, taken_);
    if (!record.closed) counted_.assign(count_, false);
  }

  RunSummary Run(std::size_t& retryable);

 private:
  DirectoryState& StateOf(const PlannedFile& file) { return *states_[file.folder]; }
  TakenBack TakeBack(const UndoSlice& slice, std::size_t j);
  void Report(std::size_t i, const PlannedFile& file, TakenBack& taken);
  void StepAside(std::size_t i, std::size_t first, const PlannedFile& file, const TakenBack& taken);
  void ReportLeftovers();

  const RunRecord& record_;
  ProgressObserver& observer_;
  FolderStates states_;
  std::vector<bool> taken_;  // by folder, whether its part is taken back
  bool alongside_ = true;    // whether every directory may be asked from another thread
  std::size_t count_ = 0;    // the files of the folders taken back
  UndoReader reader_;
  RunSummary summary_;
  std::size_t retryable_ = 0;
  // The names of the unfinished shape already reported, each told once, and
  // after a run cut short the files counted as renamed or failed: a file
  // reported again is counted once.
  std::set<std::string> reported_;
  std::vector<bool> counted_;
  // The new names of the files of a cycle that stepped aside, by the undo's
  // place of the step that takes each back (in the same slice).
  struct Aside {
    std::string_view from;
    std::error_code failure;  // it could not step aside
  };
  std::unordered_map<std::size_t, Aside> aside_;
};

RunSummary Undoer::Run(std::size_t& retryable) {
  const JournalPlan& plan = record_.plan;
  const std::size_t count = count_;
  observer_.Listed(count);
  if (alongside_ && std::thread::hardware_concurrency() > 1 && count > kAhead)
    (void)reader_.Start();
  std::size_t i = 0;
  std::size_t folder = SIZE_MAX;  // told last
  for (std::size_t k = 0; k < plan.Slices() && !summary_.stopped; ++k) {
    const UndoSlice& slice = reader_.Take(k, i);
    for (std::size_t j = 0; j < slice.files.size(); ++j, ++i) {
      if (observer_.StopRequested()) {
        summary_.stopped = true;
        break;
      }
      if (const std::uint32_t its = slice.files[j].folder;
          record_.FolderCount() > 1 && its != folder) {
        folder = its;
        observer_.FolderStarted(Shown(record_, its));
      }
      // A file of a cycle that steps aside is started and done at its
      // second step, when it takes its old name: each file is told once.
      const std::uint32_t first = slice.first_step[j];
      if (first == UndoSlice::kNone) observer_.FileStarted(i);
      reader_.Looked(i);
      TakenBack taken = TakeBack(slice, j);
      if (first != UndoSlice::kNone)
        StepAside(i, slice.first + first, slice.files[j], taken);
      else
        Report(i, slice.files[j], taken);
      summary_.processed = i + 1;
      if (first == UndoSlice::kNone) observer_.FileDone(i, summary_.renamed);
      if ((i + 1) % kBatch == 0) reader_.Done(i + 1, k);
    }
    reader_.Done(i, k + 1);
  }
  reader_.Stop();
  if (!record_.closed && !summary_.stopped && count > 0) ReportLeftovers();
  retryable = retryable_;
  return summary_;
}

TakenBack Undoer::TakeBack(const UndoSlice& slice, std::size_t j) {
  const PlannedFile& file = slice.files[j];
  DirectoryState& state = StateOf(file);
  TakenBack taken;
  taken.from = file.new_name;
  std::error_code& failure = taken.failure;
  failure = slice.unreadable;
  if (failure) return taken;  // names the run did not give are never asked for
  // A second step from a temporary name whose file is still under the name
  // its first step took it from was never made: the new name holds another
  // link of it, which stays (the run gave the file its name back).
  if (const std::uint32_t first = slice.first_step[j];
      first != UndoSlice::kNone && !state.Holds(slice.files[first].old_name, file)) {
    taken.under = slice.files[first].old_name;
    return taken;
  }
  if (slice.held[j] != kNotHeld || !(failure = state.Holds(taken.from, file, &taken.links))) {
    if (slice.held[j] != kNotHeld) taken.links = slice.held[j] == kHeldAlone ? 1 : 2;
    failure = state.GiveBack(taken.from, file);
    taken.renamed = !failure;
    taken.under = taken.renamed ? file.old_name : taken.from;
    // The very file under both names (a hard link, or one spelling of it on
    // a case-insensitive file system): it is back already.
    if (failure == JournalError::kOldNameTaken && !state.Holds(file.old_name, file)) {
      failure.clear();
      taken.under = file.old_name;
    }
    if ((failure && failure != JournalError::kOldNameTaken) || !state.LeftUnder().empty())
      taken.under = {};
    return taken;
  }
  if (!state.Holds(file.old_name, file, &taken.links)) {
    // Never renamed (the run stopped before it, or failed on it), or back
    // already. A run killed between the placeholder's creation and the
    // rename over it leaves the placeholder under the new name, which
    // nothing tells from another's empty file: it is named, and left.
    if (!record_.closed && failure == JournalError::kFileChanged &&
        state.HoldsEmptyFile(taken.from))
      failure = JournalError::kPlaceholderLeft;
    else
      failure.clear();
    taken.under = file.old_name;
    return taken;
  }
  if (const std::uint32_t first = slice.first_step[j];
      first != UndoSlice::kNone && !state.Holds(slice.files[first].old_name, file)) {
    // A second step from a temporary name never made, nor its first.
    failure.clear();
    taken.under = slice.files[first].old_name;
    return taken;
  }
  // Where the file is now, if not under its new name: under a name the
  // rename paths give a file they could not finish with.
  if (failure == JournalError::kFileMissing || failure == JournalError::kFileChanged) {
    if (const std::string_view left = state.UnfinishedName(file); !left.empty()) {
      taken.from = left;
      failure.clear();
    }
  }
  if (!failure) {
    failure = state.GiveBack(taken.from, file);
    taken.renamed = !failure;
    // Another unfinished name may hold it too (a rename of the run and one
    // of a cut-short undo): its links are asked where it is now.
    if (taken.renamed && !state.Holds(file.old_name, file, &taken.links))
      taken.under = file.old_name;
  }
  return taken;
}

// The second step of a file of a cycle, from its temporary name, taken
// back: the file steps aside to that name again, for the others to take
// theirs back. It is told of and counted as the file its first step at
// `first` takes back, from the name it had before the undo; where it could
// not step aside, that step fails with the reason why.
void Undoer::StepAside(std::size_t i, std::size_t first, const PlannedFile& file,
                       const TakenBack& taken) {
  if (taken.renamed) observer_.ThroughTemporary(first, taken.from, file.old_name);
  if (taken.renamed || taken.failure) aside_[first] = {taken.from, taken.failure};
  if (!counted_.empty()) counted_[i] = true;
}

void Undoer::Report(std::size_t i, const PlannedFile& file, TakenBack& taken) {
  DirectoryState& state = StateOf(file);
  std::error_code& failure = taken.failure;
  std::string_view shown = taken.from;
  if (const auto aside = aside_.find(i); aside != aside_.end()) {
    shown = aside->second.from;
    if (aside->second.failure && !taken.renamed) failure = aside->second.failure;
    aside_.erase(aside);
  }
  if (taken.renamed) {
    ++summary_.renamed;
    observer_.Renamed(i, shown, file.old_name);
  } else if (failure) {
    ++summary_.failed;
    retryable_ += MayComeBackLater(failure);
    if (!state.LeftUnder().empty()) observer_.LeftUnder(i, taken.from, state.LeftUnder());
    observer_.RenameFailed(i, shown, file.old_name, failure);
    if (HasUnfinishedShape(taken.from)) reported_.emplace(taken.from);
  } else {
    observer_.Kept(i, file.old_name);
  }
  // A second name a rename path left the file under goes; one that cannot
  // is reported as a file left there. After a run cut short it is looked for
  // whatever the link count: a FUSE file system may tell a name's count as it
  // cached it before the kill's link (bindfs says 1), and such a run's
  // directory is read for the names left anyway.
  if (!taken.under.empty() && (taken.links != 1 || !record_.closed)) {
    std::string left;
    if (const std::error_code error = state.DropSecondLinks(taken.under, file, left)) {
      summary_.failed += !taken.renamed && !failure;
      failure = error;
      // A directory that removes no name will not later either.
      retryable_ += MayComeBackLater(error) && error != std::errc::operation_not_supported;
      observer_.RenameFailed(i, left, file.old_name, error);
      reported_.insert(std::move(left));
    }
  }
  if (!counted_.empty()) counted_[i] = taken.renamed || failure;
}

// A run cut short by a kill may have left a name between two steps of a
// rename that no file was found under (a file system that gives a new link
// a number of its own): each is reported, as the run's file left there.
void Undoer::ReportLeftovers() {
  for (std::size_t k = 0; k < states_.size(); ++k) {
    if (!states_[k]) continue;
    MatchUnfinished(record_.plan, k, taken_, states_[k]->UnfinishedLeft(),
                    [&](std::string_view name, std::size_t place, const PlannedFile& file) {
                      const std::size_t at = count_ - 1 - place;
                      if (reported_.count(std::string(name))) return;
                      summary_.failed += !counted_[at];
                      counted_[at] = true;
                      observer_.RenameFailed(at, name, file.old_name,
                                             JournalError::kLeftUnfinished);
                    });
  }
}

// The folders `folders` holds (by the run's folder, null for one left), as pointers.
std::vector<bool> Taken(const std::vector<Directory*>& folders) {
  std::vector<bool> taken;
  for (Directory* folder : folders) taken.push_back(folder != nullptr);
  return taken;
}

}  // namespace

RunSummary UndoFiles(const std::vector<Directory*>& folders, const RunRecord& record,
                     ProgressObserver& observer, std::size_t& retryable) {
  retryable = 0;
  const std::vector<bool> taken = Taken(folders);
  const auto first = std::find(taken.begin(), taken.end(), true);
  observer.RunStarted(Shown(record, first == taken.end() ? 0 : std::size_t(first - taken.begin())));
  RunSummary summary;
  std::vector<std::uint64_t> devices(folders.size(), 0);
  if (folders.size() != record.FolderCount())
    summary.error = std::make_error_code(std::errc::invalid_argument);
  for (std::size_t k = 0; k < folders.size() && !summary.error; ++k) {
    if (!folders[k]) continue;
    FileIdentity here;
    summary.error = folders[k]->Identify(".", here);
    if (!summary.error && here != record.FolderId(k))
      summary.error = JournalError::kDirectoryChanged;
    devices[k] = here.device;
  }
  if (!summary.error) summary = Undoer(folders, devices, record, observer).Run(retryable);
  observer.RunFinished(summary);
  return summary;
}

RunSummary UndoFiles(Directory& directory, const RunRecord& record, ProgressObserver& observer,
                     std::size_t& retryable) {
  std::vector<Directory*> folders(record.FolderCount(), nullptr);
  FileIdentity here;
  const std::size_t k = directory.Identify(".", here) ? SIZE_MAX : record.FolderOf(here);
  // A directory that is none of the run's folders is refused as its first.
  folders[k == SIZE_MAX ? 0 : k] = &directory;
  return UndoFiles(folders, record, observer, retryable);
}

namespace {

// The target's folders as the undo takes them.
std::vector<Directory*> FoldersOf(const UndoTarget& target) {
  std::vector<Directory*> folders;
  for (const auto& folder : target.folders) folders.push_back(folder.get());
  return folders;
}

}  // namespace

Directory* UndoTarget::FirstFolder() const {
  for (const auto& folder : folders)
    if (folder) return folder.get();
  return nullptr;
}

bool UndoTarget::Whole() const {
  for (std::size_t k = 0; k < folders.size(); ++k)
    if (!folders[k] && !run.record.PartUndone(k) && run.record.plan.HasFolder(k)) return false;
  return true;
}

// Enough of a journal for the directory in its header.
constexpr std::size_t kHeaderBytes = 64 * 1024;

// kDamaged when a slice of `plan` is not whole and intact: read one by one,
// as the journals of today's version are read (an earlier one's was read,
// and checked, whole).
std::error_code CheckPlan(const JournalPlan& plan) {
  if (plan.Version() < 5) return {};
  std::vector<PlannedFile> files;
  std::string names;
  for (std::size_t s = 0; s < plan.Slices(); ++s)
    if (const std::error_code error = plan.Read(s, files, names); error == JournalError::kDamaged)
      return error;
  return {};
}

std::error_code HeldBy(JournalStore& store, const std::string& name) {
  const std::error_code held = store.InUse(name);
  if (held == std::errc::device_or_resource_busy) return JournalError::kStillRenaming;
  if (held == std::errc::operation_in_progress) return JournalError::kUndoGoesOn;
  return {};
}

namespace {

// The newest run on the directory `wanted` names, or on any directory when
// it is null, that renamed something there and is not undone there; `part`
// is the run's folder it is (SIZE_MAX for any). A journal whose header,
// sealed on its own, names another directory is passed by, damaged or not;
// so is one that a crash cut short before its first write was whole (its
// run renamed nothing). One whose directory cannot be told, or one of the
// directory that cannot be read whole, stops the search (`found` names it):
// its run may be the newest on the directory. So does the mark of a run
// that could not be recorded, a run whose renames gave its files new inode
// numbers, and a run still going, or being taken back, under its journal.
// Such a file system renumbers the directory too once the kernel forgets
// it: a run of that kind is also found by the directory's `path`, as it can
// never be undone.
std::error_code FindRun(JournalStore& store, const FileIdentity* wanted, KeptRun& found,
                        std::size_t& part, const std::string* path = nullptr) {
  std::vector<std::string> names;
  if (auto error = ListJournals(store, names)) return error;
  std::string bytes;
  // The folder of `record` the search is for; SIZE_MAX when none.
  const auto folder_of = [&](const RunRecord& record) {
    if (!wanted) return SIZE_MAX - 1;
    const std::size_t k = record.FolderOf(*wanted);
    if (k == SIZE_MAX && record.renumbered && path && record.directory == *path)
      return std::size_t(0);
    return k;
  };
  for (const std::string& name : names) {
    KeptRun run;
    run.name = name;
    // The header first: a journal of another directory is passed by, whatever
    // became of the rest of it.
    run.error = store.ReadStart(name, kHeaderBytes, bytes);
    if (run.error == std::errc::no_such_file_or_directory) continue;  // dropped meanwhile
    if (!run.error && wanted) {
      RunRecord header;
      if (DecodeSealedHeader(bytes, header) && header.FolderOf(*wanted) == SIZE_MAX &&
          !(path && header.directory == *path))
        continue;
    }
    // Then how its run ended, its plan left in the journal: an undo of a
    // million files reads its slices one by one.
    if (!run.error) run.error = ReadJournalSummary(store, name, run.record);
    if (run.error == std::errc::no_such_file_or_directory) continue;
    part = SIZE_MAX;
    if (!run.error) {
      const RunRecord& record = run.record;
      const std::size_t k = folder_of(record);
      if (record.unwritten || k == SIZE_MAX || record.undone) continue;
      const bool any = k == SIZE_MAX - 1;
      if (!any && record.PartUndone(k)) continue;
      if (record.unrecorded) {
        run.error = JournalError::kUnrecorded;
      } else if (RenamedNothing(record) || (!any && !record.plan.HasFolder(k))) {
        continue;
      } else {
        run.error = CheckPlan(record.plan);
        if (!run.error) run.error = HeldBy(store, name);
        // Its journal is free: told once, it is marked as if undone.
        if (!run.error && record.renumbered) run.error = JournalError::kRenumbered;
      }
      part = any ? SIZE_MAX : k;
    }
    found = std::move(run);
    return found.error;
  }
  return JournalError::kNoRun;
}

}  // namespace

std::error_code OpenFolders(FileSystem& fs, UndoTarget& target) {
  const RunRecord& record = target.run.record;
  target.folders.resize(record.FolderCount());
  for (std::size_t k = 0; k < record.FolderCount(); ++k) {
    if (target.folders[k] || record.PartUndone(k)) continue;
    if (record.FolderCount() > 1 && !record.plan.HasFolder(k)) continue;
    if (auto error = fs.OpenDirectory(record.FolderPath(k), target.folders[k])) return error;
  }
  return {};
}

std::error_code FindUndo(FileSystem& fs, JournalStore& store, std::string_view directory_text,
                         UndoTarget& target, bool whole) {
  target = UndoTarget();
  // An empty text is no directory, never "wherever the last run was".
  if (directory_text.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  FileIdentity wanted;
  std::unique_ptr<Directory> directory;
  if (auto error = fs.OpenDirectory(std::string(directory_text), directory)) return error;
  if (auto error = directory->Identify(".", wanted)) return error;
  std::size_t part = 0;
  const std::error_code error = FindRun(store, &wanted, target.run, part, &directory->Path());
  target.folders.resize(std::max<std::size_t>(1, target.run.record.FolderCount()));
  target.folders[part == SIZE_MAX ? 0 : part] = std::move(directory);
  if (error || !whole) return error;
  return OpenFolders(fs, target);
}

std::error_code FindNewestUndo(FileSystem& fs, JournalStore& store, UndoTarget& target) {
  target = UndoTarget();
  std::size_t part;
  if (auto error = FindRun(store, nullptr, target.run, part)) return error;
  return OpenFolders(fs, target);
}

std::vector<std::string> UnfinishedNamesOf(UndoTarget& target) {
  std::vector<std::string> found;
  const std::vector<bool> taken = Taken(FoldersOf(target));
  for (std::size_t k = 0; k < target.folders.size(); ++k) {
    if (!target.folders[k]) continue;
    struct Unfinished final : EntrySink {
      std::vector<std::string> names;
      void OnEntry(std::string_view name, EntryKind, std::uint64_t) override {
        if (HasUnfinishedShape(name)) names.emplace_back(name);
      }
    } listed;
    if (target.folders[k]->List(listed)) continue;
    std::sort(listed.names.begin(), listed.names.end());
    const std::vector<std::string_view> names(listed.names.begin(), listed.names.end());
    MatchUnfinished(
        target.run.record.plan, k, taken, names,
        [&](std::string_view name, std::size_t, const PlannedFile&) { found.emplace_back(name); });
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What the undo of `target`'s folders, now ended as `summary` says,
// records in its journal `name`: undone when every file is back or cannot
// be, the run's parts alone when it took back only some of them.
std::error_code RecordEnd(JournalStore& store, const std::string& name, const UndoTarget& target,
                          const RunSummary& summary, std::size_t retryable) {
  const std::vector<Directory*> folders = FoldersOf(target);
  const bool finished = !summary.stopped && retryable == 0;
  if (finished && !target.Whole()) {
    for (std::size_t k = 0; k < folders.size(); ++k)
      if (folders[k])
        if (auto error = RecordUndonePart(store, name, k)) return error;
    return {};
  }
  const std::size_t files = FilesIn(target.run.record.plan, Taken(folders));
  return RecordUndo(store, name, finished, summary.renamed,
                    retryable + (files - summary.processed));
}

RunSummary Undo(UndoTarget& target, JournalStore* store, ProgressObserver& observer) {
  std::size_t retryable;
  if (!store) return UndoFiles(FoldersOf(target), target.run.record, observer, retryable);
  const std::string& name = target.run.name;
  // Taken alone for as long as the undo goes on: no run may still be
  // renaming under it, and no second undo may take the same files back.
  std::error_code claimed = store->Claim(name);
  const bool held = !claimed;
  if (claimed == std::errc::device_or_resource_busy) claimed = JournalError::kStillRenaming;
  if (claimed == std::errc::operation_in_progress) claimed = JournalError::kUndoGoesOn;
  // Read again now that nobody else can change it: another undo may have
  // ended since it was found, or taken back one of the parts asked for.
  // Every slice of its plan is checked before the first file goes back, and
  // then read again as the undo takes it back: the plan is never held whole.
  RunRecord record;
  if (!claimed) claimed = ReadJournalSummary(*store, name, record);
  if (!claimed) claimed = CheckPlan(record.plan);
  if (!claimed && record.FolderCount() != target.folders.size()) claimed = JournalError::kDamaged;
  for (std::size_t k = 0; !claimed && k < target.folders.size(); ++k)
    if (record.PartUndone(k)) target.folders[k].reset();
  if (!claimed && (record.undone || RenamedNothing(record) || !target.FirstFolder()))
    claimed = JournalError::kUndoGoesOn;
  std::string after;
  if (!claimed) claimed = store->ReadAt(name, record.whole, 1, after);
  if (claimed) {
    if (held) store->Release(name);
    RunSummary summary;
    summary.error = claimed;
    observer.RunStarted(Shown(target.run.record));
    observer.RunFinished(summary);
    return summary;
  }
  target.run.record = std::move(record);
  // What a crash cut short at the end of the journal would hide the record
  // of this undo: its run is over, so it goes.
  std::error_code mended;
  if (!after.empty()) mended = store->Truncate(name, target.run.record.whole);
  RunSummary summary = UndoFiles(FoldersOf(target), target.run.record, observer, retryable);
  // Lost in a crash, this record leaves the run looking not undone: a
  // second undo then finds its files back under their old names and moves
  // none.
  if (!summary.error)
    summary.unrecorded = mended ? mended : RecordEnd(*store, name, target, summary, retryable);
  store->Release(name);
  return summary;
}

}  // namespace zav
