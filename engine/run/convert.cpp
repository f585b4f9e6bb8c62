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

// Carries out the run's steps one by one, and tells the observer and the
// journal how each file went once its last step is made.
class Steps {
 public:
  Steps(const RunPlan& run, RunJournal* journal, ProgressObserver& observer, RunSummary& summary)
      : run_(run), journal_(journal), observer_(observer), summary_(summary) {}

  // Whether a stop may come before the next step: not within a cycle, whose
  // files are renamed all or none.
  bool MayStop() const { return !cycle_; }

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
  // given when it differs from the old one; a file whose new name another
  // file the run renames away still holds waits for it.
  Steps steps(run, journal ? &*journal : nullptr, observer, summary);
  std::size_t k = 0;
  for (const Stretch* stretch; !summary.stopped && (stretch = planner.Take(k)); planner.Done(k++)) {
    for (const Step& step : stretch->steps) {
      if (steps.MayStop() && (summary.stopped = observer.StopRequested())) break;
      steps.Take(*stretch, step);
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
