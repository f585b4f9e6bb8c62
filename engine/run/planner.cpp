// SPDX-License-Identifier: MIT
#include "engine/run/planner.h"

#include <algorithm>
#include <thread>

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

}  // namespace

Planner::Planner(const RunPlan& run, RunJournal* journal, FileIdentity directory_id)
    : run_(run),
      journal_(journal),
      directory_id_(directory_id),
      name_max_(run.directory.NameMax()) {
  if (journal_) plan_.emplace(run.directory.Path(), directory_id, DescribeOptions(run.options));
  threaded_ = plan_ && run.directory.IdentifiesAlongside() &&
              std::thread::hardware_concurrency() > 1 && run.count > kFirstStretch &&
              ahead_.Start([this] { Work(); });
}

std::size_t Planner::StretchSize(std::size_t k) const {
  if (!plan_) return kUnplannedStretch;
  return k >= 8 ? kLargestStretch : std::min(kLargestStretch, kFirstStretch << k);
}

const Stretch* Planner::Take(std::size_t k) {
  if (!threaded_) {
    if (next_first_ >= run_.count) return nullptr;
    Make(ring_[0], k, next_first_);
    next_first_ = ring_[0].end;
    return &ring_[0];
  }
  bool planned = false;
  ahead_.WaitUntil([&] {
    planned = planned_ > k;
    return planned || next_first_ >= run_.count;
  });
  return planned ? &ring_[k % ring_.size()] : nullptr;
}

void Planner::Done(std::size_t k) {
  if (threaded_) ahead_.Give([&] { done_ = k + 1; });
}

void Planner::Work() {
  for (std::size_t k = 0, first = 0; first < run_.count; ++k) {
    if (!ahead_.WaitForRoom([&] { return k < done_ + ring_.size(); })) return;
    Stretch& stretch = ring_[k % ring_.size()];
    Make(stretch, k, first);
    first = stretch.end;
    ahead_.Publish([&] {
      planned_ = k + 1;
      next_first_ = first;
    });
  }
}

void Planner::Make(Stretch& stretch, std::size_t k, std::size_t first) {
  const std::size_t files = std::min(run_.count - first, StretchSize(k));
  stretch.first = first;
  stretch.changes.assign(files, Change::kNone);
  stretch.names.clear();
  stretch.sizes.clear();
  stretch.refusals.clear();
  stretch.end = first;
  while (stretch.end < first + files && stretch.names.size() < kStretchNames)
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

void Planner::Judge(std::size_t i, Stretch& stretch) {
  Change& change = stretch.changes[i - stretch.first];
  const std::string_view old_name = run_.listing.Name(run_.At(i));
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
    why = run_.directory.Identify(run_.listing.CName(run_.At(i)), file);
    if (!why) plan_->Add(i, file, old_name, name_);
  }
  change = why ? Change::kRefused : Change::kRename;
  if (why) stretch.refusals.push_back(why);
  stretch.names += name_;
  stretch.names += '\0';
  // A name is far shorter than 4 GB: its length is checked before any rename.
  stretch.sizes.push_back(std::uint32_t(std::min<std::size_t>(name_.size(), UINT32_MAX)));
}

std::error_code Planner::RecordRefusals() {
  if (!journal_ || !changes_) return {};
  if (plan_ && !journal_->Active())
    return journal_->Begin(plan_->Header(), 0, run_.directory.Path(), directory_id_);
  return unrecorded_;
}

}  // namespace zav
