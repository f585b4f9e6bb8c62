// SPDX-License-Identifier: MIT
#include "engine/convert.h"

#include <cstring>
#include <memory>
#include <string>

#include "engine/text_ops.h"

namespace zav {
namespace {

// Refuses what the kernel would take but the user did not mean: an empty
// name, names that would move the file out of the run directory, and names
// that would hide it (a last component starting with "."). The directory
// then walks the subdirectories the name passes through.
std::error_code CheckNewName(std::string_view name) {
  if (name.empty()) return EngineError::kEmptyName;
  if (name.find('\0') != std::string_view::npos) return EngineError::kInvalidName;
  if (name.front() == '/') return EngineError::kOutsideDirectory;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (part == "..") return EngineError::kOutsideDirectory;
    if (slash == std::string_view::npos) {
      if (part.empty()) return EngineError::kInvalidName;
      if (part.front() == '.') return EngineError::kHiddenName;
      return {};
    }
    start = slash + 1;
  }
}

// Gives `old_name` its new name. A change of case alone that the file system
// refuses as taken, while the run's listing holds no entry of that exact
// spelling, meets the file's own name on a case-insensitive file system.
std::error_code RenameFile(Directory& directory, const DirectoryListing& listing,
                           const char* old_name, const std::string& new_name) {
  std::error_code failure = directory.Rename(old_name, new_name.c_str());
  if (failure == std::errc::file_exists && EqualIgnoringAsciiCase(old_name, new_name) &&
      !listing.Holds(new_name))
    failure = directory.ChangeCase(old_name, new_name.c_str());
  return failure;
}

}  // namespace

RenameOptions EffectiveOptions(RenameOptions options) {
  if (options.RenameAll) {
    options.Insert = true;
    options.InsertKind = RenameOptions::Kind::kNumber;
  }
  return options;
}

RunSummary ConvertDirectory(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                            std::string_view directory_text, ProgressObserver& observer) {
  std::string run_directory(directory_text);
  if (run_directory.empty() || run_directory.back() != '/') run_directory.push_back('/');
  observer.RunStarted(run_directory);

  RunSummary summary;
  // An empty text would otherwise become "/", the root: never a sensible target.
  std::unique_ptr<Directory> directory;
  summary.error = directory_text.empty()
                      ? std::make_error_code(std::errc::no_such_file_or_directory)
                      : fs.OpenDirectory(run_directory, directory);
  if (!summary.error) summary.error = listing.Show(*directory);
  if (summary.error) {
    observer.RunFinished(summary);
    return summary;
  }

  const std::size_t count = listing.Count();
  observer.Listed(count);
  std::string new_name;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && observer.StopRequested()) {
      summary.stopped = true;
      break;
    }
    observer.FileStarted(i);
    const std::string_view old_name = listing.Name(i);
    new_name.assign(old_name);
    TransformNameInPlace(new_name, i, options);
    if (new_name != old_name) {
      std::error_code failure = CheckNewName(new_name);
      const bool tried = !failure;
      if (tried) failure = RenameFile(*directory, listing, listing.CName(i), new_name);
      if (failure) {
        ++summary.failed;
        if (tried && !directory->LeftUnder().empty())
          observer.LeftUnder(i, old_name, directory->LeftUnder());
        observer.RenameFailed(i, old_name, new_name, failure);
      } else {
        ++summary.renamed;
        observer.Renamed(i, old_name, new_name);
      }
    }
    summary.processed = i + 1;
    observer.FileDone(i, summary.renamed);
  }
  observer.RunFinished(summary);
  return summary;
}

RunSummary RunConversion(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                         std::string_view directory_text, ProgressObserver& observer) {
  RunSummary summary =
      ConvertDirectory(fs, listing, EffectiveOptions(options), directory_text, observer);
  // A failed re-read empties the listing, so the next run reads the directory anew.
  if (!summary.error) (void)listing.Refresh(fs);
  return summary;
}

}  // namespace zav
