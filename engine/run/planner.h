// SPDX-License-Identifier: MIT
// A run's files, stretch by stretch: each file's new name made and judged,
// the order of its rename decided and, in a journalled run, its slice of the
// plan on disk before the first of its renames. Internal to the run stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/work_ahead.h"
#include "engine/journal/plan_writer.h"
#include "engine/journal/run_journal.h"
#include "engine/names/rename_options.h"
#include "engine/names/tag_pattern.h"
#include "engine/run/directory_listing.h"
#include "engine/run/identities_ahead.h"
#include "engine/run/typed_names.h"

namespace zav {

// What the run does with one file.
enum class Change : unsigned char { kNone, kRename, kRefused };

// How a step gives its file a name. A file of a cycle of new names (a takes
// b's name and b takes a's) is renamed twice: first to a temporary name of
// its own, so that the others of the cycle can take their new names, then
// from there to its new name.
enum class Via : unsigned char { kDirect, kToTemporary, kFromTemporary };

// One step of the run, in the order the run makes them: every file has one,
// where it is renamed, kept or refused, but a file that goes through a
// temporary name has two. The order is the run's own (the listing's) but
// where a new name is held by a file the run renames away later: that file
// is renamed first, and a chain of such names from its free end.
struct Step {
  std::size_t index = 0;  // the file's place in the run
  Change change = Change::kNone;
  Via via = Via::kDirect;
  // The name the step gives (the new name; the temporary one for
  // kToTemporary) and, for kFromTemporary, the temporary name it takes the
  // file from, as places in Stretch::names; each followed by a NUL, their
  // sizes kept (a refused name may hold a NUL).
  std::uint32_t to = 0, to_size = 0, from = 0, from_size = 0;
  std::uint32_t refusal = 0;  // kRefused: its place in Stretch::refusals
};

// The steps of a stretch of the run.
struct Stretch {
  std::vector<Step> steps;
  std::string names;
  std::vector<std::error_code> refusals;
  // The journal could not take this slice: none of its files may be renamed.
  std::error_code unrecorded;

  std::string_view To(const Step& step) const { return {names.data() + step.to, step.to_size}; }
  std::string_view From(const Step& step) const {
    return {names.data() + step.from, step.from_size};
  }
};

// The new names given by hand to a run's files (typed_names.h), by their
// place in the run, once checked.
class TypedPlan {
 public:
  // `places`: by old name, each entry's place in the run (CheckTypedNames).
  // The entries of `problems` refuse their files, and without old names so
  // does the want of an entry: only a preview goes on with them.
  TypedPlan(const TypedNames& names, const std::vector<NameProblem>& problems,
            const std::vector<std::size_t>& places);

  // The new name given to the file at `i`; null when the options name it.
  // `mistake`, when its entry has one, refuses it.
  const std::string* Of(std::size_t i, std::error_code& mistake) const;
  const TypedNames& Names() const { return names_; }

 private:
  const TypedNames& names_;
  std::unordered_map<std::size_t, std::size_t> entry_of_;      // by old name: a place's entry
  std::unordered_map<std::size_t, std::error_code> mistakes_;  // by entry
};

// What a run plans from: its directory and listing, the files in run order
// (places in the listing; none: the listing's order), the options it
// applies, with a tag pattern each file's stem from its tags, or why it has
// none, and the names given by hand (none when null).
struct RunPlan {
  Directory& directory;
  const DirectoryListing& listing;
  const std::vector<std::uint32_t>* order;
  std::size_t count;
  const RenameOptions& options;
  const TagPattern* pattern;
  const std::vector<std::string>& tagged;
  const std::vector<std::error_code>& untagged;
  const TypedPlan* typed = nullptr;
  std::size_t At(std::size_t i) const { return order ? (*order)[i] : i; }
};

// Hands the run its stretches one after the other. With a journal, the
// stretches grow from 128 steps to 16,384 (or a megabyte of new names),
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

  // The stretch `k`, counted from 0, once planned; null past the last step.
  const Stretch* Take(std::size_t k);
  // The stretch `k` is done with: its room may take another.
  void Done(std::size_t k);
  // No stretch is asked for any more.
  void Stop() {
    ahead_.Stop();
    identities_.Stop();
  }

  // A name changed: the run needs its journal even when it renames nothing.
  bool Changes() const { return changes_; }
  // Why the run has no journal, when it was wanted.
  std::error_code Unrecorded() const { return unrecorded_; }
  // After the last stretch: records a run that changed names but planned no
  // rename (each was refused), so that how it ended is kept.
  std::error_code RecordRefusals();

 private:
  // A step decided and not yet in a stretch.
  // A step decided and not yet in a stretch: its names (from: for
  // kFromTemporary only) are places in pending_names_, and the reason of a
  // refusal one in pending_refusals_. A chain as long as the directory is
  // decided whole before its first rename: a step costs its name and a few
  // words.
  struct Pending {
    std::uint32_t index = 0;
    std::uint32_t to = 0, to_size = 0, from = 0, from_size = 0;
    std::uint32_t refusal = 0;
    Change change = Change::kNone;
    Via via = Via::kDirect;
  };
  // A name kept among the pending steps' names: where it is, and its size.
  struct Kept {
    std::uint32_t at = 0, size = 0;
  };

  std::size_t StretchSize(std::size_t k) const;
  // Makes the stretch `k` of the steps from `first` on; false past the last.
  bool Make(Stretch& stretch, std::size_t k);
  // Decides the steps of the run's next file not yet decided, and of every
  // file whose rename its own must wait for.
  void Decide();
  // The new name of the file at `i` into `name`, and whether it changes.
  Change Judge(std::size_t i, std::string& name, std::error_code& why) const;
  // The place in the run of the file the name `name` holds now; none
  // (SIZE_MAX) when no file of the run holds it.
  std::size_t Holder(std::string_view name);
  // The steps of `path` (each file's new name, in `names`, taken by the
  // next one's old name), from its free end, or through a temporary name
  // from `cycle` on.
  void Order(const std::vector<std::uint32_t>& path, const std::vector<Kept>& names,
             std::size_t cycle);
  Kept KeepName(std::string_view name);
  std::string_view NameOf(std::uint32_t at, std::uint32_t size) const {
    return {pending_names_.data() + at, size};
  }
  void Push(std::size_t i, Change change, Kept to, std::error_code why = {});
  // Puts `pending` into `stretch`, planned.
  void Add(Stretch& stretch, Pending& pending);
  // The planning thread's work.
  void Work();

  const RunPlan& run_;
  RunJournal* const journal_;
  std::optional<PlanWriter> plan_;
  const FileIdentity directory_id_;
  const std::size_t name_max_;
  std::string slice_;
  bool changes_ = false;
  std::error_code unrecorded_;
  std::error_code cut_;

  // The files decided: the run's files before next_, and those renamed ahead
  // of their turn (a chain's), marked in decided_.
  std::size_t next_ = 0;
  std::vector<bool> decided_;
  std::vector<std::uint32_t> place_of_;  // a listed file's place in the run, when ordered
  std::deque<Pending> pending_;
  std::string pending_names_;
  std::vector<std::error_code> pending_refusals_;
  // The files that go through a temporary name, between their two steps:
  // their identity, asked at the first.
  std::unordered_map<std::size_t, std::pair<FileIdentity, std::error_code>> through_;
  std::vector<bool> on_path_;                 // the files of the chain being followed
  bool folds_asked_ = false, folds_ = false;  // whether the file system folds case

  IdentitiesAhead identities_;  // used by the planning thread alone
  std::array<Stretch, 3> ring_;
  // Under the lock of ahead_.
  std::size_t planned_ = 0, done_ = 0;
  bool finished_ = false;
  bool threaded_ = false;
  WorkAhead ahead_;  // last: stopped before the rest is gone
};

}  // namespace zav
