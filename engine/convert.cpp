// SPDX-License-Identifier: MIT
#include "engine/convert.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/text_ops.h"
#include "renaming.h"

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

}  // namespace

RenameOptions EffectiveOptions(RenameOptions options) {
  if (options.RenameAll) {
    options.Insert = true;
    options.InsertKind = RenameOptions::Kind::kNumber;
  }
  return options;
}

RunSummary ConvertDirectory(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                            std::string_view directory_text, ProgressObserver& observer,
                            JournalStore* journal_store) {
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
  // Every new name first: the journal holds the whole plan before the first rename.
  std::string new_names;  // each followed by a NUL, for the rename call
  std::vector<std::size_t> starts(count + 1, 0);
  // What each file's new name asks for, judged once for the plan and the renames.
  enum class Change : unsigned char { kNone, kRename, kRefused };
  std::vector<Change> changes(count, Change::kNone);
  std::string new_name;
  bool renames = false;
  for (std::size_t i = 0; i < count; ++i) {
    new_name.assign(listing.Name(i));
    TransformNameInPlace(new_name, i, options);
    if (new_name != listing.Name(i)) {
      changes[i] = CheckNewName(new_name) ? Change::kRefused : Change::kRename;
      renames = true;
    }
    new_names += new_name;
    new_names += '\0';
    starts[i + 1] = new_names.size();
  }
  auto new_name_at = [&](std::size_t i) {
    return std::string_view(new_names.data() + starts[i], starts[i + 1] - starts[i] - 1);
  };

  std::optional<RunJournal> journal;
  if (journal_store && renames) {
    journal.emplace(*journal_store);
    FileIdentity id;
    summary.unrecorded = directory->Identify(".", id);
    if (!summary.unrecorded) {
      PlanWriter plan(directory->Path(), id, JournalClock(), DescribeOptions(options));
      for (std::size_t i = 0; i < count; ++i)
        if (changes[i] == Change::kRename)
          plan.Add(listing.Inode(i), listing.Name(i), new_name_at(i));
      summary.unrecorded = journal->Begin(plan.Finish(), directory->Path());
    }
  }

  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && observer.StopRequested()) {
      summary.stopped = true;
      break;
    }
    observer.FileStarted(i);
    const std::string_view old_name = listing.Name(i);
    const std::string_view name = new_name_at(i);
    if (changes[i] != Change::kNone) {
      std::error_code failure =
          changes[i] == Change::kRefused ? CheckNewName(name) : std::error_code();
      const bool tried = !failure;
      if (tried)
        failure = RenameOrChangeCase(*directory, listing.CName(i), new_names.data() + starts[i],
                                     [&](const char* to) { return listing.Holds(to); });
      if (failure) {
        ++summary.failed;
        if (tried && !directory->LeftUnder().empty())
          observer.LeftUnder(i, old_name, directory->LeftUnder());
        if (journal) journal->Failed(old_name, name, failure);
        observer.RenameFailed(i, old_name, name, failure);
      } else {
        ++summary.renamed;
        observer.Renamed(i, old_name, name);
      }
    }
    summary.processed = i + 1;
    observer.FileDone(i, summary.renamed);
  }
  // The plan alone is enough to undo: a closing record that cannot be written
  // only leaves the run looking cut short.
  if (journal) (void)journal->Finish(summary.renamed, summary.stopped);
  observer.RunFinished(summary);
  return summary;
}

RunSummary RunConversion(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                         std::string_view directory_text, ProgressObserver& observer,
                         JournalStore* journal_store) {
  RunSummary summary = ConvertDirectory(fs, listing, EffectiveOptions(options), directory_text,
                                        observer, journal_store);
  // A failed re-read empties the listing, so the next run reads the directory anew.
  if (!summary.error) (void)listing.Refresh(fs);
  return summary;
}

}  // namespace zav
