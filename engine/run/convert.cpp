// SPDX-License-Identifier: MIT
#include "engine/run/convert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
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

bool ReadsFiles(const RenameOptions& options) {
  using Order = RenameOptions::Order;
  return !options.FromTags.empty() ||
         (options.OrderBy != Order::kName && options.OrderBy != Order::kNatural);
}

namespace {

// How many files ahead the directory hears of a rename to come: about the
// time a look-up in memory waits for its cache line.
constexpr std::size_t kSoon = 8;

// Calls `each(i)` for every i below `count`. Reading a file's tags is mostly
// waiting, on the kernel and on the tag library's parsing of small blocks,
// file by file: with `together`, a few threads share the files, each taking
// the next slice.
template <typename Each>
void ForEachFile(std::size_t count, bool together, Each each) {
  constexpr std::size_t kSlice = 32;
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    for (std::size_t first; (first = next.fetch_add(kSlice)) < count;)
      for (std::size_t i = first; i < std::min(count, first + kSlice); ++i) each(i);
  };
  std::vector<std::thread> helpers;
  if (together && count >= 4 * kSlice) {
    const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
    try {
      for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to spare: the ones started and this one read them all.
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

// What the readers' refusal of a file leaves a date taken to: none of these
// files has a date taken to read (not a photo, damaged, not a regular file),
// so it is the modified time. A failing disk or a crafted file is refused.
bool TakenFallsBack(std::error_code refusal) {
  return refusal == TagError::kUnknownFormat || refusal == TagError::kUnreadable ||
         refusal == TagError::kNotRegularFile;
}

// The date `name` was taken, in `tags`: from its EXIF data as the reader
// read it (`read` its refusal), else the time the file was last changed
// (`stat`, asked here when not given). An error when neither can be had.
std::error_code DateTaken(Directory& directory, const char* name, TagFields& tags,
                          std::error_code read, const FileStat* stat = nullptr) {
  if (read && !TakenFallsBack(read)) return read;
  std::optional<DateTime>& taken = tags.dates[std::size_t(FileDate::kTaken)];
  if (read) taken.reset();
  if (taken) return {};
  FileStat own;
  if (!stat) {
    if (auto error = directory.Stat(name, own)) return error;
    stat = &own;
  }
  taken = LocalDateTime(stat->modified);
  return {};
}

// Reads what the run's pattern takes of each of its files (tags, dates, the
// running number) and makes each one's stem, or says why it has none.
void ReadEveryTag(TagReader& reader, Directory& directory, const DirectoryListing& listing,
                  const std::vector<std::uint32_t>* order, std::size_t count,
                  const TagPattern& pattern, const RenameOptions& options,
                  std::vector<std::string>& tagged, std::vector<std::error_code>& untagged) {
  const bool taken_needed = pattern.UsesDate(FileDate::kTaken);
  const bool times_needed =
      pattern.UsesDate(FileDate::kModified) || pattern.UsesDate(FileDate::kCreated);
  const bool numbered = pattern.UsesNumber();
  // A pattern of text alone is read as a pattern of tags, as it always was:
  // a file without tags is refused.
  const bool tags_needed = pattern.UsesTags() || (!taken_needed && !times_needed && !numbered);
  // The running number as Insert writes it, padded by the expansion to the
  // width of "%n:3%", else to the run's.
  RenameOptions unpadded;
  unpadded.NumberStart = options.NumberStart;
  unpadded.NumberStep = options.NumberStep;
  std::array<bool, kTagFieldCount> wanted = pattern.Uses();
  if (taken_needed) wanted[std::size_t(TagField::kDate)] = true;
  ForEachFile(count, reader.ReadsAtOnce(), [&](std::size_t i) {
    const char* name = listing.CName(order ? (*order)[i] : i);
    std::error_code& refusal = untagged[i];
    TagFields tags;
    tags.wanted = wanted;
    std::error_code read;
    if (tags_needed || taken_needed) read = reader.Read(directory, name, tags);
    if (tags_needed && read) {
      refusal = read;
      return;
    }
    FileStat stat;
    if (times_needed) {
      if ((refusal = directory.Stat(name, stat))) return;
      tags.dates[std::size_t(FileDate::kModified)] = LocalDateTime(stat.modified);
      if (stat.birth.known)
        tags.dates[std::size_t(FileDate::kCreated)] = LocalDateTime(stat.birth.seconds);
    }
    if (taken_needed &&
        (refusal = DateTaken(directory, name, tags, read, times_needed ? &stat : nullptr)))
      return;
    if (numbered) {
      tags.number = RunningNumber(i, unpadded);
      tags.number_width = options.NumberWidth;
    }
    refusal = ExpandTagPattern(pattern, tags, tagged[i]);
  });
}

// What a file is ordered by, beside its name: unknown keys come last.
struct OrderKey {
  bool unknown = true;
  std::int64_t high = 0;
  std::uint64_t low = 0;
  bool operator<(const OrderKey& other) const {
    if (unknown != other.unknown) return other.unknown;
    return high != other.high ? high < other.high : low < other.low;
  }
};

// A wall-clock time as one number that sorts as the time does.
std::int64_t WallClock(const DateTime& when) {
  return ((((std::int64_t(when.year) * 100 + when.month) * 100 + when.day) * 100 + when.hour) *
              100 +
          when.minute) *
             100 +
         when.second;
}

// The key `name` is ordered by. A date taken is in the camera's wall-clock
// time, with no zone: a modified time standing in for it is compared as the
// local clock shows it.
OrderKey KeyOf(RenameOptions::Order by, TagReader* reader, Directory& directory, const char* name) {
  OrderKey key;
  FileStat stat;
  if (by == RenameOptions::Order::kTaken) {
    TagFields tags;
    tags.wanted = {};
    tags.wanted[std::size_t(TagField::kDate)] = true;
    const std::error_code read = reader->Read(directory, name, tags);
    if (DateTaken(directory, name, tags, read)) return key;
    const std::optional<DateTime>& taken = tags.dates[std::size_t(FileDate::kTaken)];
    if (!taken) return key;
    return {false, WallClock(*taken), 0};
  }
  if (directory.Stat(name, stat)) return key;
  if (by == RenameOptions::Order::kSize) return {false, 0, stat.size};
  return {false, stat.modified, stat.modified_nanoseconds};
}

// The run's files as places in the listing, in run order, told to the
// observer; none when every listed file takes part in the listing's order,
// which needs no table. Ordering by anything but the name reads each file's
// key (a stat, or its tags for the date taken) once.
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
  observer.Ordered(*order);
  return order;
}

// Carries out the run's steps one by one, and tells the observer and the
// journal how each file went once its last step is made.
class Steps {
 public:
  Steps(const RunPlan& run, RunJournal* journal, ProgressObserver& observer, RunSummary& summary)
      : run_(run), journal_(journal), observer_(observer), summary_(summary) {}

  // Whether a stop may come before the next step: not within a cycle, whose
  // files are renamed all or none.
  bool MayStop() const { return !cycle_; }

  // Tells the directory of a plain rename to come.
  void Soon(const Stretch& stretch, const Step& step) {
    if (step.change == Change::kRename && step.via == Via::kDirect && !stretch.unrecorded)
      run_.directory.RenameSoon(OldCName(step.index), stretch.To(step).data());
  }

  void Take(const Stretch& stretch, const Step& step) {
    std::error_code why = step.change == Change::kRefused ? stretch.refusals[step.refusal]
                          : step.change == Change::kRename && stretch.unrecorded
                              ? make_error_code(JournalError::kNotRecorded)
                              : std::error_code();
    Outcome outcome{&step, why};
    if (step.change == Change::kRename && !why) Rename(stretch, outcome);
    if (step.via == Via::kToTemporary) {
      // The file steps aside; the cycle's files are told of once it is whole
      // (a run keeps a cycle's steps in one stretch).
      cycle_.emplace(Cycle{outcome, &stretch, {}});
      if (!outcome.failure)
        observer_.ThroughTemporary(step.index, OldName(step.index), stretch.To(step));
    } else if (step.via == Via::kFromTemporary) {
      FinishCycle(outcome);
    } else if (cycle_) {
      cycle_->within.push_back(outcome);
    } else {
      Report(stretch, outcome);
    }
  }

 private:
  // What became of one step's file, to be told: a cycle of a million files
  // keeps a million of them.
  struct Outcome {
    const Step* step;
    std::error_code failure;
  };
  // A cycle of new names under way: the file that stepped aside, and the
  // others, renamed from the last of the cycle back.
  struct Cycle {
    Outcome aside;
    const Stretch* stretch;
    std::vector<Outcome> within;
  };

  std::string_view OldName(std::size_t i) const { return run_.listing.Name(run_.At(i)); }
  const char* OldCName(std::size_t i) const { return run_.listing.CName(run_.At(i)); }

  void Rename(const Stretch& stretch, Outcome& outcome) {
    const Step& step = *outcome.step;
    const char* to = stretch.To(step).data();
    if (step.via == Via::kToTemporary) {
      outcome.failure = run_.directory.Rename(OldCName(step.index), to);
    } else if (step.via == Via::kFromTemporary) {
      // Nothing to take the file from when it could not step aside.
      outcome.failure = cycle_->aside.failure;
      if (!outcome.failure) outcome.failure = run_.directory.Rename(stretch.From(step).data(), to);
    } else {
      outcome.failure =
          RenameOrChangeCase(run_.directory, OldCName(step.index), to,
                             [&](const char* name) { return run_.listing.Holds(name); });
      if (outcome.failure && !run_.directory.LeftUnder().empty())
        left_[step.index] = run_.directory.LeftUnder();
    }
  }

  // The file that stepped aside takes its new name; when it cannot, the
  // cycle's renames are taken back from the last, so that every file keeps
  // its old name, and it takes its own back.
  void FinishCycle(Outcome last) {
    Cycle cycle = std::move(*cycle_);
    cycle_.reset();
    const Stretch& stretch = *cycle.stretch;
    if (last.failure && !cycle.aside.failure) {
      const std::error_code broken = EngineError::kCycleBroken;
      for (auto it = cycle.within.rbegin(); it != cycle.within.rend(); ++it)
        if (!it->failure &&
            !run_.directory.Rename(stretch.To(*it->step).data(), OldCName(it->step->index)))
          it->failure = broken;
      const std::string_view temporary = stretch.To(*cycle.aside.step);
      if (run_.directory.Rename(temporary.data(), OldCName(last.step->index)))
        left_[last.step->index] = temporary;
    }
    for (const Outcome& outcome : cycle.within) Report(stretch, outcome);
    Report(stretch, last);
  }

  void Report(const Stretch& stretch, const Outcome& outcome) {
    const Step& step = *outcome.step;
    const std::size_t i = step.index;
    const std::string_view old_name = OldName(i);
    observer_.FileStarted(i);
    if (step.change == Change::kNone) {
      observer_.Kept(i, old_name);
    } else if (!outcome.failure) {
      ++summary_.renamed;
      observer_.Renamed(i, old_name, stretch.To(step));
    } else {
      ++summary_.failed;
      if (const auto it = left_.find(i); it != left_.end()) {
        observer_.LeftUnder(i, old_name, it->second);
        left_.erase(it);
      }
      if (journal_) journal_->Failed(i, outcome.failure);
      observer_.RenameFailed(i, old_name, stretch.To(step), outcome.failure);
    }
    summary_.processed++;
    observer_.FileDone(i, summary_.renamed);
  }

  const RunPlan& run_;
  RunJournal* const journal_;
  ProgressObserver& observer_;
  RunSummary& summary_;
  std::optional<Cycle> cycle_;
  // Where a file that failed was left, when under neither of its names.
  std::unordered_map<std::size_t, std::string> left_;
};

}  // namespace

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
  if (!options.FromTags.empty()) {
    if (TagPatternMistake mistake; !ParseTagPattern(options.FromTags, pattern.emplace(), mistake)) {
      summary.error = TagError::kBadPattern;
      observer.RunFinished(summary);
      return summary;
    }
  }
  if (!tag_reader && (pattern || options.OrderBy == RenameOptions::Order::kTaken))
    tag_reader = &FileTagReader();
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
  const auto order = RunOrder(*directory, listing, options, tag_reader, observer);
  const std::size_t count = order ? order->size() : listing.Count();
  observer.Listed(count);
  options = EffectiveOptions(options, count);

  // The names given by hand, checked once the run's order is known, before
  // the tags that make names are read and before any rename.
  std::optional<TypedPlan> typed_plan;
  if (typed) {
    std::vector<std::size_t> places;
    const std::vector<NameProblem> problems =
        CheckTypedNames(*typed, listing, order ? &*order : nullptr, count, *directory, &places);
    if (!problems.empty() && !observer.NamesRefused(problems)) {
      summary.error = NameListError::kMistakes;
      observer.RunFinished(summary);
      return summary;
    }
    typed_plan.emplace(*typed, problems, places);
  }

  // With a tag pattern, what each file's tags gave it, read once: its name
  // before the other steps, or why it has none.
  std::vector<std::string> tagged;
  std::vector<std::error_code> untagged;
  if (pattern) {
    tagged.resize(count);
    untagged.resize(count);
    ReadEveryTag(*tag_reader, *directory, listing, order ? &*order : nullptr, count, *pattern,
                 options, tagged, untagged);
  }
  std::optional<RunJournal> journal;
  std::error_code unidentified;
  FileIdentity id;
  if (journal_store && !(unidentified = directory->Identify(".", id)))
    journal.emplace(*journal_store);
  const RunPlan run{*directory, listing,  order ? &*order : nullptr,
                    count,      options,  pattern ? &*pattern : nullptr,
                    tagged,     untagged, typed_plan ? &*typed_plan : nullptr};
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
  // given when it differs from the old one; a file whose new name another
  // file the run renames away still holds waits for it.
  Steps steps(run, journal ? &*journal : nullptr, observer, summary);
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
