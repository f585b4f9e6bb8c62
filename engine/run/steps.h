// SPDX-License-Identifier: MIT
// A run's steps carried out one by one, in the order the planner decides
// them. Internal to the run stage.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/journal/run_journal.h"
#include "engine/run/planner.h"
#include "engine/run/run_events.h"

namespace zav {

// Of Steps, declared outside it so that each is complete where Steps holds
// one. What became of one step's file, to be told: a cycle of a million
// files keeps a million of them.
struct StepOutcome {
  const Step* step;
  std::error_code failure;
  bool in_set = false;
};
// The steps renamed all or none, under way (a run keeps them in one
// stretch): every one since the first, the files stepped aside and not
// back yet, and whether the renames are to be taken back.
struct StepWindow {
  const Stretch* stretch = nullptr;
  std::vector<StepOutcome> outcomes;
  std::size_t aside = 0;
  bool cycle = false;       // a file stepped aside: a cycle's
  bool in_set = false;      // the step before went with the next
  bool set_broken = false;  // a file of the set under way could not be renamed
  bool set_failed = false;  // a file of one of its sets could not
  bool broken = false;
  // Why each file that stepped aside could not, when it could not.
  std::unordered_map<std::size_t, std::error_code> stepped;
};

// Carries out the steps of a run's part in one folder, and tells the
// observer and the journal how each file went once its last step is made.
// The files of a cycle of new names, from the first step aside to a
// temporary name to the last step from one, and the files of a set of
// companions, are renamed all or none: when a file of either cannot take
// its new name, the renames made since the first are taken back, last
// first, and told once they all are.
class Steps {
 public:
  Steps(const RunPlan& run, RunJournal* journal, ProgressObserver& observer, RunSummary& summary)
      : run_(run), journal_(journal), observer_(observer), summary_(summary) {}

  // Whether a stop may come before the next step: not within a cycle or a
  // set, whose files are renamed all or none.
  bool MayStop() const { return !window_; }

  // Tells the directory of a plain rename to come.
  void Soon(const Stretch& stretch, const Step& step) {
    if (step.change == Change::kRename && step.via == Via::kDirect && !stretch.unrecorded)
      run_.directory.RenameSoon(OldCName(step.index), stretch.To(step).data());
  }

  void Take(const Stretch& stretch, const Step& step);

 private:
  using Outcome = StepOutcome;
  using Window = StepWindow;

  std::string_view OldName(std::size_t i) const { return run_.listing.Name(run_.At(i)); }
  const char* OldCName(std::size_t i) const { return run_.listing.CName(run_.At(i)); }

  void Rename(const Stretch& stretch, Outcome& outcome);
  // Follows the window with one more step, and closes it when it is whole.
  void Within(Outcome outcome);
  // The window is whole: its renames taken back when it broke, then told.
  void Close();
  // Takes back the window's renames, last first; a file that cannot be put
  // back keeps where it is.
  void TakeBack(Window& window);
  void Report(const Stretch& stretch, const Outcome& outcome);

  const RunPlan& run_;
  RunJournal* const journal_;
  ProgressObserver& observer_;
  RunSummary& summary_;
  std::optional<Window> window_;
  // Where a file that failed was left, when under neither of its names.
  std::unordered_map<std::size_t, std::string> left_;
};

}  // namespace zav
