// SPDX-License-Identifier: MIT
#include "engine/run/convert.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/journal/run_journal.h"
#include "engine/names/name_filter.h"
#include "engine/names/option_table.h"
#include "engine/names/tag_pattern.h"
#include "engine/run/companions.h"
#include "engine/run/file_keys.h"
#include "engine/run/run_parts.h"
#include "engine/run/steps.h"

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

bool ReadsFiles(const RenameOptions& options) {
  using Order = RenameOptions::Order;
  return !options.FromTags.empty() ||
         (options.OrderBy != Order::kName && options.OrderBy != Order::kNatural);
}

namespace {

// How many files ahead the directory hears of a rename to come: about the
// time a look-up in memory waits for its cache line.
constexpr std::size_t kSoon = 8;

// The options as the journal words them, and how many names were given by
// hand, as one more word ("--names-by-hand=3") that no option spells: the
// options pass those files by.
std::string Described(const RenameOptions& options, const TypedPlan* typed) {
  std::string text = DescribeOptions(options);
  if (!typed) return text;
  if (!text.empty()) text += ' ';
  return text + "--names-by-hand=" + std::to_string(typed->Names().Entries());
}

// The run's files as places in the listing, in run order; none when every
// listed file takes part in the listing's order, which needs no table. Ordering by anything but the
// name reads each file's key (a stat, or its tags for the date taken) once.
std::optional<std::vector<std::uint32_t>> RunOrder(Directory& directory,
                                                   const DirectoryListing& listing,
                                                   const RenameOptions& options, TagReader* reader,
                                                   ProgressObserver& observer) {
  using Order = RenameOptions::Order;
  std::optional<std::vector<std::uint32_t>> order;
  const FileFilter filter(options);
  const bool natural = options.NaturalOrder || options.OrderBy == Order::kNatural;
  const bool keyed = options.OrderBy != Order::kName && options.OrderBy != Order::kNatural;
  if (filter.All() && !natural && !keyed) return order;
  order.emplace();
  order->reserve(listing.Count());
  for (std::size_t k = 0; k < listing.Count(); ++k) {
    if (filter.Takes(listing.Name(k)))
      order->push_back(std::uint32_t(k));
    else
      observer.LeftOut(listing.Name(k));
  }
  if (natural)
    std::stable_sort(order->begin(), order->end(), [&](std::uint32_t a, std::uint32_t b) {
      return NaturalLess(listing.Name(a), listing.Name(b));
    });
  if (keyed) {
    std::vector<OrderKey> keys(listing.Count());
    ForEachFile(order->size(), options.OrderBy == Order::kTaken && reader->ReadsAtOnce(),
                [&](std::size_t i) {
                  const std::uint32_t place = (*order)[i];
                  keys[place] = KeyOf(options.OrderBy, reader, directory, listing.CName(place));
                });
    std::stable_sort(order->begin(), order->end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  }
  return order;
}

// Reads each part's files' tags, once: each file's name before the other
// steps, or why it has none.
void ReadTags(std::vector<RunPart>& parts, const TagPattern& pattern, TagReader& reader,
              const RenameOptions& options) {
  for (RunPart& part : parts) {
    part.tagged.resize(part.Count());
    part.untagged.resize(part.Count());
    const TaggedFiles files{*part.listing, part.order ? &*part.order : nullptr, part.Count(),
                            part.ordinals.empty() ? nullptr : &part.ordinals,
                            part.named.empty() ? nullptr : &part.named};
    ReadEveryTag(reader, *part.directory, files, pattern, options, part.tagged, part.untagged);
  }
}

// Each file of `part` in run order: its new name, made and judged a
// stretch ahead, given when it differs from the old one; a file whose new
// name another file the run renames away still holds waits for it.
void CarryOut(RunPart& part, std::uint32_t folder, const RenameOptions& options,
              const TagPattern* pattern, const TypedPlan* typed, RunRecording* recording,
              RunJournal* journal, ProgressObserver& observer, RunSummary& summary, bool& changes) {
  RunPlan run{*part.directory, *part.listing, part.order ? &*part.order : nullptr,
              part.Count(),    options,       pattern,
              part.tagged,     part.untagged, typed};
  run.places = part.places.empty() ? nullptr : &part.places;
  run.ordinals = part.ordinals.empty() ? nullptr : &part.ordinals;
  run.sets = part.sets ? &*part.sets : nullptr;
  run.folder = folder;
  Planner planner(run, recording);
  Steps steps(run, journal, observer, summary);
  std::size_t k = 0;
  for (const Stretch* stretch; !summary.stopped && (stretch = planner.Take(k)); planner.Done(k++)) {
    const std::vector<Step>& all = stretch->steps;
    for (std::size_t at = 0; at < all.size(); ++at) {
      if (steps.MayStop() && (summary.stopped = observer.StopRequested())) break;
      if (at + kSoon < all.size()) steps.Soon(*stretch, all[at + kSoon]);
      steps.Take(*stretch, all[at]);
    }
  }
  planner.Stop();
  changes = changes || planner.Changes();
}

// Which directory each part's is, for the journal: the first error when
// one cannot be told.
std::error_code Identify(std::vector<RunPart>& parts) {
  for (RunPart& part : parts)
    if (auto error = part.directory->Identify(".", part.id)) return error;
  return {};
}

std::vector<RunFolder> MoreFolders(const std::vector<RunPart>& parts) {
  std::vector<RunFolder> more;
  for (std::size_t p = 1; p < parts.size(); ++p)
    more.push_back({parts[p].directory->Path(), parts[p].id});
  return more;
}

// Ends a run that renames nothing: told, and its summary returned.
RunSummary Refused(RunSummary summary, ProgressObserver& observer) {
  observer.RunFinished(summary);
  return summary;
}

}  // namespace

std::size_t Distribute(std::vector<RunFile> run, std::vector<RunPart>& parts, bool companions,
                       bool whole_places, ProgressObserver& observer) {
  std::size_t numbers = run.size();
  std::optional<CompanionSets> sets;
  if (companions) {
    std::vector<std::string_view> names;
    std::vector<std::uint32_t> folders;
    names.reserve(run.size());
    folders.reserve(run.size());
    for (const RunFile& file : run) {
      names.push_back(parts[file.part].listing->Name(file.place));
      folders.push_back(file.part);
    }
    sets = FindCompanions(names, folders);
    std::vector<RunFile> grouped;
    grouped.reserve(run.size());
    for (const std::uint32_t g : sets->order) grouped.push_back(run[g]);
    run = std::move(grouped);
    numbers = sets->numbered;
    observer.Numbered(sets->ordinal);
  }
  for (RunPart& part : parts) {
    part.order.emplace();
    if (sets) part.sets.emplace();
  }
  // By the file's place in the run, its place in its part.
  std::vector<std::uint32_t> local(run.size());
  for (std::uint32_t g = 0; g < run.size(); ++g) {
    RunPart& part = parts[run[g].part];
    local[g] = std::uint32_t(part.order->size());
    part.order->push_back(run[g].place);
    if (whole_places) part.places.push_back(g);
    if (sets) part.ordinals.push_back(sets->ordinal[g]);
  }
  if (!sets) return numbers;
  for (std::uint32_t g = 0; g < run.size(); ++g) {
    RunPart& part = parts[run[g].part];
    const Companion role = sets->role[g];
    part.sets->role.push_back(role);
    part.sets->from.push_back(local[sets->from[g]]);
    part.sets->first.push_back(local[sets->first[g]]);
    part.named.push_back(role == Companion::kAlone || role == Companion::kLeader);
  }
  return numbers;
}

RunSummary RunParts(std::vector<RunPart>& parts, RenameOptions options, std::size_t numbers,
                    const TagPattern* pattern, TagReader* reader, bool selection,
                    ProgressObserver& observer, JournalStore* journal_store,
                    const TypedNames* typed) {
  RunSummary summary;
  std::size_t count = 0;
  for (const RunPart& part : parts) count += part.Count();
  observer.Listed(count);
  options = EffectiveOptions(options, numbers);
  // The names given by hand, checked once the run's order is known, before
  // the tags that make names are read and before any rename.
  std::optional<TypedPlan> typed_plan;
  if (typed) {
    RunPart& part = parts.front();
    std::vector<std::size_t> places;
    const std::vector<NameProblem> problems =
        CheckTypedNames(*typed, *part.listing, part.order ? &*part.order : nullptr, part.Count(),
                        *part.directory, &places);
    if (!problems.empty() && !observer.NamesRefused(problems)) {
      summary.error = NameListError::kMistakes;
      return Refused(summary, observer);
    }
    typed_plan.emplace(*typed, problems, places);
  }
  if (pattern) ReadTags(parts, *pattern, *reader, options);
  std::optional<RunJournal> journal;
  std::optional<RunRecording> recording;
  const std::error_code unidentified = Identify(parts);
  if (journal_store && !unidentified) {
    journal.emplace(*journal_store);
    recording.emplace(*journal, parts[0].directory->Path(), parts[0].id, MoreFolders(parts),
                      Described(options, typed_plan ? &*typed_plan : nullptr));
  }
  // The plan's identities will not tell the renamed files: the journal says
  // so before the file renumbered, where the directory can tell it first.
  bool renumbered = false;
  if (journal)
    for (RunPart& part : parts)
      part.directory->WhenRenumbering([&] {
        if (!std::exchange(renumbered, true)) (void)journal->Renumbered();
      });
  bool changes = false;
  for (std::size_t p = 0; p < parts.size() && !summary.stopped; ++p) {
    if (selection) {
      observer.FolderStarted(parts[p].shown);
      for (const std::string& name : parts[p].left) observer.LeftOut(name);
    }
    CarryOut(parts[p], std::uint32_t(p), options, pattern, typed_plan ? &*typed_plan : nullptr,
             recording ? &*recording : nullptr, journal ? &*journal : nullptr, observer, summary,
             changes);
  }
  if (journal_store && changes)
    summary.unrecorded = unidentified ? unidentified : recording->RecordRefusals();
  if (renumbered && !summary.unrecorded) summary.unrecorded = JournalError::kRenumbered;
  // The plan alone is enough to undo: a closing record that cannot be written
  // only leaves the run looking cut short.
  if (journal) (void)journal->Finish(summary.renamed, summary.stopped);
  observer.RunFinished(summary);
  return summary;
}

bool ParseRunPattern(const RenameOptions& options, std::optional<TagPattern>& pattern,
                     RunSummary& summary) {
  if (options.FromTags.empty()) return true;
  if (TagPatternMistake mistake; !ParseTagPattern(options.FromTags, pattern.emplace(), mistake)) {
    summary.error = TagError::kBadPattern;
    return false;
  }
  return true;
}

RunSummary ConvertDirectory(FileSystem& fs, DirectoryListing& listing, const RenameOptions& asked,
                            std::string_view directory_text, ProgressObserver& observer,
                            JournalStore* journal_store, TagReader* tag_reader,
                            const TypedNames* typed) {
  RenameOptions options = EffectiveOptions(asked);
  std::string run_directory(directory_text);
  if (run_directory.empty() || run_directory.back() != '/') run_directory.push_back('/');
  observer.RunStarted(run_directory);

  RunSummary summary;
  std::optional<TagPattern> pattern;
  if (!ParseRunPattern(options, pattern, summary)) return Refused(summary, observer);
  if (!tag_reader && (pattern || options.OrderBy == RenameOptions::Order::kTaken))
    tag_reader = &FileTagReader();
  std::vector<RunPart> parts(1);
  RunPart& part = parts.front();
  part.listing = &listing;
  // An empty text would otherwise become "/", the root: never a sensible target.
  summary.error = directory_text.empty()
                      ? std::make_error_code(std::errc::no_such_file_or_directory)
                      : fs.OpenDirectory(run_directory, part.directory);
  if (!summary.error) summary.error = listing.Show(*part.directory);
  if (summary.error) return Refused(summary, observer);
  part.order = RunOrder(*part.directory, listing, options, tag_reader, observer);
  std::size_t numbers = part.Count();
  if (options.WithCompanions) {
    // Each set's files together in run order, numbered as one.
    std::vector<RunFile> run(part.Count());
    for (std::uint32_t i = 0; i < run.size(); ++i) run[i] = {0, part.order ? (*part.order)[i] : i};
    numbers = Distribute(std::move(run), parts, true, false, observer);
  }
  if (part.order) observer.Ordered(*part.order);
  return RunParts(parts, options, numbers, pattern ? &*pattern : nullptr, tag_reader, false,
                  observer, journal_store, typed);
}

}  // namespace zav
