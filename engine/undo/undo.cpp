// SPDX-License-Identifier: MIT
#include "engine/undo/undo.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/undo/internal/directory_state.h"

namespace zav {
namespace {

// Whether a file left by an undo may be given back by another: not when it
// is missing or replaced, or its old name is taken.
bool MayComeBackLater(std::error_code failure) {
  return failure != JournalError::kFileMissing && failure != JournalError::kFileChanged &&
         failure != JournalError::kOldNameTaken && failure != JournalError::kNotAFile;
}

// UndoRecordedRun, counting in `retryable` the files left that may come back later.
RunSummary UndoFiles(Directory& directory, const RunRecord& record, ProgressObserver& observer,
                     std::size_t& retryable) {
  retryable = 0;
  RunSummary summary;
  std::string shown = record.directory;
  if (shown.empty() || shown.back() != '/') shown.push_back('/');
  observer.RunStarted(shown);
  FileIdentity here;
  summary.error = directory.Identify(".", here);
  if (!summary.error && here != record.directory_id)
    summary.error = JournalError::kDirectoryChanged;
  if (summary.error) {
    observer.RunFinished(summary);
    return summary;
  }
  const std::size_t count = record.files.size();
  DirectoryState state(directory, here.device, record.files);
  observer.Listed(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (observer.StopRequested()) {
      summary.stopped = true;
      break;
    }
    observer.FileStarted(i);
    const JournalFile& file = record.files[count - 1 - i];
    const FileIdentity planned = state.Planned(file);
    FileIdentity now;
    std::error_code failure;
    // Where the file is now, asked just before its rename: under its new
    // name, or under a name the rename paths give a file they could not
    // finish with.
    std::string_view from = file.new_name;
    bool renamed = false;
    if (!state.Find(file.old_name, now) && now == planned) {
      // Never renamed (the run stopped before it, or failed on it), or back already.
    } else {
      failure = state.Holds(file.new_name, file);
      if (failure == JournalError::kFileMissing || failure == JournalError::kFileChanged) {
        if (const std::string_view left = state.UnfinishedName(file); !left.empty()) {
          from = left;
          failure.clear();
        }
      }
      if (!failure) {
        failure = state.GiveBack(from, file);
        renamed = !failure;
      }
    }
    if (renamed) {
      ++summary.renamed;
      observer.Renamed(i, from, file.old_name);
    } else if (failure) {
      ++summary.failed;
      retryable += MayComeBackLater(failure);
      if (!state.LeftUnder().empty()) observer.LeftUnder(i, from, state.LeftUnder());
      observer.RenameFailed(i, from, file.old_name, failure);
    }
    summary.processed = i + 1;
    observer.FileDone(i, summary.renamed);
  }
  observer.RunFinished(summary);
  return summary;
}

}  // namespace

RunSummary UndoRecordedRun(Directory& directory, const RunRecord& record,
                           ProgressObserver& observer) {
  std::size_t retryable;
  return UndoFiles(directory, record, observer, retryable);
}

namespace {

// The newest run not undone on the directory `wanted` names, or on any
// directory when it is null. A journal that cannot be read or is damaged
// stops the search (`found` names it): its header may be the damaged part,
// and its run may be the newest on the directory. So does the mark of a run
// that could not be recorded.
std::error_code FindRun(JournalStore& store, const FileIdentity* wanted, KeptRun& found) {
  std::vector<std::string> names;
  if (auto error = ListJournals(store, names)) return error;
  std::string bytes;
  for (const std::string& name : names) {
    KeptRun run;
    run.name = name;
    run.error = store.Read(name, bytes);
    if (run.error == std::errc::no_such_file_or_directory) continue;  // dropped meanwhile
    if (!run.error) run.error = DecodeJournal(bytes, run.record);
    if (!run.error && wanted && run.record.directory_id != *wanted) continue;
    if (!run.error && run.record.undone) continue;
    if (!run.error && run.record.unrecorded) run.error = JournalError::kUnrecorded;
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
  return FindRun(store, &wanted, target.run);
}

std::error_code FindNewestUndo(FileSystem& fs, JournalStore& store, UndoTarget& target) {
  target = UndoTarget();
  if (auto error = FindRun(store, nullptr, target.run)) return error;
  return fs.OpenDirectory(target.run.record.directory, target.directory);
}

RunSummary Undo(UndoTarget& target, JournalStore* store, ProgressObserver& observer) {
  std::size_t retryable;
  RunSummary summary = UndoFiles(*target.directory, target.run.record, observer, retryable);
  if (summary.error || !store) return summary;
  const bool finished = !summary.stopped && retryable == 0;
  const std::size_t left = retryable + (target.run.record.files.size() - summary.processed);
  // Lost in a crash, this record leaves the run looking not undone: a second
  // undo then finds its files back under their old names and moves none.
  summary.unrecorded = RecordUndo(*store, target.run.name, finished, summary.renamed, left);
  return summary;
}

}  // namespace zav
