// SPDX-License-Identifier: MIT
#include "engine/run/convert.h"

#include <algorithm>
#include <array>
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
#include "engine/fs/work_ahead.h"
#include "engine/journal/plan_writer.h"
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

enum class Change : unsigned char { kNone, kRename, kRefused };

// A stretch of the run's files, each new name made and judged, and in a
// journalled run planned: its slice of the plan is on disk before the first
// of its files is renamed.
struct Stretch {
  std::size_t first = 0, end = 0;
  std::vector<Change> changes;  // one a file
  // The new name of each changed file in turn, each followed by a NUL (a
  // refused one may hold a NUL too: its size is kept), and the reason of
  // each refused one.
  std::string names;
  std::vector<std::uint32_t> sizes;
  std::vector<std::error_code> refusals;
  // The journal could not take this slice: none of its files may be renamed.
  std::error_code unrecorded;
};

// Files in the first stretch, then twice as many in each until the largest:
// the renames start soon, and a large run writes its plan in few slices. A
// stretch also ends once its new names take a megabyte, however long they are.
constexpr std::size_t kFirstStretch = 128;
constexpr std::size_t kLargestStretch = 16384;
constexpr std::size_t kStretchNames = 1 << 20;
// Without a plan to write, a stretch is only the names held at once.
constexpr std::size_t kUnplannedStretch = 1024;

// The files of the stretch `k`, counted from 0.
std::size_t StretchSize(std::size_t k) {
  return k >= 8 ? kLargestStretch : std::min(kLargestStretch, kFirstStretch << k);
}

// Makes and judges the new names of one stretch after the other and, in a
// journalled run, writes each one's slice of the plan. The renames of a
// stretch may go on while the next is planned on another thread: nothing here
// is shared with them but the stretches handed over, and the journal's
// Begin and Extend, which share nothing with its Failed.
class Planner {
 public:
  struct Run {
    Directory& directory;
    const DirectoryListing& listing;
    const std::vector<std::uint32_t>* order;
    const RenameOptions& options;
    const TagPattern* pattern;
    const std::vector<std::string>& tagged;
    const std::vector<std::error_code>& untagged;
  };

  // `plan` is for a run on the directory `directory_id`, written to `journal`.
  Planner(const Run& run, RunJournal* journal, std::optional<PlanWriter>& plan,
          FileIdentity directory_id)
      : run_(run),
        journal_(journal),
        plan_(plan),
        directory_id_(directory_id),
        name_max_(run.directory.NameMax()) {}

  // Makes the stretch of at most `files` files from `stretch.first` on, and
  // sets where it ends.
  void Make(Stretch& stretch, std::size_t files) {
    stretch.changes.assign(files, Change::kNone);
    stretch.names.clear();
    stretch.sizes.clear();
    stretch.refusals.clear();
    stretch.unrecorded.clear();
    stretch.end = stretch.first;
    while (stretch.end < stretch.first + files && stretch.names.size() < kStretchNames)
      Judge(stretch.end++, stretch);
    // Once a slice could not be written, no later file may be renamed either.
    stretch.unrecorded = cut_;
    if (!plan_ || plan_->Files() == 0) return;
    slice_.clear();
    const std::size_t planned = plan_->Files();
    if (!journal_->Active()) {
      slice_ = plan_->Header();
      plan_->EndSlice(slice_);
      unrecorded_ = journal_->Begin(slice_, planned, run_.directory.Path(), directory_id_);
      // The run goes on without a journal, and the user is told.
      if (unrecorded_) plan_.reset();
      return;
    }
    plan_->EndSlice(slice_);
    stretch.unrecorded = cut_ = journal_->Extend(slice_, planned);
  }

  // A name changed: the run needs its journal even when it renames nothing.
  bool Changes() const { return changes_; }
  // Why the run has no journal, when it was wanted.
  std::error_code Unrecorded() const { return unrecorded_; }

 private:
  std::size_t At(std::size_t i) const { return run_.order ? (*run_.order)[i] : i; }

  void Judge(std::size_t i, Stretch& stretch) {
    Change& change = stretch.changes[i - stretch.first];
    const std::string_view old_name = run_.listing.Name(At(i));
    if (run_.pattern && run_.untagged[i]) {
      // A file its tags gave no name has no new name to show.
      change = Change::kRefused;
      changes_ = true;
      stretch.names += '\0';
      stretch.sizes.push_back(0);
      stretch.refusals.push_back(run_.untagged[i]);
      return;
    }
    if (run_.pattern) {
      name_.assign(run_.tagged[i]);
      name_.append(old_name.substr(ExtensionStart(old_name)));
    } else {
      name_.assign(old_name);
    }
    TransformNameInPlace(name_, i, run_.options);
    if (name_ == old_name) return;
    changes_ = true;
    // Refused without a system call, it is never planned nor tried.
    std::error_code why = CheckNewName(name_);
    if (!why) why = CheckNameLength(name_, name_max_);
    if (!why && plan_ && !cut_) {
      // As stat numbers the file, with its birth time: an overlay file system
      // lists a file under another number once a rename copied it up, and a
      // file deleted and another created may get its number again. A file
      // that cannot be told is not renamed: its undo could not tell it either.
      FileIdentity file;
      why = run_.directory.Identify(run_.listing.CName(At(i)), file);
      if (!why) plan_->Add(i, file, old_name, name_);
    }
    change = why ? Change::kRefused : Change::kRename;
    if (why) stretch.refusals.push_back(why);
    stretch.names += name_;
    stretch.names += '\0';
    // A name is far shorter than 4 GB: its length is checked before any rename.
    stretch.sizes.push_back(std::uint32_t(std::min<std::size_t>(name_.size(), UINT32_MAX)));
  }

  const Run& run_;
  RunJournal* const journal_;
  std::optional<PlanWriter>& plan_;
  const FileIdentity directory_id_;
  const std::size_t name_max_;
  std::string name_;
  std::string slice_;
  bool changes_ = false;
  std::error_code unrecorded_;
  std::error_code cut_;
};

// Stretches planned on a thread of their own, at most two ahead of the
// renames, handed over one by one.
class PlanningThread {
 public:
  PlanningThread(Planner& planner, std::size_t count) : planner_(planner), count_(count) {}

  // False when no thread could be had: the stretches are then planned as
  // they are asked for.
  bool Start() {
    return ahead_.Start([this] { Work(); });
  }

  // The stretch `k`, once planned.
  Stretch& Take(std::size_t k) {
    ahead_.WaitUntil([&] { return planned_ > k; });
    return ring_[k % ring_.size()];
  }
  // The stretch `k` is done with: its room may take another.
  void Done(std::size_t k) {
    ahead_.Give([&] { done_ = k + 1; });
  }
  void Stop() { ahead_.Stop(); }

 private:
  void Work() {
    std::size_t first = 0;
    for (std::size_t k = 0; first < count_; ++k) {
      if (!ahead_.WaitForRoom([&] { return k < done_ + ring_.size(); })) return;
      Stretch& stretch = ring_[k % ring_.size()];
      stretch.first = first;
      planner_.Make(stretch, std::min(count_ - first, StretchSize(k)));
      first = stretch.end;
      ahead_.Publish([&] { planned_ = k + 1; });
    }
  }

  Planner& planner_;
  const std::size_t count_;
  std::array<Stretch, 3> ring_;
  std::size_t planned_ = 0, done_ = 0;  // under the lock of ahead_
  WorkAhead ahead_;                     // last: stopped before the rest is gone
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

  // The plan is written in slices, each on disk before the first rename it
  // covers, every file with both its names.
  std::optional<RunJournal> journal;
  std::optional<PlanWriter> plan;
  std::error_code unidentified;
  FileIdentity id;
  if (journal_store) {
    journal.emplace(*journal_store);
    unidentified = directory->Identify(".", id);
    if (!unidentified) plan.emplace(directory->Path(), id, DescribeOptions(options));
  }
  const Planner::Run run{
      *directory, listing, order ? &*order : nullptr, options, pattern ? &*pattern : nullptr,
      tagged,     untagged};
  Planner planner(run, journal ? &*journal : nullptr, plan, id);
  // Learning which file each name is takes a system call a file: on another
  // processor, it costs the renames nothing.
  PlanningThread ahead(planner, count);
  const bool threaded = plan && directory->IdentifiesAlongside() &&
                        std::thread::hardware_concurrency() > 1 && count > kFirstStretch &&
                        ahead.Start();
  Stretch inline_stretch;
  std::size_t first = 0;
  for (std::size_t k = 0; first < count && !summary.stopped; ++k) {
    Stretch* stretch = &inline_stretch;
    if (threaded) {
      stretch = &ahead.Take(k);
    } else {
      inline_stretch.first = first;
      planner.Make(inline_stretch,
                   std::min(count - first, plan ? StretchSize(k) : kUnplannedStretch));
    }
    const char* name = stretch->names.c_str();
    auto size = stretch->sizes.begin();
    auto refusal = stretch->refusals.begin();
    for (std::size_t i = stretch->first; i < stretch->end; ++i) {
      if (observer.StopRequested()) {
        summary.stopped = true;
        break;
      }
      observer.FileStarted(i);
      const std::string_view old_name = listing.Name(at(i));
      const Change change = stretch->changes[i - stretch->first];
      if (change == Change::kNone) {
        observer.Kept(i, old_name);
      } else {
        const std::string_view new_name(name, *size++);
        name += new_name.size() + 1;
        std::error_code failure = change == Change::kRefused ? *refusal++
                                  : stretch->unrecorded      ? JournalError::kNotRecorded
                                                             : std::error_code();
        const bool tried = !failure;
        if (tried)
          failure = RenameOrChangeCase(*directory, listing.CName(at(i)), new_name.data(),
                                       [&](const char* to) { return listing.Holds(to); });
        if (failure) {
          ++summary.failed;
          if (tried && !directory->LeftUnder().empty())
            observer.LeftUnder(i, old_name, directory->LeftUnder());
          if (journal) journal->Failed(i, failure);
          observer.RenameFailed(i, old_name, new_name, failure);
        } else {
          ++summary.renamed;
          observer.Renamed(i, old_name, new_name);
        }
      }
      summary.processed = i + 1;
      observer.FileDone(i, summary.renamed);
    }
    first = stretch->end;
    if (threaded) ahead.Done(k);
  }
  ahead.Stop();

  if (journal && planner.Changes()) {
    summary.unrecorded = unidentified ? unidentified : planner.Unrecorded();
    // A run that changed names but planned no rename (each was refused) is
    // still recorded, with how it ended.
    if (plan && !journal->Active())
      summary.unrecorded = journal->Begin(plan->Header(), 0, directory->Path(), id);
  }
  plan.reset();
  // The plan alone is enough to undo: a closing record that cannot be written
  // only leaves the run looking cut short.
  if (journal) (void)journal->Finish(summary.renamed, summary.stopped);
  observer.RunFinished(summary);
  return summary;
}

}  // namespace zav
