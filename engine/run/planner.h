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
#include "engine/run/companions.h"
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
// is renamed first, and a chain of such names from its free end. The files
// of a set of companions have their steps one after the other, each but
// the last `with_next`.
struct Step {
  std::size_t index = 0;  // the file's place in the run's part (RunPlan::Place)
  Change change = Change::kNone;
  Via via = Via::kDirect;
  bool with_next = false;  // all or none with the step after it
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
// With companions, the sets of a run's part (companions.h), each file's
// part in its set, the file its name is made from and its set's first
// file, as places in the part.
struct PlanSets {
  std::vector<Companion> role;
  std::vector<std::uint32_t> from, first;
};

// What a run plans from in one of its folders: its directory and listing,
// the files in run order (places in the listing; none: the listing's
// order), the options it applies, and with a tag pattern each file's stem
// from its tags, or why it has none. A run over a selection of files in
// several folders, or with companions, plans each folder's part alone: its
// files' places in the whole run (as the observer and the journal know
// them) and their running numbers are told apart from their places here.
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
  // By the file's place here, its place in the whole run and its running
  // number's ordinal (null: the place here, and the place in the run).
  const std::vector<std::uint32_t>* places = nullptr;
  const std::vector<std::uint32_t>* ordinals = nullptr;
  const PlanSets* sets = nullptr;  // null: no companions
  std::uint32_t folder = 0;        // its place among the run's folders, 0 the first
  std::size_t At(std::size_t i) const { return order ? (*order)[i] : i; }
  std::size_t Place(std::size_t i) const { return places ? (*places)[i] : i; }
  std::size_t Ordinal(std::size_t i) const { return ordinals ? (*ordinals)[i] : Place(i); }
};

// What the planners of a run's folders share of its journal: the plan, one
// for the whole run, written slice by slice, and how its writing went.
struct RunRecording {
  RunRecording(RunJournal& to, std::string_view directory, FileIdentity directory_id,
               std::vector<RunFolder> more_folders, std::string_view options);
  RunJournal& journal;
  const std::string directory;  // the first folder's
  const FileIdentity directory_id;
  const std::vector<RunFolder> more;
  std::optional<PlanWriter> plan;  // none once the journal could not be begun
  std::error_code unrecorded;      // why the run has no journal
  // A slice could not be written: no later file may be renamed.
  std::error_code cut;
  bool changes = false;  // a name changed: the run needs its journal even when it renames nothing

  // After the last stretch of the last folder: records a run that changed
  // names but planned no rename (each was refused), so that how it ended
  // is kept.
  std::error_code RecordRefusals();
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
  // `recording`, when not null, takes the plan of the run's part.
  Planner(const RunPlan& run, RunRecording* recording);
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

  // A name changed.
  bool Changes() const { return changes_; }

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
    bool with_next = false;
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
  // The same with companions: each set's files decided together, and
  // renamed one after the other once every file holding one of their new
  // names was; a set that a cycle of such names comes back to steps aside
  // to temporary names first.
  void DecideSets();
  // The new name of the file at `i` into `name`, and whether it changes.
  Change Judge(std::size_t i, std::string& name, std::error_code& why) const;
  // The same for each file of the set from `first`, `size` files: one whose
  // new name cannot be given refuses the set.
  void JudgeSet(std::size_t first, std::size_t size, std::vector<std::string>& names,
                std::vector<Change>& changes, std::vector<std::error_code>& whys) const;
  // DecideSets' search, from the set at `first`: false, deciding nothing,
  // when it renames no file and `asked` (another's new name is held by it).
  bool Enter(std::size_t first, bool asked);
  // Puts the steps of the unit on top of the search into the plan.
  void Emit();
  // The unit on top of the search steps aside to temporary names.
  void StepAside(std::size_t unit);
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
  void PushThrough(std::size_t i, Via via, Kept to, Kept temporary);
  // Puts `pending` into `stretch`, planned.
  void Add(Stretch& stretch, Pending& pending);
  // The planning thread's work.
  void Work();

  const RunPlan& run_;
  RunRecording* const recording_;
  const std::size_t name_max_;
  std::string slice_;
  bool changes_ = false;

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
  // DecideSets' search: the units (sets) whose renames wait for those of
  // the files holding their new names, the first the one decided first.
  struct Unit {
    std::uint32_t first = 0, size = 0;  // its files: places from `first`
    std::uint32_t names = 0;            // its files' names and changes in unit_names_
    std::uint32_t next = 0;             // its next file whose new name's holder is looked at
    std::uint32_t temporary = 0;        // stepped aside: its files' names in unit_temporary_
    bool aside = false;                 // it stepped aside: a cycle came back to it
    bool within = false;                // one of its new names is held by a file of its own
  };
  std::vector<Unit> units_;
  std::vector<Kept> unit_names_;
  std::vector<Change> unit_changes_;
  std::vector<Kept> unit_temporary_;  // the names of the files of a unit that stepped aside

  std::array<Stretch, 3> ring_;
  // Under the lock of ahead_.
  std::size_t planned_ = 0, done_ = 0;
  bool finished_ = false;
  bool threaded_ = false;
  WorkAhead ahead_;  // last: stopped before the rest is gone
};

}  // namespace zav
