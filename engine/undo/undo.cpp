// SPDX-License-Identifier: MIT
#include "engine/undo/undo.h"

#include <algorithm>
#include <array>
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

// Reads the plan's slices, last first, and where the directory allows asks
// on a thread of its own which file each new name holds, a little ahead of
// the renames. Only what holds the planned file is taken from that look:
// anything else is asked again just before its rename.
class UndoReader {
 public:
  UndoReader(const JournalPlan& plan, const DirectoryState& state) : plan_(plan), state_(state) {}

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
          slice.held[m] = !slice.unreadable && !state_.Holds(file.new_name, file, &links)
                              ? HeldAs(links)
                              : kNotHeld;
        }
        ahead_.Publish([&] { looked_ = first + std::min(n, j + kBatch); });
      }
      first += n;
    }
  }

  const JournalPlan& plan_;
  const DirectoryState& state_;
  std::array<UndoSlice, 2> ring_;
  // Under the lock of ahead_.
  std::size_t read_ = 0, looked_ = 0, done_ = 0, slices_done_ = 0;
  std::size_t looked_seen_ = 0;  // the undo's own last sight of looked_
  WorkAhead ahead_;              // last: stopped before the rest is gone
};

// The run's directory as a run shows it, "/" appended.
std::string Shown(const RunRecord& record) {
  std::string shown = record.directory;
  if (shown.empty() || shown.back() != '/') shown.push_back('/');
  return shown;
}

// Calls `found(name, place, file)` for each of `names` (of the unfinished
// shape) made from the old or new name of a file of `plan`, once a name, the
// file's `place` counted in plan order.
template <typename Found>
void MatchUnfinished(const JournalPlan& plan, const std::vector<std::string_view>& names,
                     Found found) {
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
      for (const std::string_view from : {file.old_name, LeafOf(file.new_name)}) {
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

// One undo of a recorded run over its directory, file by file.
class Undoer {
 public:
  Undoer(Directory& directory, const RunRecord& record, ProgressObserver& observer,
         std::uint64_t device)
      : directory_(directory),
        record_(record),
        observer_(observer),
        state_(directory, device),
        reader_(record.plan, state_),
        counted_(record.closed ? 0 : record.plan.Count()) {}

  RunSummary Run(std::size_t& retryable);

 private:
  TakenBack TakeBack(const UndoSlice& slice, std::size_t j);
  void Report(std::size_t i, const PlannedFile& file, TakenBack& taken);
  void StepAside(std::size_t i, std::size_t first, const PlannedFile& file, const TakenBack& taken);
  void ReportLeftovers();

  Directory& directory_;
  const RunRecord& record_;
  ProgressObserver& observer_;
  DirectoryState state_;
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
  const std::size_t count = plan.Count();
  observer_.Listed(count);
  if (directory_.IdentifiesAlongside() && std::thread::hardware_concurrency() > 1 && count > kAhead)
    (void)reader_.Start();
  std::size_t i = 0;
  for (std::size_t k = 0; k < plan.Slices() && !summary_.stopped; ++k) {
    const UndoSlice& slice = reader_.Take(k, i);
    for (std::size_t j = 0; j < slice.files.size(); ++j, ++i) {
      if (observer_.StopRequested()) {
        summary_.stopped = true;
        break;
      }
      observer_.FileStarted(i);
      reader_.Looked(i);
      TakenBack taken = TakeBack(slice, j);
      if (const std::uint32_t first = slice.first_step[j]; first != UndoSlice::kNone)
        StepAside(i, slice.first + first, slice.files[j], taken);
      else
        Report(i, slice.files[j], taken);
      summary_.processed = i + 1;
      observer_.FileDone(i, summary_.renamed);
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
  TakenBack taken;
  taken.from = file.new_name;
  std::error_code& failure = taken.failure;
  failure = slice.unreadable;
  if (failure) return taken;  // names the run did not give are never asked for
  if (slice.held[j] != kNotHeld || !(failure = state_.Holds(taken.from, file, &taken.links))) {
    if (slice.held[j] != kNotHeld) taken.links = slice.held[j] == kHeldAlone ? 1 : 2;
    failure = state_.GiveBack(taken.from, file);
    taken.renamed = !failure;
    taken.under = taken.renamed ? file.old_name : taken.from;
    // The very file under both names (a hard link, or one spelling of it on
    // a case-insensitive file system): it is back already.
    if (failure == JournalError::kOldNameTaken && !state_.Holds(file.old_name, file)) {
      failure.clear();
      taken.under = file.old_name;
    }
    if ((failure && failure != JournalError::kOldNameTaken) || !state_.LeftUnder().empty())
      taken.under = {};
    return taken;
  }
  if (!state_.Holds(file.old_name, file, &taken.links)) {
    // Never renamed (the run stopped before it, or failed on it), or back
    // already. A run killed between the placeholder's creation and the
    // rename over it leaves the placeholder under the new name, which
    // nothing tells from another's empty file: it is named, and left.
    if (!record_.closed && failure == JournalError::kFileChanged &&
        state_.HoldsEmptyFile(taken.from))
      failure = JournalError::kPlaceholderLeft;
    else
      failure.clear();
    taken.under = file.old_name;
    return taken;
  }
  if (const std::uint32_t first = slice.first_step[j];
      first != UndoSlice::kNone && !state_.Holds(slice.files[first].old_name, file)) {
    // A second step from a temporary name never made, nor its first.
    failure.clear();
    taken.under = slice.files[first].old_name;
    return taken;
  }
  // Where the file is now, if not under its new name: under a name the
  // rename paths give a file they could not finish with.
  if (failure == JournalError::kFileMissing || failure == JournalError::kFileChanged) {
    if (const std::string_view left = state_.UnfinishedName(file); !left.empty()) {
      taken.from = left;
      failure.clear();
    }
  }
  if (!failure) {
    failure = state_.GiveBack(taken.from, file);
    taken.renamed = !failure;
    // Another unfinished name may hold it too (a rename of the run and one
    // of a cut-short undo): its links are asked where it is now.
    if (taken.renamed && !state_.Holds(file.old_name, file, &taken.links))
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
    if (!state_.LeftUnder().empty()) observer_.LeftUnder(i, taken.from, state_.LeftUnder());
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
    if (const std::error_code error = state_.DropSecondLinks(taken.under, file, left)) {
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
  const std::size_t count = record_.plan.Count();
  MatchUnfinished(record_.plan, state_.UnfinishedLeft(),
                  [&](std::string_view name, std::size_t place, const PlannedFile& file) {
                    const std::size_t at = count - 1 - place;
                    if (reported_.count(std::string(name))) return;
                    summary_.failed += !counted_[at];
                    counted_[at] = true;
                    observer_.RenameFailed(at, name, file.old_name, JournalError::kLeftUnfinished);
                  });
}

}  // namespace

RunSummary UndoFiles(Directory& directory, const RunRecord& record, ProgressObserver& observer,
                     std::size_t& retryable) {
  retryable = 0;
  observer.RunStarted(Shown(record));
  FileIdentity here;
  RunSummary summary;
  summary.error = directory.Identify(".", here);
  if (!summary.error && here != record.directory_id)
    summary.error = JournalError::kDirectoryChanged;
  if (!summary.error) summary = Undoer(directory, record, observer, here.device).Run(retryable);
  observer.RunFinished(summary);
  return summary;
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
// it is null, that renamed something and is not undone. A journal whose
// header, sealed on its own, names another directory is passed by, damaged
// or not; so is one that a crash cut short before its first write was
// whole (its run renamed nothing). One whose
// directory cannot be told, or one of the directory that cannot be read
// whole, stops the search (`found` names it): its run may be the newest on
// the directory. So does the mark of a run that could not be recorded, a
// run whose renames gave its files new inode numbers, and a run still
// going, or being taken back, under its journal. Such a file system
// renumbers the directory too once the kernel forgets it: a run of that
// kind is also found by the directory's `path`, as it can never be undone.
std::error_code FindRun(JournalStore& store, const FileIdentity* wanted, KeptRun& found,
                        const std::string* path = nullptr) {
  std::vector<std::string> names;
  if (auto error = ListJournals(store, names)) return error;
  std::string bytes;
  for (const std::string& name : names) {
    KeptRun run;
    run.name = name;
    // The header first: a journal of another directory is passed by, whatever
    // became of the rest of it.
    run.error = store.ReadStart(name, kHeaderBytes, bytes);
    if (run.error == std::errc::no_such_file_or_directory) continue;  // dropped meanwhile
    if (!run.error && wanted) {
      RunRecord header;
      if (DecodeSealedHeader(bytes, header) && header.directory_id != *wanted &&
          !(path && header.directory == *path))
        continue;
    }
    // Then how its run ended, its plan left in the journal: an undo of a
    // million files reads its slices one by one.
    if (!run.error) run.error = ReadJournalSummary(store, name, run.record);
    if (run.error == std::errc::no_such_file_or_directory) continue;
    if (!run.error) {
      const RunRecord& record = run.record;
      const bool here = !wanted || record.directory_id == *wanted ||
                        (record.renumbered && path && record.directory == *path);
      if (record.unwritten || !here || record.undone) continue;
      if (record.unrecorded) {
        run.error = JournalError::kUnrecorded;
      } else if (RenamedNothing(record)) {
        continue;
      } else {
        run.error = CheckPlan(record.plan);
        if (!run.error) run.error = HeldBy(store, name);
        // Its journal is free: told once, it is marked as if undone.
        if (!run.error && record.renumbered) run.error = JournalError::kRenumbered;
      }
    }
    found = std::move(run);
    return found.error;
  }
  return JournalError::kNoRun;
}

}  // namespace

std::error_code FindUndo(FileSystem& fs, JournalStore& store, std::string_view directory_text,
                         UndoTarget& target) {
  target = UndoTarget();
  // An empty text is no directory, never "wherever the last run was".
  if (directory_text.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  FileIdentity wanted;
  if (auto error = fs.OpenDirectory(std::string(directory_text), target.directory)) return error;
  if (auto error = target.directory->Identify(".", wanted)) return error;
  return FindRun(store, &wanted, target.run, &target.directory->Path());
}

std::error_code FindNewestUndo(FileSystem& fs, JournalStore& store, UndoTarget& target) {
  target = UndoTarget();
  if (auto error = FindRun(store, nullptr, target.run)) return error;
  return fs.OpenDirectory(target.run.record.directory, target.directory);
}

std::vector<std::string> UnfinishedNamesOf(UndoTarget& target) {
  std::vector<std::string> found;
  if (!target.directory) return found;
  struct Unfinished final : EntrySink {
    std::vector<std::string> names;
    void OnEntry(std::string_view name, EntryKind, std::uint64_t) override {
      if (HasUnfinishedShape(name)) names.emplace_back(name);
    }
  } listed;
  if (target.directory->List(listed)) return found;
  std::sort(listed.names.begin(), listed.names.end());
  const std::vector<std::string_view> names(listed.names.begin(), listed.names.end());
  MatchUnfinished(
      target.run.record.plan, names,
      [&](std::string_view name, std::size_t, const PlannedFile&) { found.emplace_back(name); });
  std::sort(found.begin(), found.end());
  return found;
}

RunSummary Undo(UndoTarget& target, JournalStore* store, ProgressObserver& observer) {
  std::size_t retryable;
  if (!store) return UndoFiles(*target.directory, target.run.record, observer, retryable);
  const std::string& name = target.run.name;
  // Taken alone for as long as the undo goes on: no run may still be
  // renaming under it, and no second undo may take the same files back.
  std::error_code claimed = store->Claim(name);
  const bool held = !claimed;
  if (claimed == std::errc::device_or_resource_busy) claimed = JournalError::kStillRenaming;
  if (claimed == std::errc::operation_in_progress) claimed = JournalError::kUndoGoesOn;
  // Read again now that nobody else can change it: another undo may have
  // ended since it was found. Every slice of its plan is checked before the
  // first file goes back, and then read again as the undo takes it back:
  // the plan is never held whole.
  RunRecord record;
  if (!claimed) claimed = ReadJournalSummary(*store, name, record);
  if (!claimed) claimed = CheckPlan(record.plan);
  if (!claimed && (record.undone || RenamedNothing(record))) claimed = JournalError::kUndoGoesOn;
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
  RunSummary summary = UndoFiles(*target.directory, target.run.record, observer, retryable);
  if (!summary.error) {
    const bool finished = !summary.stopped && retryable == 0;
    const std::size_t left = retryable + (target.run.record.plan.Count() - summary.processed);
    // Lost in a crash, this record leaves the run looking not undone: a
    // second undo then finds its files back under their old names and
    // moves none.
    summary.unrecorded =
        mended ? mended : RecordUndo(*store, name, finished, summary.renamed, left);
  }
  store->Release(name);
  return summary;
}

}  // namespace zav
