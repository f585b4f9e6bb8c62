// SPDX-License-Identifier: MIT
#include "engine/run/convert.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fs/rename_rules.h"
#include "engine/journal/run_journal.h"
#include "engine/names/name_filter.h"
#include "engine/names/tag_pattern.h"
#include "engine/names/text_ops.h"
#include "engine/run/planner.h"

namespace zav {

RenameOptions EffectiveOptions(RenameOptions options, std::optional<std::size_t> files) {
  if (options.RenameAll) {
    options.Insert = true;
    options.InsertKind = RenameOptions::Kind::kNumber;
  }
  if (files && options.NumberWidth == RenameOptions::kAutoWidth)
    options.NumberWidth = RunningNumberDigits(*files, options);
  return options;
}

namespace {

// Reads the tags of the run's files and makes each one's stem, or says why
// it has none. Reading a tag is mostly waiting, on the kernel and on the tag
// library's parsing of small blocks, file by file: where the reader allows,
// a few threads share the files, each taking the next slice.
void ReadEveryTag(TagReader& reader, Directory& directory, const DirectoryListing& listing,
                  const std::vector<std::uint32_t>* order, std::size_t count,
                  const TagPattern& pattern, std::vector<std::string>& tagged,
                  std::vector<std::error_code>& untagged) {
  constexpr std::size_t kSlice = 32;
  std::atomic<std::size_t> next = 0;
  auto read = [&] {
    TagFields tags;
    tags.wanted = pattern.Uses();
    for (std::size_t first; (first = next.fetch_add(kSlice)) < count;) {
      for (std::size_t i = first; i < std::min(count, first + kSlice); ++i) {
        const char* name = listing.CName(order ? (*order)[i] : i);
        untagged[i] = reader.Read(directory, name, tags);
        if (!untagged[i]) untagged[i] = ExpandTagPattern(pattern, tags, tagged[i]);
      }
    }
  };
  std::vector<std::thread> helpers;
  if (reader.ReadsAtOnce() && count >= 4 * kSlice) {
    const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
    try {
      for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(read);
    } catch (const std::system_error&) {
      // No thread to spare: the ones started and this one read them all.
    }
  }
  read();
  for (std::thread& helper : helpers) helper.join();
}

// The run's files as places in the listing, in run order, told to the
// observer; none when every listed file takes part in the listing's order,
// which needs no table.
std::optional<std::vector<std::uint32_t>> RunOrder(const DirectoryListing& listing,
                                                   const RenameOptions& options,
                                                   ProgressObserver& observer) {
  std::optional<std::vector<std::uint32_t>> order;
  const FileFilter filter(options);
  if (filter.All() && !options.NaturalOrder) return order;
  order.emplace();
  order->reserve(listing.Count());
  for (std::size_t k = 0; k < listing.Count(); ++k) {
    if (filter.Takes(listing.Name(k)))
      order->push_back(std::uint32_t(k));
    else
      observer.LeftOut(listing.Name(k));
  }
  if (options.NaturalOrder)
    std::stable_sort(order->begin(), order->end(), [&](std::uint32_t a, std::uint32_t b) {
      return NaturalLess(listing.Name(a), listing.Name(b));
    });
  observer.Ordered(*order);
  return order;
}

// Gives the file at `i` of the run its new name, as `change` says, and
// tells the observer and the journal how it went.
void RenameOne(std::size_t i, Change change, std::string_view new_name, std::error_code refusal,
               const RunPlan& run, RunJournal* journal, ProgressObserver& observer,
               RunSummary& summary) {
  const std::string_view old_name = run.listing.Name(run.At(i));
  if (change == Change::kNone) {
    observer.Kept(i, old_name);
    return;
  }
  std::error_code failure = refusal;
  const bool tried = !failure;
  if (tried)
    failure = RenameOrChangeCase(run.directory, run.listing.CName(run.At(i)), new_name.data(),
                                 [&](const char* to) { return run.listing.Holds(to); });
  if (!failure) {
    ++summary.renamed;
    observer.Renamed(i, old_name, new_name);
    return;
  }
  ++summary.failed;
  if (tried && !run.directory.LeftUnder().empty())
    observer.LeftUnder(i, old_name, run.directory.LeftUnder());
  if (journal) journal->Failed(i, failure);
  observer.RenameFailed(i, old_name, new_name, failure);
}

}  // namespace

RunSummary ConvertDirectory(FileSystem& fs, DirectoryListing& listing, const RenameOptions& asked,
                            std::string_view directory_text, ProgressObserver& observer,
                            JournalStore* journal_store, TagReader* tag_reader) {
  RenameOptions options = EffectiveOptions(asked);
  std::string run_directory(directory_text);
  if (run_directory.empty() || run_directory.back() != '/') run_directory.push_back('/');
  observer.RunStarted(run_directory);

  RunSummary summary;
  std::optional<TagPattern> pattern;
  if (!options.FromTags.empty()) {
    if (TagPatternMistake mistake; !ParseTagPattern(options.FromTags, pattern.emplace(), mistake)) {
      summary.error = TagError::kBadPattern;
      observer.RunFinished(summary);
      return summary;
    }
    if (!tag_reader) tag_reader = &FileTagReader();
  }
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
  const auto order = RunOrder(listing, options, observer);
  const std::size_t count = order ? order->size() : listing.Count();
  observer.Listed(count);
  options = EffectiveOptions(options, count);

  // With a tag pattern, what each file's tags gave it, read once: its name
  // before the other steps, or why it has none.
  std::vector<std::string> tagged;
  std::vector<std::error_code> untagged;
  if (pattern) {
    tagged.resize(count);
    untagged.resize(count);
    ReadEveryTag(*tag_reader, *directory, listing, order ? &*order : nullptr, count, *pattern,
                 tagged, untagged);
  }
  std::optional<RunJournal> journal;
  std::error_code unidentified;
  FileIdentity id;
  if (journal_store && !(unidentified = directory->Identify(".", id)))
    journal.emplace(*journal_store);
  const RunPlan run{*directory, listing, order ? &*order : nullptr,
                    count,      options, pattern ? &*pattern : nullptr,
                    tagged,     untagged};
  Planner planner(run, journal ? &*journal : nullptr, id);
  // The plan's identities will not tell the renamed files: the journal says
  // so before the file renumbered, where the directory can tell it first.
  bool renumbered = false;
  if (journal)
    directory->WhenRenumbering([&] {
      renumbered = true;
      (void)journal->Renumbered();
    });

  // Each file in run order: its new name, made and judged a stretch ahead,
  // given when it differs from the old one.
  std::size_t k = 0;
  for (const Stretch* stretch; !summary.stopped && (stretch = planner.Take(k)); planner.Done(k++)) {
    const char* name = stretch->names.c_str();
    auto size = stretch->sizes.begin();
    auto refusal = stretch->refusals.begin();
    for (std::size_t i = stretch->first; i < stretch->end; ++i) {
      if ((summary.stopped = observer.StopRequested())) break;
      observer.FileStarted(i);
      const Change change = stretch->changes[i - stretch->first];
      std::string_view new_name;
      std::error_code why;
      if (change != Change::kNone) {
        new_name = {name, *size++};
        name += new_name.size() + 1;
      }
      if (change == Change::kRefused)
        why = *refusal++;
      else if (change == Change::kRename && stretch->unrecorded)
        why = JournalError::kNotRecorded;
      RenameOne(i, change, new_name, why, run, journal ? &*journal : nullptr, observer, summary);
      summary.processed = i + 1;
      observer.FileDone(i, summary.renamed);
    }
  }
  planner.Stop();

  if (journal_store && planner.Changes())
    summary.unrecorded = unidentified ? unidentified : planner.RecordRefusals();
  if (renumbered && !summary.unrecorded) summary.unrecorded = JournalError::kRenumbered;
  // The plan alone is enough to undo: a closing record that cannot be written
  // only leaves the run looking cut short.
  if (journal) (void)journal->Finish(summary.renamed, summary.stopped);
  observer.RunFinished(summary);
  return summary;
}

}  // namespace zav
