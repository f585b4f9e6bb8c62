// SPDX-License-Identifier: MIT
// The planner with companions: each set decided whole, and its renames
// ordered after those of every file holding one of its new names.
#include <algorithm>

#include "engine/fs/rename_rules.h"
#include "engine/names/text_ops.h"
#include "engine/run/planner.h"

namespace zav {
namespace {

constexpr std::size_t kNobody = SIZE_MAX;

}  // namespace

void Planner::JudgeSet(std::size_t first, std::size_t size, std::vector<std::string>& names,
                       std::vector<Change>& changes, std::vector<std::error_code>& whys) const {
  const PlanSets& sets = *run_.sets;
  names.assign(size, {});
  changes.assign(size, Change::kNone);
  whys.assign(size, {});
  std::vector<bool> done(size, false);
  bool refused = false;
  // Each file once the file its name is made from is judged: the leader
  // first (it is the set's first), a sidecar named after a whole name once
  // that file is.
  for (std::size_t left = size; left > 0;) {
    const std::size_t before = left;
    for (std::size_t k = 0; k < size; ++k) {
      if (done[k]) continue;
      const std::size_t i = first + k;
      const Companion role = sets.role[i];
      const std::size_t from = sets.from[i] - first;
      if ((role == Companion::kStem || role == Companion::kWhole) && !done[from]) continue;
      done[k] = true;
      --left;
      if (role == Companion::kOrphan) {
        changes[k] = Change::kRefused;
        whys[k] = EngineError::kSidecarAlone;
        continue;
      }
      if (role == Companion::kAlone || role == Companion::kLeader) {
        changes[k] = Judge(i, names[k], whys[k]);
        refused = refused || changes[k] == Change::kRefused;
        continue;
      }
      // A name made from a file that has none has none either.
      if (changes[from] == Change::kRefused) {
        changes[k] = Change::kRefused;
        continue;
      }
      const std::string_view old_name = run_.listing.Name(run_.At(i));
      const std::string_view named = changes[from] == Change::kNone
                                         ? run_.listing.Name(run_.At(first + from))
                                         : std::string_view(names[from]);
      names[k] = CompanionName(named, old_name.substr(ExtensionStart(old_name)),
                               role == Companion::kWhole, run_.options);
      if (names[k] == old_name) continue;
      whys[k] = CheckNewName(names[k]);
      if (!whys[k]) whys[k] = CheckNameLength(names[k], name_max_);
      changes[k] = whys[k] ? Change::kRefused : Change::kRename;
      refused = refused || changes[k] == Change::kRefused;
    }
    if (left == before) break;  // no file is named after a file outside its set
  }
  if (!refused) return;
  // One file that cannot take its new name keeps the set's: every other
  // file that would be renamed is refused with the reason.
  for (std::size_t k = 0; k < size; ++k)
    if (changes[k] != Change::kNone && !whys[k]) {
      changes[k] = Change::kRefused;
      whys[k] = EngineError::kCompanionFailed;
    }
}

bool Planner::Enter(std::size_t first, bool asked) {
  const PlanSets& sets = *run_.sets;
  std::size_t size = 1;
  while (first + size < run_.count && sets.first[first + size] == first) ++size;
  std::vector<std::string> names;
  std::vector<Change> changes;
  std::vector<std::error_code> whys;
  JudgeSet(first, size, names, changes, whys);
  const bool renames = std::find(changes.begin(), changes.end(), Change::kRename) != changes.end();
  // Kept or refused, it keeps its names: decided in its own turn.
  if (asked && !renames) return false;
  for (std::size_t k = 0; k < size; ++k) decided_[first + k] = true;
  if (!renames) {
    for (std::size_t k = 0; k < size; ++k) {
      Push(first + k, changes[k], KeepName(names[k]), whys[k]);
      pending_.back().with_next = k + 1 < size;
    }
    return true;
  }
  Unit unit;
  unit.first = std::uint32_t(first);
  unit.size = std::uint32_t(size);
  unit.names = std::uint32_t(unit_names_.size());
  for (std::size_t k = 0; k < size; ++k) {
    unit_names_.push_back(KeepName(names[k]));
    unit_changes_.push_back(changes[k]);
    on_path_[first + k] = true;
  }
  units_.push_back(unit);
  return true;
}

void Planner::DecideSets() {
  const std::size_t first = next_++;
  identities_.Reached(next_);
  if (decided_[first]) return;  // renamed ahead of its turn, with its set
  // Asked for once every step decided before is in a stretch.
  pending_names_.clear();
  pending_refusals_.clear();
  if (on_path_.empty()) on_path_.assign(run_.count, false);
  if (!Enter(run_.sets->first[first], false)) return;
  // Depth first: a unit's renames once those of every unit holding one of
  // its new names are decided, a unit met again on the path stepping aside.
  while (!units_.empty()) {
    Unit& unit = units_.back();
    if (unit.next == unit.size) {
      Emit();
      continue;
    }
    const std::size_t k = unit.next++;
    if (unit_changes_[unit.names + k] != Change::kRename) continue;
    const Kept name = unit_names_[unit.names + k];
    const std::size_t holder = Holder(NameOf(name.at, name.size));
    if (holder == kNobody) continue;
    const std::size_t its = run_.sets->first[holder];
    if (its == unit.first) {
      // Held by another of its files: it goes through temporary names.
      if (holder != unit.first + k) unit.within = true;
      continue;
    }
    if (!decided_[holder]) {
      (void)Enter(its, true);
      continue;
    }
    // Back on the path: a cycle, broken where it met it.
    if (on_path_[holder]) {
      const auto met =
          std::find_if(units_.begin(), units_.end(), [&](const Unit& u) { return u.first == its; });
      if (!met->aside) StepAside(std::size_t(met - units_.begin()));
    }
  }
  unit_names_.clear();
  unit_changes_.clear();
  unit_temporary_.clear();
}

void Planner::StepAside(std::size_t at) {
  Unit& unit = units_[at];
  unit.aside = true;
  unit.temporary = std::uint32_t(unit_temporary_.size());
  const std::size_t renamed =
      std::size_t(std::count(unit_changes_.begin() + unit.names,
                             unit_changes_.begin() + unit.names + unit.size, Change::kRename));
  std::size_t told = 0;
  for (std::size_t k = 0; k < unit.size; ++k) {
    const std::size_t i = unit.first + k;
    if (unit_changes_[unit.names + k] != Change::kRename) {
      unit_temporary_.push_back({});
      continue;
    }
    const Kept temporary = KeepName(run_.directory.FreshName(run_.listing.Name(run_.At(i))));
    unit_temporary_.push_back(temporary);
    PushThrough(i, Via::kToTemporary, temporary, temporary);
    pending_.back().with_next = ++told < renamed;
  }
}

void Planner::Emit() {
  Unit unit = units_.back();
  units_.pop_back();
  // A unit one of whose new names another of its files holds goes through
  // temporary names whole.
  if (unit.within && !unit.aside) {
    units_.push_back(unit);
    StepAside(units_.size() - 1);
    unit = units_.back();
    units_.pop_back();
  }
  for (std::size_t k = 0; k < unit.size; ++k) {
    const std::size_t i = unit.first + k;
    on_path_[i] = false;
    const Kept name = unit_names_[unit.names + k];
    if (unit.aside && unit_changes_[unit.names + k] == Change::kRename)
      PushThrough(i, Via::kFromTemporary, name, unit_temporary_[unit.temporary + k]);
    else
      Push(i, unit_changes_[unit.names + k], name);
    pending_.back().with_next = k + 1 < unit.size;
  }
  unit_names_.resize(unit.names);
  unit_changes_.resize(unit.names);
}

void Planner::PushThrough(std::size_t i, Via via, Kept to, Kept temporary) {
  Push(i, Change::kRename, to);
  Pending& pending = pending_.back();
  pending.via = via;
  if (via == Via::kFromTemporary) {
    pending.from = temporary.at;
    pending.from_size = temporary.size;
  }
}

}  // namespace zav
