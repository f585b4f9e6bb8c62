// SPDX-License-Identifier: MIT
// Taking a recorded run back: finding it, and giving every file it renamed
// its old name, as long as the name still holds the very file the plan names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/journal/journal.h"
#include "engine/journal/journal_folder.h"
#include "engine/run/run_events.h"

namespace zav {

// A run to take back, with its directories open.
struct UndoTarget {
  // By the run's folder, the directory of each whose part the undo takes
  // back, open; null for a folder it leaves: its part is taken back already,
  // or the undo was asked for another of the run's folders.
  std::vector<std::unique_ptr<Directory>> folders;
  KeptRun run;
  // When a chosen run cannot be taken back yet (kLaterRunFirst): the later
  // runs in the way, newest first, each with its reason.
  std::vector<KeptRun> later;

  // The directory of the first folder the undo takes back; null when none is open.
  Directory* FirstFolder() const;
  // Whether the undo takes back every part of the run not taken back yet.
  bool Whole() const;
};

// Opens the directory named by `directory_text` on `fs` and finds the most
// recent run on it that is not undone. kDamaged when a newer journal of that
// directory, or any newer journal whose directory cannot be told, is damaged
// or unreadable (target.run names it): taking back an older run past it
// would leave a run half-known. kUnrecorded when the newest run on it renamed
// without a journal (target.run names its mark), kRenumbered when a rename of
// that run gave a file another inode number (target.run names it; such a
// run is found by the directory's path too, as such a file system renumbers
// the directory once the kernel forgets it). kNoRun when there is none;
// ENOENT for an empty text. Of a run over several folders the undo takes
// back the part in this directory, passing by a run whose part there is
// taken back or renamed nothing; with `whole`, every part not taken back
// yet, each further folder opened by its recorded path.
std::error_code FindUndo(FileSystem& fs, JournalStore& store, std::string_view directory_text,
                         UndoTarget& target, bool whole = false);

// Finds the most recent run on any directory that is not undone, and opens
// its directories on `fs` by the recorded paths (the undo then checks that
// each is still the recorded directory): of a run over several folders,
// every one whose part renamed something and is not taken back yet.
std::error_code FindNewestUndo(FileSystem& fs, JournalStore& store, UndoTarget& target);

// The names of the shape a rename path leaves a file under when it cannot
// finish (zavfiles-unfinished-...), made from an old or new name of the run
// `target` found, that its directory holds now, in byte order: an undo that
// cannot take the run back (kRenumbered) names them, a file being under each
// (alone, or beside another name).
std::vector<std::string> UnfinishedNamesOf(UndoTarget& target);

// Opens the directory of the run kept in the journal `journal` and finds
// whether it can be taken back now, whichever runs came after it. With a
// `directory_text` the run must be of that directory (kOtherDirectory), and
// of a run over several folders only the part there is taken back; else
// its directories are opened by the recorded paths (the undo then checks
// that each is still the recorded directory) and it is taken back whole. kNoSuchRun when no such
// journal is kept; kDamaged, kUnrecorded, kUndone, kNothingToUndo, kStillRenaming and kUndoGoesOn
// for the run itself. kLaterRunFirst when a later run on its directory still in effect renamed one
// of its files (told by device, inode and birth time, never by name) or renamed another file from
// or to a name this undo gives back, and when a later journal of the directory (or one whose
// directory cannot be told) is damaged, a mark of a run without a journal, or held by a run or an
// undo: `target.later` names each with its reason, and nothing may be moved. The journals of other
// directories are passed by from their headers; the plans of the later runs
// on the directory are read slice by slice, the chosen run's plan held once.
std::error_code FindChosenUndo(FileSystem& fs, JournalStore& store, const std::string& journal,
                               std::string_view directory_text, UndoTarget& target);

// Takes back the run found. With `store`, then records there how it ended:
// undone when every file is back or cannot be (missing, replaced, or its old
// name taken), or of a run over several folders undone in the folders it
// took back when others are left; partly undone when the undo was stopped, or a rename failed
// for a reason a second undo may not meet (an I/O error, a permission), so
// that the next undo takes this run again and finishes it. Without a store
// nothing is recorded: the preview is this undo over a target found on
// DryRunFileSystem.
RunSummary Undo(UndoTarget& target, JournalStore* store, ProgressObserver& observer);

}  // namespace zav
