// SPDX-License-Identifier: MIT
// A run's files, stretch by stretch: each file's new name made and judged
// and, in a journalled run, its slice of the plan on disk before the first
// of its files is renamed. Internal to the run stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/work_ahead.h"
#include "engine/journal/plan_writer.h"
#include "engine/journal/run_journal.h"
#include "engine/names/rename_options.h"
#include "engine/names/tag_pattern.h"
#include "engine/run/directory_listing.h"

namespace zav {

// What the run does with one file.
enum class Change : unsigned char { kNone, kRename, kRefused };

// The files [first, end) of the run, each judged.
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

// What a run plans from: its directory and listing, the files in run order
// (places in the listing; none: the listing's order), the options it
// applies, and with a tag pattern each file's stem from its tags, or why it
// has none.
struct RunPlan {
  Directory& directory;
  const DirectoryListing& listing;
  const std::vector<std::uint32_t>* order;
  std::size_t count;
  const RenameOptions& options;
  const TagPattern* pattern;
  const std::vector<std::string>& tagged;
  const std::vector<std::error_code>& untagged;
  std::size_t At(std::size_t i) const { return order ? (*order)[i] : i; }
};

// Hands the run its stretches one after the other. With a journal, the
// stretches grow from 128 files to 16,384 (or a megabyte of new names),
// so that the renames start soon and a large run writes its plan in few
// slices; learning which file each name is then takes a system call a file,
// so where the directory allows it, and there is a processor to spare, the
// next stretches are planned on a thread of their own, at most two ahead of
// the renames. Without, a stretch is only the names held at once, planned
// when asked for.
class Planner {
 public:
  // `journal`, when not null, records the plan of a run on the directory
  // `directory_id`.
  Planner(const RunPlan& run, RunJournal* journal, FileIdentity directory_id);
  ~Planner() { Stop(); }
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  // The stretch `k`, counted from 0, once planned; null past the last file.
  const Stretch* Take(std::size_t k);
  // The stretch `k` is done with: its room may take another.
  void Done(std::size_t k);
  // No stretch is asked for any more.
  void Stop() { ahead_.Stop(); }

  // A name changed: the run needs its journal even when it renames nothing.
  bool Changes() const { return changes_; }
  // Why the run has no journal, when it was wanted.
  std::error_code Unrecorded() const { return unrecorded_; }
  // After the last stretch: records a run that changed names but planned no
  // rename (each was refused), so that how it ended is kept.
  std::error_code RecordRefusals();

 private:
  std::size_t StretchSize(std::size_t k) const;
  // Makes the stretch `k`, from `first` on.
  void Make(Stretch& stretch, std::size_t k, std::size_t first);
  void Judge(std::size_t i, Stretch& stretch);
  // The planning thread's work.
  void Work();

  const RunPlan& run_;
  RunJournal* const journal_;
  std::optional<PlanWriter> plan_;
  const FileIdentity directory_id_;
  const std::size_t name_max_;
  std::string name_;
  std::string slice_;
  bool changes_ = false;
  std::error_code unrecorded_;
  std::error_code cut_;

  std::array<Stretch, 3> ring_;
  std::size_t next_first_ = 0;  // where the stretch planned inline next starts
  // Under the lock of ahead_.
  std::size_t planned_ = 0, done_ = 0;
  bool threaded_ = false;
  WorkAhead ahead_;  // last: stopped before the rest is gone
};

}  // namespace zav
