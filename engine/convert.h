// One conversion run over one directory.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

#include "directory_listing.h"
#include "file_system.h"
#include "rename_options.h"

namespace zav {

// Whoever shows a run: the progress window, the command-line tool, a test.
// One call per thing shown; every method does nothing unless overridden.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void SetButtonEnabled(bool /*enabled*/) {}
  // The run directory, with a "/" appended when it did not end in one.
  virtual void ShowDirectory(std::string_view /*directory*/) {}
  // Made only when the directory holds at least one file.
  virtual void SetRange(std::size_t /*minimum*/, std::size_t /*maximum*/) {}
  virtual void SetPosition(std::size_t /*position*/) {}
  // Percentage of the file about to be processed.
  virtual void ShowPercentage(std::size_t /*percent*/) {}
  // A file was really renamed.
  virtual void ShowRename(std::string_view /*old_name*/, std::string_view /*new_name*/) {}
  // The file could be given neither its new name nor its old one back: it is
  // now named `left_as`. RenameFailed follows for the same file.
  virtual void LeftUnder(std::string_view /*old_name*/, std::string_view /*left_as*/) {}
  // A changed name could not be given: the file keeps its old name, unless
  // LeftUnder said otherwise just before.
  virtual void RenameFailed(std::string_view /*old_name*/, std::string_view /*new_name*/,
                            std::error_code /*reason*/) {}
  // Files really renamed so far over files processed so far.
  virtual void ShowCounter(std::size_t /*renamed*/, std::size_t /*processed*/) {}
  // End of one file: the place to repaint.
  virtual void Repaint() {}
};

// Lists the directory named by `directory_text` (relative texts resolve once
// against the working directory), brings `listing` up to date, computes each
// file's new name in listing order and renames the files whose name changes,
// never replacing an existing file. Returns an error, with nothing renamed,
// when the directory cannot be opened or read; failed renames are reported to
// the observer and do not stop the run.
std::error_code ConvertDirectory(FileSystem& fs, DirectoryListing& listing,
                                 const RenameOptions& options, std::string_view directory_text,
                                 ProgressObserver& observer);

}  // namespace zav
