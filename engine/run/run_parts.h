// SPDX-License-Identifier: MIT
// A run as its folders' parts: a run over one directory has one, a run over
// a selection of files one for each folder they lie in. Internal to the run
// stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/names/rename_options.h"
#include "engine/names/tag_pattern.h"
#include "engine/run/directory_listing.h"
#include "engine/run/planner.h"
#include "engine/run/run_events.h"
#include "engine/tags/tag_reader.h"

namespace zav {

// The run's part in one folder: its directory and listing, and its files.
struct RunPart {
  std::unique_ptr<Directory> directory;
  DirectoryListing* listing = nullptr;  // the caller's for a run over a directory, else `own`
  DirectoryListing own;
  std::string shown;  // the folder as a selection's FolderStarted tells it
  FileIdentity id;
  // Its files in run order, as places in the listing; none: every listed
  // file, in the listing's order.
  std::optional<std::vector<std::uint32_t>> order;
  // By file here: its place in the whole run, and its running number's
  // ordinal (each empty: the place here, and the place in the run).
  std::vector<std::uint32_t> places, ordinals;
  std::optional<PlanSets> sets;   // with companions
  std::vector<bool> named;        // with companions: the files named from their own tags
  std::vector<std::string> left;  // a selection's files here the filters leave out
  std::vector<std::string> tagged;
  std::vector<std::error_code> untagged;

  std::size_t Count() const { return order ? order->size() : listing->Count(); }
};

// One file of the run, in run order: its part, and its place in that
// part's listing.
struct RunFile {
  std::uint32_t part = 0;
  std::uint32_t place = 0;
};

// Orders `run` by the key `options` order files by (a stable sort: ties
// keep the order before), reading each file's key once; natural order by
// name where the options ask for it.
void OrderFiles(std::vector<RunFile>& run, const std::vector<RunPart>& parts,
                const RenameOptions& options, TagReader* reader);

// Hands each file of `run` to its part, with companions (`companions`) in
// their sets: returns how many running numbers the run gives, and tells the
// observer each file's number when they are not its place. `whole_places`
// gives each part its files' places in the run even where they are the
// part's own.
std::size_t Distribute(std::vector<RunFile> run, std::vector<RunPart>& parts, bool companions,
                       bool whole_places, ProgressObserver& observer);

// Reads the run's tag pattern into `pattern` when it has one; false, with
// the summary's error, when it is not valid.
bool ParseRunPattern(const RenameOptions& options, std::optional<TagPattern>& pattern,
                     RunSummary& summary);

// Carries the run out over `parts`, one folder after the other, its plan
// one journal in `journal_store` when given; a `selection`'s folders told
// with FolderStarted. `numbers` running numbers resolve an automatic width.
// With `typed` (a run over one directory), the names given by hand, as
// ConvertDirectory takes them.
RunSummary RunParts(std::vector<RunPart>& parts, RenameOptions options, std::size_t numbers,
                    const TagPattern* pattern, TagReader* reader, bool selection,
                    ProgressObserver& observer, JournalStore* journal_store,
                    const TypedNames* typed = nullptr);

}  // namespace zav
