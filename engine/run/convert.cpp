// SPDX-License-Identifier: MIT
#include "engine/run/convert.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fs/rename_rules.h"
#include "engine/journal/run_journal.h"
#include "engine/names/name_filter.h"
#include "engine/names/option_table.h"
#include "engine/names/tag_pattern.h"
#include "engine/names/text_ops.h"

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

  // The run's files as places in the listing, in run order; none when every
  // listed file takes part in the listing's order, which needs no table.
  std::optional<std::vector<std::uint32_t>> order;
  const FileFilter filter(options);
  if (!filter.All() || options.NaturalOrder) {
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
  }
  const auto at = [&](std::size_t i) -> std::size_t { return order ? (*order)[i] : i; };
  const std::size_t count = order ? order->size() : listing.Count();
  observer.Listed(count);
  options = EffectiveOptions(options, count);
  // The plan must be whole on disk before the first rename, so every new name
  // is made and judged in a first pass that also writes the plan. The names
  // are not kept: making one again for its rename costs far less than holding
  // them all, which on a large directory is megabytes of fresh pages.
  std::optional<PlanWriter> plan;
  std::error_code unidentified;
  FileIdentity id;
  if (journal_store) {
    unidentified = directory->Identify(".", id);
    if (!unidentified) {
      plan.emplace(directory->Path(), id, DescribeOptions(options));
      plan->Reserve(count, listing.NameBytes());
    }
  }
  // What each file's new name asks for, judged once for the plan and the
  // renames. A name refused without a system call is never planned nor tried.
  enum class Change : unsigned char { kNone, kRename, kRefused };
  const std::size_t name_max = directory->NameMax();
  auto refusal = [&](std::string_view name) {
    std::error_code error = CheckNewName(name);
    return error ? error : CheckNameLength(name, name_max);
  };
  std::vector<Change> changes(count, Change::kNone);
  // With a tag pattern, what each file's tags gave it, read once: its name
  // before the other steps, or why it has none.
  std::vector<std::string> tagged;
  std::vector<std::error_code> untagged;
  if (pattern) {
    tagged.resize(count);
    untagged.resize(count);
  }
  std::string new_name;
  auto make_new_name = [&](std::size_t i, std::string_view old_name) {
    new_name.assign(pattern ? std::string_view(tagged[i]) : old_name);
    TransformNameInPlace(new_name, i, options);
  };
  bool renames = false;
  if (pattern)
    ReadEveryTag(*tag_reader, *directory, listing, order ? &*order : nullptr, count, *pattern,
                 tagged, untagged);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view old_name = listing.Name(at(i));
    if (pattern) {
      if (untagged[i]) {
        renames = true;
        changes[i] = Change::kRefused;
        continue;
      }
      tagged[i].append(old_name.substr(ExtensionStart(old_name)));
    }
    make_new_name(i, old_name);
    if (new_name == old_name) continue;
    renames = true;
    changes[i] = refusal(new_name) ? Change::kRefused : Change::kRename;
    if (plan && changes[i] == Change::kRename) {
      // As stat numbers the file, with its birth time: an overlay file system
      // lists a file under another number once a rename copied it up, and a
      // file deleted and another created may get its number again.
      FileIdentity file{0, listing.Inode(at(i)), {}};
      (void)directory->Identify(listing.CName(at(i)), file);  // gone: its rename will say so
      plan->Add(file, old_name, new_name);
    }
  }

  std::optional<RunJournal> journal;
  if (journal_store && renames) {
    journal.emplace(*journal_store);
    summary.unrecorded =
        plan ? journal->Begin(plan->Finish(), directory->Path(), id) : unidentified;
  }
  plan.reset();

  for (std::size_t i = 0; i < count; ++i) {
    if (observer.StopRequested()) {
      summary.stopped = true;
      break;
    }
    observer.FileStarted(i);
    const std::string_view old_name = listing.Name(at(i));
    if (changes[i] != Change::kNone) {
      // A file its tags gave no name has no new name to show.
      const bool named = !pattern || !untagged[i];
      if (named)
        make_new_name(i, old_name);
      else
        new_name.clear();
      const std::string_view name = new_name;
      std::error_code failure = !named                           ? untagged[i]
                                : changes[i] == Change::kRefused ? refusal(name)
                                                                 : std::error_code();
      const bool tried = !failure;
      if (tried)
        failure = RenameOrChangeCase(*directory, listing.CName(at(i)), new_name.c_str(),
                                     [&](const char* to) { return listing.Holds(to); });
      if (failure) {
        ++summary.failed;
        if (tried && !directory->LeftUnder().empty())
          observer.LeftUnder(i, old_name, directory->LeftUnder());
        if (journal) journal->Failed(i, failure);
        observer.RenameFailed(i, old_name, name, failure);
      } else {
        ++summary.renamed;
        observer.Renamed(i, old_name, name);
      }
    } else {
      observer.Kept(i, old_name);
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

}  // namespace zav
