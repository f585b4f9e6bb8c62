// SPDX-License-Identifier: MIT
// One conversion run over one directory.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

#include "directory_listing.h"
#include "file_system.h"
#include "journal_store.h"
#include "rename_options.h"

namespace zav {

// How one run ended.
struct RunSummary {
  std::size_t renamed = 0;    // files given their new name
  std::size_t processed = 0;  // files processed
  std::size_t failed = 0;     // changed names that could not be given
  bool stopped = false;       // ended early because StopRequested() said so
  std::error_code error;      // the directory could not be opened or read: nothing processed
  // A journal was asked for and its plan could not be written: the run went
  // on, and it cannot be undone.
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
  // The directory was read: `count` files follow, in listing order.
  virtual void Listed(std::size_t /*count*/) {}
  // The file at 0-based `index` of the listing is about to be processed.
  virtual void FileStarted(std::size_t /*index*/) {}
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
  // Asked between two files; true ends the run there.
  virtual bool StopRequested() { return false; }
  // The last event of every run, failed ones included.
  virtual void RunFinished(const RunSummary& /*summary*/) {}
};

// The options a run really applies: renaming every file to one base name
// needs the running number inserted to tell the files apart.
RenameOptions EffectiveOptions(RenameOptions options);

// Lists the directory named by `directory_text` (relative texts resolve once
// against the working directory), brings `listing` up to date, computes each
// file's new name in listing order and renames the files whose name changes,
// never replacing an existing file. When the directory cannot be opened or
// read nothing is renamed and the summary carries the error; failed renames
// are reported to the observer and do not stop the run.
// With `journal_store`, a run that renames records its plan there before the
// first rename, and how it ended after the last, so that it can be undone.
RunSummary ConvertDirectory(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                            std::string_view directory_text, ProgressObserver& observer,
                            JournalStore* journal_store = nullptr);

// The run a front end makes: ConvertDirectory with EffectiveOptions, then,
// when the directory could be read, the listing read again so that the next
// run meets the new names.
RunSummary RunConversion(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                         std::string_view directory_text, ProgressObserver& observer,
                         JournalStore* journal_store = nullptr);

}  // namespace zav
