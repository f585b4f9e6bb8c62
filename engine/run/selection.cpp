// SPDX-License-Identifier: MIT
// A run over a selection of files: each file found in its folder's listing,
// every one of them checked before anything is read or renamed, then the
// files of each folder renamed as that folder's part of one run.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/names/name_filter.h"
#include "engine/run/convert.h"
#include "engine/run/file_keys.h"
#include "engine/run/run_parts.h"

namespace zav {
namespace {

// A path given, as its folder's text and its name there.
struct Given {
  std::string folder;
  std::string_view name;
};

Given Split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", path};
  return {slash == 0 ? "/" : std::string(path.substr(0, slash)), path.substr(slash + 1)};
}

// A folder as a run shows it, "/" appended.
std::string Shown(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// A file by identity, the same under any of its names.
struct FileKey {
  std::uint64_t device, inode;
  bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const {
    return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ULL ^ key.device);
  }
};

// Finds the files given, each in the listing of its folder: a folder is
// opened and read once, however it is spelt.
class Gatherer {
 public:
  Gatherer(FileSystem& fs, std::vector<RunPart>& parts) : fs_(fs), parts_(parts) {}

  // Adds the file `path` names to the end of `run`; why it cannot be.
  std::error_code Add(std::string_view path, std::vector<RunFile>& run) {
    if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    const Given given = Split(path);
    if (given.name.empty() || given.name == "." || given.name == "..")
      return EngineError::kNotOrdinaryFile;
    std::uint32_t p = 0;
    if (auto error = PartOf(given.folder, p)) return error;
    RunPart& part = parts_[p];
    const std::string name(given.name);
    // Gone since it was chosen: ENOENT.
    FileIdentity file;
    if (auto error = part.directory->Identify(name.c_str(), file)) return error;
    // A run renames what the listing holds as files: not a directory, a
    // device, a socket or a hidden file.
    const std::size_t listed = part.own.Find(name);
    if (listed == ListedFiles::kNone || file.kind != EntryKind::kFile)
      return EngineError::kNotOrdinaryFile;
    if (!seen_.insert({file.device, file.inode}).second) return EngineError::kGivenTwice;
    run.push_back({p, std::uint32_t(listed)});
    return {};
  }

 private:
  // The part of the folder `folder` names, opened and read when it is new.
  std::error_code PartOf(const std::string& folder, std::uint32_t& part) {
    if (const auto known = by_text_.find(folder); known != by_text_.end()) {
      part = known->second;
      return {};
    }
    std::unique_ptr<Directory> directory;
    if (auto error = fs_.OpenDirectory(folder, directory)) return error;
    FileIdentity id;
    if (auto error = directory->Identify(".", id)) return error;
    const auto same = std::find_if(parts_.begin(), parts_.end(),
                                   [&](const RunPart& other) { return other.id == id; });
    part = std::uint32_t(same - parts_.begin());
    by_text_.emplace(folder, part);
    if (same != parts_.end()) return {};
    RunPart& added = parts_.emplace_back();
    added.directory = std::move(directory);
    added.id = id;
    added.shown = Shown(folder);
    return added.own.Show(*added.directory);
  }

  FileSystem& fs_;
  std::vector<RunPart>& parts_;
  std::unordered_map<std::string, std::uint32_t> by_text_;
  std::unordered_set<FileKey, FileKeyHash> seen_;
};

}  // namespace

void OrderFiles(std::vector<RunFile>& run, const std::vector<RunPart>& parts,
                const RenameOptions& options, TagReader* reader) {
  using Order = RenameOptions::Order;
  const bool natural = options.NaturalOrder || options.OrderBy == Order::kNatural;
  const bool keyed = options.OrderBy != Order::kName && options.OrderBy != Order::kNatural;
  const auto name = [&](const RunFile& file) { return parts[file.part].listing->Name(file.place); };
  if (natural)
    std::stable_sort(run.begin(), run.end(), [&](const RunFile& a, const RunFile& b) {
      return NaturalLess(name(a), name(b));
    });
  if (!keyed) return;
  std::vector<OrderKey> keys(run.size());
  ForEachFile(
      run.size(), options.OrderBy == Order::kTaken && reader->ReadsAtOnce(), [&](std::size_t i) {
        const RunPart& part = parts[run[i].part];
        keys[i] =
            KeyOf(options.OrderBy, reader, *part.directory, part.listing->CName(run[i].place));
      });
  std::vector<std::uint32_t> by_key(run.size());
  std::iota(by_key.begin(), by_key.end(), 0u);
  std::stable_sort(by_key.begin(), by_key.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<RunFile> sorted;
  sorted.reserve(run.size());
  for (const std::uint32_t i : by_key) sorted.push_back(run[i]);
  run = std::move(sorted);
}

RunSummary ConvertSelection(FileSystem& fs, const std::vector<std::string>& files,
                            const RenameOptions& asked, ProgressObserver& observer,
                            JournalStore* journal_store, TagReader* tag_reader) {
  RenameOptions options = EffectiveOptions(asked);
  observer.RunStarted(files.empty() ? std::string() : Shown(Split(files.front()).folder));
  RunSummary summary;
  const auto refused = [&] {
    observer.RunFinished(summary);
    return summary;
  };
  std::optional<TagPattern> pattern;
  if (!ParseRunPattern(options, pattern, summary)) return refused();
  if (!tag_reader && (pattern || options.OrderBy == RenameOptions::Order::kTaken))
    tag_reader = &FileTagReader();
  // Every file found before any is read or renamed.
  std::vector<RunPart> parts;
  std::vector<RunFile> run;
  Gatherer gatherer(fs, parts);
  for (const std::string& file : files)
    if ((summary.error = gatherer.Add(file, run))) {
      summary.file = file;
      return refused();
    }
  if (files.empty()) summary.error = std::make_error_code(std::errc::no_such_file_or_directory);
  if (summary.error) return refused();
  for (RunPart& part : parts) part.listing = &part.own;
  // The filters leave files out, each told with its folder.
  const FileFilter filter(options);
  if (!filter.All())
    std::erase_if(run, [&](const RunFile& file) {
      RunPart& part = parts[file.part];
      if (filter.Takes(part.own.Name(file.place))) return false;
      part.left.emplace_back(part.own.Name(file.place));
      return true;
    });
  OrderFiles(run, parts, options, tag_reader);
  const std::size_t numbers =
      Distribute(std::move(run), parts, options.WithCompanions, true, observer);
  return RunParts(parts, options, numbers, pattern ? &*pattern : nullptr, tag_reader, true,
                  observer, journal_store);
}

}  // namespace zav
