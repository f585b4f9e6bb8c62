// SPDX-License-Identifier: MIT
#include "engine/run/steps.h"

#include <utility>

#include "engine/fs/rename_rules.h"

namespace zav {

// A refused step brings its reason from the stretch, and a rename in an unrecorded stretch fails
// with kNotRecorded before the directory is touched. A step that stands alone is renamed and told
// at once; the others collect in the window until Within closes it.
void Steps::Take(const Stretch& stretch, const Step& step) {
  std::error_code why = step.change == Change::kRefused ? stretch.refusals[step.refusal]
                        : step.change == Change::kRename && stretch.unrecorded
                            ? make_error_code(JournalError::kNotRecorded)
                            : std::error_code();
  Outcome outcome{&step, why};
  const bool together = window_ || step.via == Via::kToTemporary || step.with_next;
  if (!together) {
    if (step.change == Change::kRename && !why) Rename(stretch, outcome);
    Report(stretch, outcome);
    return;
  }
  if (!window_) {
    window_.emplace();
    window_->stretch = &stretch;
  }
  Window& window = *window_;
  // The last file of a set has with_next false, so the flag left by the step before counts it in:
  // for three files the flags run true, true, false, and the third is in the set through
  // window.in_set.
  outcome.in_set = window.in_set || step.with_next;
  // A set whose file could not be renamed renames none of the others.
  if (outcome.in_set && window.set_broken && step.change == Change::kRename && !why)
    outcome.failure = EngineError::kCompanionFailed;
  else if (step.change == Change::kRename && !why)
    Rename(stretch, outcome);
  // This may close the window, so the reference above must not be used after it.
  Within(outcome);
}

void Steps::Rename(const Stretch& stretch, Outcome& outcome) {
  const Step& step = *outcome.step;
  const char* to = stretch.To(step).data();
  if (step.via == Via::kToTemporary) {
    outcome.failure = run_.directory.Rename(OldCName(step.index), to);
  } else if (step.via == Via::kFromTemporary) {
    // Nothing to take the file from when it could not step aside.
    outcome.failure = window_->stepped[step.index];
    // The file now lies under its temporary name, so the source is the step's From, not the name
    // in the listing.
    if (!outcome.failure) outcome.failure = run_.directory.Rename(stretch.From(step).data(), to);
  } else {
    outcome.failure =
        RenameOrChangeCase(run_.directory, OldCName(step.index), to,
                           [&](const char* name) { return run_.listing.Holds(name); });
    // Kept by step index until Report tells it, just before the failure.
    if (outcome.failure && !run_.directory.LeftUnder().empty())
      left_[step.index] = run_.directory.LeftUnder();
  }
}

// Opens, follows and closes the all-or-none stretch by two conditions: no file still aside, and no
// set under way. With A and B swapping names, A to t makes aside 1, B to A leaves it, and t to B
// brings it to 0, which closes the window.
void Steps::Within(Outcome outcome) {
  Window& window = *window_;
  const Step& step = *outcome.step;
  const Stretch& stretch = *window.stretch;
  if (step.via == Via::kToTemporary) {
    // The file steps aside; the window's files are told of once it is whole.
    ++window.aside;
    // Counted even when stepping aside failed, since the file's later step from the temporary name
    // lowers the count all the same.
    window.cycle = true;
    window.stepped[step.index] = outcome.failure;
    if (!outcome.failure)
      observer_.ThroughTemporary(run_.Place(step.index), OldName(step.index), stretch.To(step));
  } else if (step.via == Via::kFromTemporary) {
    --window.aside;
    // The cycle cannot be whole: every file goes back.
    if (outcome.failure) window.broken = true;
  }
  if (outcome.in_set && outcome.failure && step.change == Change::kRename &&
      outcome.failure != EngineError::kCompanionFailed) {
    window.set_broken = window.set_failed = true;
    window.broken = true;
  }
  window.in_set = step.with_next;
  // Cleared at the end of each set, so the next set in the same window is still tried; set_failed
  // stays, for the reason TakeBack gives.
  if (!window.in_set) window.set_broken = false;
  window.outcomes.push_back(outcome);
  if (window.aside == 0 && !window.in_set) Close();
}

void Steps::Close() {
  Window window = std::move(*window_);
  window_.reset();
  if (window.broken) TakeBack(window);
  // A file that stepped aside has two outcomes here; skipping the first tells it once, with its
  // final result.
  for (const Outcome& outcome : window.outcomes)
    if (outcome.step->via != Via::kToTemporary) Report(*window.stretch, outcome);
}

void Steps::TakeBack(Window& window) {
  const Stretch& stretch = *window.stretch;
  // A file that cannot leave its new name keeps it: its step aside is not
  // taken back either.
  std::unordered_map<std::size_t, bool> stays;
  // Last first, because each rename taken back frees the name an earlier one needs: after A to t,
  // B to A, t to B, the way back is B to t, A to B, t to A.
  for (auto it = window.outcomes.rbegin(); it != window.outcomes.rend(); ++it) {
    const Step& step = *it->step;
    if (it->failure || step.change != Change::kRename) continue;
    const std::error_code back =
        it->in_set && window.set_failed ? EngineError::kCompanionFailed : EngineError::kCycleBroken;
    if (step.via == Via::kFromTemporary) {
      // An error here leaves the file under its new name with no failure set, so it is told as
      // renamed.
      if (run_.directory.Rename(stretch.To(step).data(), stretch.From(step).data())) {
        stays[step.index] = true;
        continue;
      }
      it->failure = back;
    } else if (step.via == Via::kToTemporary) {
      if (stays[step.index]) continue;
      // Back from its temporary name; left there, and said, when it cannot.
      if (run_.directory.Rename(stretch.To(step).data(), OldCName(step.index)))
        left_[step.index] = stretch.To(step);
    } else if (!RenameOrChangeCase(run_.directory, stretch.To(step).data(), OldCName(step.index),
                                   [](const char*) { return false; })) {
      it->failure = back;
    }
  }
}

void Steps::Report(const Stretch& stretch, const Outcome& outcome) {
  const Step& step = *outcome.step;
  const std::size_t i = run_.Place(step.index);
  const std::string_view old_name = OldName(step.index);
  observer_.FileStarted(i);
  if (step.change == Change::kNone) {
    observer_.Kept(i, old_name);
  } else if (!outcome.failure) {
    ++summary_.renamed;
    observer_.Renamed(i, old_name, stretch.To(step));
  } else {
    ++summary_.failed;
    if (const auto it = left_.find(step.index); it != left_.end()) {
      observer_.LeftUnder(i, old_name, it->second);
      left_.erase(it);
    }
    if (journal_) journal_->Failed(i, outcome.failure);
    observer_.RenameFailed(i, old_name, stretch.To(step), outcome.failure);
  }
  summary_.processed++;
  observer_.FileDone(i, summary_.renamed);
}

}  // namespace zav
