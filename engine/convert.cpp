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

std::error_code ConvertDirectory(FileSystem& fs, DirectoryListing& listing,
                                 const RenameOptions& options, std::string_view directory_text,
                                 ProgressObserver& observer) {
  observer.SetButtonEnabled(false);
  std::string run_directory(directory_text);
  if (run_directory.empty() || run_directory.back() != '/') run_directory.push_back('/');
  observer.ShowDirectory(run_directory);

  // An empty text would otherwise become "/", the root: never a sensible target.
  std::unique_ptr<Directory> directory;
  std::error_code error = directory_text.empty()
                              ? std::make_error_code(std::errc::no_such_file_or_directory)
                              : fs.OpenDirectory(run_directory, directory);
  if (!error) error = listing.Show(*directory);
  if (error) {
    observer.SetButtonEnabled(true);
    return error;
  }

  const std::size_t count = listing.Count();
  if (count >= 1) observer.SetRange(0, count - 1);
  std::size_t renamed = 0;
  std::string new_name;
  for (std::size_t i = 0; i < count; ++i) {
    observer.SetPosition(i);
    // With a single file the divisor would be 0; that file is the last one.
    observer.ShowPercentage(count == 1 ? 100 : i * 100 / (count - 1));
    const std::string_view old_name = listing.Name(i);
    new_name.assign(old_name);
    TransformNameInPlace(new_name, i, options);
    if (new_name != old_name) {
      std::error_code failure = CheckNewName(new_name);
      const bool tried = !failure;
      if (tried) failure = RenameFile(*directory, listing, listing.CName(i), new_name);
      if (failure) {
        if (tried && !directory->LeftUnder().empty())
          observer.LeftUnder(old_name, directory->LeftUnder());
        observer.RenameFailed(old_name, new_name, failure);
      } else {
        ++renamed;
        observer.ShowRename(old_name, new_name);
      }
    }
    observer.ShowCounter(renamed, i + 1);
    observer.Repaint();
  }
  observer.SetButtonEnabled(true);
  observer.SetPosition(0);
  return {};
}

}  // namespace zav
