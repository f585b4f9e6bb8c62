// SPDX-License-Identifier: MIT
// What a run tells whoever follows it, and how it ended. An undo reports in
// the same terms: the files it takes back are the files it renames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/run/typed_names.h"

namespace zav {

// How one run ended.
struct RunSummary {
  std::size_t renamed = 0;    // files given their new name
  std::size_t processed = 0;  // files processed
  std::size_t failed = 0;     // changed names that could not be given
  bool stopped = false;       // ended early because StopRequested() said so
  // The directory could not be opened or read, the names given by hand
  // have mistakes (NameListError::kMistakes, told with NamesRefused), or a
  // file given to a run over a selection cannot be renamed (`file` names it
  // as given): nothing processed.
  std::error_code error;
  std::string file;
  // A journal was asked for and its plan could not be written, or a rename
  // gave a file another inode number (JournalError::kRenumbered): the run
  // went on, and it cannot be undone.
  std::error_code unrecorded;
};

// Whoever follows a run: the progress window, the command-line tool, a test.
// The engine reports what happens; each front end decides what to show.
// Every method does nothing unless overridden.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  // The run directory as shown, "/" appended; called before it is opened.
  virtual void RunStarted(std::string_view /*directory*/) {}
  // A listed file the options leave out of the run: it is not renamed and
  // takes no number. Reported before Listed; in a run over a selection of
  // files, after the FolderStarted of its folder.
  virtual void LeftOut(std::string_view /*name*/) {}
  // The run's files as places in the listing, in run order: said before
  // Listed when the options leave files out or reorder them, and not said
  // when the run takes every listed file in the listing's order.
  virtual void Ordered(const std::vector<std::uint32_t>& /*places*/) {}
  // The directory was read: `count` files follow, in run order (the
  // listing's, or the natural order), those left out not counted.
  virtual void Listed(std::size_t /*count*/) {}
  // The names given by hand to the run's files have these mistakes, said
  // after Listed and before any file: the run renames nothing, unless this
  // returns true, and then goes on with every file whose entry has a
  // mistake refused with it (as a preview shows them).
  virtual bool NamesRefused(const std::vector<NameProblem>& /*problems*/) { return false; }
  // With companions (RenameOptions::WithCompanions), by the file's index in
  // the run, the ordinal of the running number it takes, its set's
  // (kNoNumber for one that takes none): told after Listed.
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;
  virtual void Numbered(const std::vector<std::uint32_t>& /*ordinals*/) {}
  // A run over a selection of files, or the undo of a run over several
  // folders: the files told of from here to the next FolderStarted lie in
  // `directory`, shown as RunStarted shows a run's directory. Told before
  // the first file of each folder (and before its files left out), never
  // by a run over one directory.
  virtual void FolderStarted(std::string_view /*directory*/) {}
  // The file at 0-based `index` of the run is about to be processed.
  virtual void FileStarted(std::size_t /*index*/) {}
  // The options leave the file's name as it is: nothing is asked of the file
  // system for it. In an undo: the file has its old name already.
  virtual void Kept(std::size_t /*index*/, std::string_view /*name*/) {}
  // The file at `index` stepped aside to `temporary`, a name of its own, so
  // that the other files of a cycle of new names could take theirs: it takes
  // its new name once they have (Renamed, or RenameFailed back under its
  // old name).
  virtual void ThroughTemporary(std::size_t /*index*/, std::string_view /*old_name*/,
                                std::string_view /*temporary*/) {}
  // The file was given its new name.
  virtual void Renamed(std::size_t /*index*/, std::string_view /*old_name*/,
                       std::string_view /*new_name*/) {}
  // The file could be given neither its new name nor its old one back: it is
  // now named `left_as`. RenameFailed follows for the same file.
  virtual void LeftUnder(std::size_t /*index*/, std::string_view /*old_name*/,
                         std::string_view /*left_as*/) {}
  // A changed name could not be given: the file keeps its old name, unless
  // LeftUnder said otherwise just before.
  virtual void RenameFailed(std::size_t /*index*/, std::string_view /*old_name*/,
                            std::string_view /*new_name*/, std::error_code /*reason*/) {}
  // The file at `index` is done; `renamed` files were renamed so far.
  virtual void FileDone(std::size_t /*index*/, std::size_t /*renamed*/) {}
  // Asked before each file; true ends the run there (before the first: nothing renamed).
  virtual bool StopRequested() { return false; }
  // The last event of every run, failed ones included.
  virtual void RunFinished(const RunSummary& /*summary*/) {}
};

}  // namespace zav
