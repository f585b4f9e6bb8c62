// SPDX-License-Identifier: MIT
// One conversion run over one directory, or over a selection of files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/names/rename_options.h"
#include "engine/run/directory_listing.h"
#include "engine/run/run_events.h"
#include "engine/run/typed_names.h"
#include "engine/tags/tag_reader.h"

namespace zav {

// The options a run really applies: renaming every file to one base name
// needs the running number inserted to tell the files apart; over `files`
// files, an automatic width of the running number becomes the digits of the
// largest.
RenameOptions EffectiveOptions(RenameOptions options,
                               std::optional<std::size_t> files = std::nullopt);

// Whether a run with `options` reads the files themselves (their tags, dates
// or sizes), not the listing alone: a view of the run is out of date once a
// file is written to, even under the same name.
bool ReadsFiles(const RenameOptions& options);

// Lists the directory named by `directory_text` (relative texts resolve once
// against the working directory) afresh into `listing`, computes each
// file's new name in listing order with EffectiveOptions(options) and renames
// the files whose name changes, never replacing an existing file. When the directory cannot be
// opened or read nothing is renamed and the summary carries the error; failed renames are reported
// to the observer and do not stop the run. With `journal_store`, a run that renames records its
// plan there before the first rename, and how it ended after the last, so that it can be undone.
// With a tag pattern (RenameOptions::FromTags) each file's tags, read through `tags` (null: the
// real files' through FileTagReader()), give the stem its name starts from; a file they give no
// name is refused with the reason (TagError), and a pattern that is not valid stops the run
// before the directory is opened. With `typed`, the names given there by
// hand (typed_names.h) are each file's whole new name, no step applied; they
// are checked (CheckTypedNames) once the run's order is known, before the
// tags that make names are read and before any rename, and a list with
// mistakes renames nothing unless the observer's NamesRefused says to go on.
RunSummary ConvertDirectory(FileSystem& fs, DirectoryListing& listing, const RenameOptions& options,
                            std::string_view directory_text, ProgressObserver& observer,
                            JournalStore* journal_store = nullptr, TagReader* tags = nullptr,
                            const TypedNames* typed = nullptr);

// One run over the files `files` names (each a path, relative ones resolved
// once against the working directory), from one folder or several: each
// keeps its folder, the running numbers follow the order given (an order
// of the options other than by name reorders them, ties keeping it), and
// the files of each folder are renamed together, each folder's told with
// FolderStarted, as one run with one journal. A file given that is not an
// ordinary file the folder's listing holds (a directory, a device, a
// hidden file: EngineError::kNotOrdinaryFile), that is gone (ENOENT), or
// that is given twice, under one name or two (kGivenTwice), renames
// nothing: the summary's error says why and its `file` names it as given.
RunSummary ConvertSelection(FileSystem& fs, const std::vector<std::string>& files,
                            const RenameOptions& options, ProgressObserver& observer,
                            JournalStore* journal_store = nullptr, TagReader* tags = nullptr);

}  // namespace zav
