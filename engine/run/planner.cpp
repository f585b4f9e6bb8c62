// SPDX-License-Identifier: MIT
#include "engine/run/planner.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/fs/rename_rules.h"
#include "engine/names/option_table.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

constexpr std::size_t kFirstStretch = 128;
constexpr std::size_t kLargestStretch = 16384;
// A stretch also ends once its new names take a megabyte, however long they are.
constexpr std::size_t kStretchNames = 1 << 20;
// Without a plan to write, a stretch is only the names held at once.
constexpr std::size_t kUnplannedStretch = 1024;
constexpr std::size_t kNobody = SIZE_MAX;

std::uint32_t Keep(std::string& names, std::string_view name) {
  const auto at = std::uint32_t(names.size());
  names += name;
  names += '\0';
  return at;
}

// A name is far shorter than 4 GB: its length is checked before any rename.
std::uint32_t SizeOf(std::string_view name) {
  return std::uint32_t(std::min<std::size_t>(name.size(), UINT32_MAX));
}

}  // namespace

TypedPlan::TypedPlan(const TypedNames& names, const std::vector<NameProblem>& problems,
                     const std::vector<std::size_t>& places)
    : names_(names) {
  if (names.by_old_name)
    for (std::size_t k = 0; k < places.size(); ++k)
      if (places[k] != NameProblem::kWholeList) entry_of_.emplace(places[k], k);
  for (const NameProblem& problem : problems)
    if (problem.entry != NameProblem::kWholeList) mistakes_.emplace(problem.entry, problem.why);
}

const std::string* TypedPlan::Of(std::size_t i, std::error_code& mistake) const {
  std::size_t entry = i;
  if (names_.by_old_name) {
    const auto found = entry_of_.find(i);
    if (found == entry_of_.end()) return nullptr;
    entry = found->second;
  } else if (i >= names_.Entries()) {
    mistake = NameListError::kTooFew;
    return nullptr;
  }
  if (const auto found = mistakes_.find(entry); found != mistakes_.end()) mistake = found->second;
  return &names_.names[entry];
}

RunRecording::RunRecording(RunJournal& to, std::string_view first, FileIdentity first_id,
                           std::vector<RunFolder> more_folders, std::string_view options)
    : journal(to), directory(first), directory_id(first_id), more(std::move(more_folders)) {
  plan.emplace(directory, directory_id, options, more);
}

std::error_code RunRecording::RecordRefusals() {
  if (!changes) return {};
  if (plan && !journal.Active())
    return journal.Begin(plan->Header(), 0, directory, directory_id, more);
  return unrecorded;
}

Planner::Planner(const RunPlan& run, RunRecording* recording)
    : run_(run),
      recording_(recording),
      name_max_(run.directory.NameMax()),
      decided_(run.count, false),
      identities_(run, run.directory.IdentifiesAlongside()) {
  threaded_ = recording_ && recording_->plan && run.directory.IdentifiesAlongside() &&
              std::thread::hardware_concurrency() > 1 && run.count > kFirstStretch &&
              ahead_.Start([this] { Work(); });
}

std::size_t Planner::StretchSize(std::size_t k) const {
  if (!recording_ || !recording_->plan) return kUnplannedStretch;
  return k >= 8 ? kLargestStretch : std::min(kLargestStretch, kFirstStretch << k);
}

const Stretch* Planner::Take(std::size_t k) {
  if (!threaded_) return Make(ring_[0], k) ? &ring_[0] : nullptr;
  bool planned = false;
  ahead_.WaitUntil([&] {
    planned = planned_ > k;
    return planned || finished_;
  });
  return planned ? &ring_[k % ring_.size()] : nullptr;
}

void Planner::Done(std::size_t k) {
  if (threaded_) ahead_.Give([&] { done_ = k + 1; });
}

void Planner::Work() {
  for (std::size_t k = 0;; ++k) {
    if (!ahead_.WaitForRoom([&] { return k < done_ + ring_.size(); })) return;
    const bool made = Make(ring_[k % ring_.size()], k);
    ahead_.Publish([&] {
      if (made) planned_ = k + 1;
      finished_ = !made;
    });
    if (!made) return;
  }
}

bool Planner::Make(Stretch& stretch, std::size_t k) {
  stretch.steps.clear();
  stretch.names.clear();
  stretch.refusals.clear();
  const std::size_t steps = StretchSize(k);
  // The steps of a cycle, and those of a set, stay together, whatever the
  // stretch's size: a cycle from its first step aside to its last step
  // back, which may hold those of other files.
  std::size_t aside = 0;
  bool with_next = false;
  while ((stretch.steps.size() < steps && stretch.names.size() < kStretchNames) || aside > 0 ||
         with_next) {
    if (pending_.empty()) {
      if (next_ >= run_.count) break;
      if (run_.sets)
        DecideSets();
      else
        Decide();
      continue;
    }
    Pending& pending = pending_.front();
    if (pending.via == Via::kToTemporary) ++aside;
    if (pending.via == Via::kFromTemporary) --aside;
    with_next = pending.with_next;
    Add(stretch, pending);
    pending_.pop_front();
  }
  if (stretch.steps.empty()) return false;
  if (!recording_) return true;
  RunRecording& recording = *recording_;
  // Once a slice could not be written, no later file may be renamed either.
  stretch.unrecorded = recording.cut;
  if (!recording.plan || recording.plan->Files() == 0) return true;
  slice_.clear();
  PlanWriter& plan = *recording.plan;
  const std::size_t planned = plan.Files();
  if (!recording.journal.Active()) {
    slice_ = plan.Header();
    plan.EndSlice(slice_);
    recording.unrecorded = recording.journal.Begin(slice_, planned, recording.directory,
                                                   recording.directory_id, recording.more);
    // The run goes on without a journal, and the user is told.
    if (recording.unrecorded) recording.plan.reset();
    return true;
  }
  plan.EndSlice(slice_);
  stretch.unrecorded = recording.cut = recording.journal.Extend(slice_, planned);
  return true;
}

void Planner::Add(Stretch& stretch, Pending& pending) {
  const std::size_t i = pending.index;
  const char* old_name = run_.listing.CName(run_.At(i));
  const std::string_view to = NameOf(pending.to, pending.to_size);
  const std::string_view from = pending.via == Via::kFromTemporary
                                    ? NameOf(pending.from, pending.from_size)
                                    : std::string_view(old_name);
  std::error_code refusal =
      pending.change == Change::kRefused ? pending_refusals_[pending.refusal] : std::error_code();
  if (pending.change == Change::kRename && recording_ && recording_->plan && !recording_->cut) {
    // As stat numbers the file, with its birth time: an overlay file system
    // lists a file under another number once a rename copied it up, and a
    // file deleted and another created may get its number again. A file
    // that cannot be told is not renamed: its undo could not tell it either.
    // A file between its two steps is the one its first step planned.
    FileIdentity file;
    if (pending.via == Via::kFromTemporary) {
      const auto& [identity, error] = through_[i];
      file = identity;
      refusal = error;
    } else {
      refusal = identities_.Identify(i, old_name, file);
      if (pending.via == Via::kToTemporary) through_[i] = {file, refusal};
    }
    if (refusal)
      pending.change = Change::kRefused;
    else
      recording_->plan->Add(run_.Place(i), file, from, to, run_.folder);
  }
  if (pending.via == Via::kFromTemporary) through_.erase(i);
  Step step;
  step.index = i;
  step.change = pending.change;
  step.via = pending.via;
  step.with_next = pending.with_next;
  step.to = Keep(stretch.names, to);
  step.to_size = pending.to_size;
  if (pending.via == Via::kFromTemporary) {
    step.from = Keep(stretch.names, from);
    step.from_size = pending.from_size;
  }
  if (pending.change == Change::kRefused) {
    step.refusal = std::uint32_t(stretch.refusals.size());
    stretch.refusals.push_back(refusal);
  }
  stretch.steps.push_back(step);
}

Change Planner::Judge(std::size_t i, std::string& name, std::error_code& why) const {
  why.clear();
  const std::string_view old_name = run_.listing.Name(run_.At(i));
  if (run_.typed) {
    // A name given by hand is the whole new name: no step applies to it.
    if (const std::string* typed = run_.typed->Of(i, why); typed || why) {
      name.assign(typed ? *typed : std::string());
      if (why) return Change::kRefused;
      if (name == old_name) return Change::kNone;
      why = CheckNewName(name);
      if (!why) why = CheckNameLength(name, name_max_);
      return why ? Change::kRefused : Change::kRename;
    }
  }
  if (run_.pattern && run_.untagged[i]) {
    // A file its tags gave no name has no new name to show.
    name.clear();
    why = run_.untagged[i];
    return Change::kRefused;
  }
  if (run_.pattern) {
    name.assign(run_.tagged[i]);
    name.append(old_name.substr(ExtensionStart(old_name)));
  } else {
    name.assign(old_name);
  }
  TransformNameInPlace(name, run_.Ordinal(i), run_.options);
  if (name == old_name) return Change::kNone;
  // Refused without a system call, it is never planned nor tried.
  why = CheckNewName(name);
  if (!why) why = CheckNameLength(name, name_max_);
  return why ? Change::kRefused : Change::kRename;
}

std::size_t Planner::Holder(std::string_view name) {
  // On a file system that folds case, "B" is held by a listed "b": asked
  // once, before any rename, of the first listed name whose other spelling
  // (every letter's case flipped) the listing does not hold.
  if (!folds_asked_) {
    folds_asked_ = true;
    std::string flipped;
    for (std::size_t k = 0; k < run_.listing.Count(); ++k) {
      flipped.assign(run_.listing.Name(k));
      bool letters = false;
      for (char& c : flipped) {
        const char lower = AsciiLower(c), upper = AsciiUpper(c);
        if (lower == upper) continue;
        letters = true;
        c = c == lower ? upper : lower;
      }
      if (!letters || run_.listing.Holds(flipped)) continue;
      FileIdentity found;
      folds_ = !run_.directory.Identify(flipped.c_str(), found);
      break;
    }
  }
  const std::size_t listed = folds_ ? run_.listing.FindFolded(name) : run_.listing.Find(name);
  if (listed == ListedFiles::kNone) return kNobody;
  if (!run_.order) return listed;
  if (place_of_.empty()) {
    place_of_.assign(run_.listing.Count(), UINT32_MAX);
    for (std::size_t k = 0; k < run_.count; ++k) place_of_[(*run_.order)[k]] = std::uint32_t(k);
  }
  // A file left out of the run keeps its name.
  return place_of_[listed] == UINT32_MAX ? kNobody : place_of_[listed];
}

Planner::Kept Planner::KeepName(std::string_view name) {
  const Kept kept{std::uint32_t(pending_names_.size()), SizeOf(name)};
  pending_names_ += name;
  return kept;
}

void Planner::Push(std::size_t i, Change change, Kept to, std::error_code why) {
  if (change != Change::kNone) {
    changes_ = true;
    if (recording_) recording_->changes = true;
  }
  Pending pending;
  pending.index = std::uint32_t(i);
  pending.change = change;
  pending.to = to.at;
  pending.to_size = to.size;
  if (change == Change::kRefused) {
    pending.refusal = std::uint32_t(pending_refusals_.size());
    pending_refusals_.push_back(why);
  }
  pending_.push_back(pending);
}

void Planner::Decide() {
  const std::size_t first = next_++;
  identities_.Reached(next_);
  if (decided_[first]) return;  // renamed ahead of its turn
  decided_[first] = true;
  // Asked for once every step decided before is in a stretch.
  pending_names_.clear();
  pending_refusals_.clear();
  std::string name;
  std::error_code why;
  const Change change = Judge(first, name, why);
  // A file decided before is renamed before this one, or never: its name
  // is free by then, or stays taken.
  const auto waited_for = [&](std::size_t at) { return at != kNobody && !decided_[at]; };
  std::size_t next = change == Change::kRename ? Holder(name) : kNobody;
  if (!waited_for(next)) {
    Push(first, change, KeepName(name), why);
    return;
  }
  // The new name is held by a file renamed later: that file goes first, and
  // so on along the chain, to its free end, or back to a file of it.
  std::vector<std::uint32_t> path = {std::uint32_t(first)};
  std::vector<Kept> names = {KeepName(name)};
  std::size_t cycle = kNobody;
  if (on_path_.empty()) on_path_.assign(run_.count, false);
  on_path_[first] = true;
  for (std::size_t at = next; at != kNobody;) {
    if (on_path_[at]) {
      // Back on the path: a cycle, from where it met it.
      cycle = std::size_t(std::find(path.begin(), path.end(), at) - path.begin());
      break;
    }
    if (!waited_for(at)) break;
    const Change its = Judge(at, name, why);
    if (its != Change::kRename) break;  // it keeps its name: the chain is blocked there
    decided_[at] = true;
    on_path_[at] = true;
    path.push_back(std::uint32_t(at));
    names.push_back(KeepName(name));
    at = Holder(name);
  }
  for (const std::size_t at : path) on_path_[at] = false;
  Order(path, names, cycle);
}

void Planner::Order(const std::vector<std::uint32_t>& path, const std::vector<Kept>& names,
                    std::size_t cycle) {
  const std::size_t end = cycle == kNobody ? path.size() : cycle;
  if (cycle != kNobody) {
    // The first file of the cycle steps aside to a name of its own, the
    // others take their names from the last back, then it takes its own.
    const std::size_t aside = path[cycle];
    const std::string_view old_name = run_.listing.Name(run_.At(aside));
    const Kept temporary = KeepName(run_.directory.FreshName(old_name));
    Push(aside, Change::kRename, temporary);
    pending_.back().via = Via::kToTemporary;
    for (std::size_t k = path.size(); k-- > cycle + 1;) Push(path[k], Change::kRename, names[k]);
    Push(aside, Change::kRename, names[cycle]);
    pending_.back().via = Via::kFromTemporary;
    pending_.back().from = temporary.at;
    pending_.back().from_size = temporary.size;
  }
  // A chain from its free end: each file's new name is freed by the one after.
  for (std::size_t k = end; k-- > 0;) Push(path[k], Change::kRename, names[k]);
}

}  // namespace zav
