// SPDX-License-Identifier: MIT
// The journal of one run, written as the run goes: the plan slice by slice,
// each failure, and how the run ended.
#include "engine/journal/run_journal.h"

#include <algorithm>
#include <utility>

#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal_folder.h"
#include "engine/journal/plan_writer.h"

namespace zav {

RunJournal::RunJournal(JournalStore& store, std::size_t keep) : store_(store), keep_(keep) {}

RunJournal::~RunJournal() {
  if (Active()) store_.Release(name_);
}

std::error_code RunJournal::Begin(std::string_view plan, std::size_t files,
                                  std::string_view directory, FileIdentity directory_id) {
  return Begin(plan, files, directory, directory_id, {});
}

std::error_code RunJournal::Begin(std::string_view plan, std::size_t files,
                                  std::string_view directory, FileIdentity directory_id,
                                  const std::vector<RunFolder>& more) {
  name_.clear();
  if (store_.Folder().empty()) return error_ = JournalError::kNoJournalFolder;
  std::vector<FileIdentity> folders = {directory_id};
  for (const RunFolder& folder : more) folders.push_back(folder.id);
  // By identity: a path can name the folder in many spellings.
  if (FileIdentity own;
      !store_.Identify(own) && std::find(folders.begin(), folders.end(), own) != folders.end())
    return error_ = JournalError::kInsideJournalFolder;
  std::vector<std::string> names;
  std::error_code error = store_.List(names);
  // The counter may have been lost; the names on disk still tell how far it went.
  std::uint64_t at_least = 1;
  for (const std::string& name : names)
    if (std::uint64_t number; JournalSequence(name, number) && number < UINT64_MAX)
      at_least = std::max(at_least, number + 1);
  for (int attempt = 0; !error && attempt < 10; ++attempt) {
    std::uint64_t number;
    error = store_.NextSequence(at_least, number);
    if (error) break;
    const std::string name = JournalName(number);
    error = store_.Create(name, plan);
    if (!error) {
      name_ = name;
      planned_ = files;
      break;
    }
    if (error != std::errc::file_exists) break;
    at_least = number + 1;
  }
  if (error) {
    // A plan too large for the disk still leaves room for this mark.
    std::uint64_t number;
    if (!store_.NextSequence(at_least, number)) {
      const std::string mark = JournalName(number);
      // Over every folder of the run: an undo of any of them must see it.
      const PlanWriter header(directory, directory_id, JournalClock(), "", more);
      if (!store_.Create(mark, header.Header() + EncodeUnrecorded(JournalClock())))
        store_.Release(mark);
    }
    return error_ = error;
  }
  names.push_back(name_);
  RotateJournals(store_, keep_, std::move(names), name_, std::move(folders));
  return {};
}

std::error_code RunJournal::Extend(std::string_view slice, std::size_t files) {
  if (!Active()) return error_;
  const std::lock_guard lock(writing_);
  if (cut_) return cut_;
  // What follows a slice that is not whole on disk would be read as damage:
  // nothing more is written, and the journal reads as a run cut short.
  cut_ = store_.AppendDurably(name_, slice);
  if (!cut_) planned_ += files;
  return cut_;
}

std::error_code RunJournal::Renumbered() {
  if (!Active()) return error_;
  const std::lock_guard lock(writing_);
  if (cut_) return cut_;
  // Lost, the mark leaves an undo finding every renamed file under another
  // number: it moves none of them, and says so of each.
  return store_.AppendDurably(name_, EncodeRenumbered(JournalClock()));
}

void RunJournal::Failed(std::size_t place, std::error_code reason) {
  ++failures_;
  if (last_.count > 0 && reason == last_.error && place == last_.place + last_.count) {
    ++last_.count;
    return;
  }
  WriteFailures();
  last_ = {place, reason};
}

void RunJournal::WriteFailures() {
  if (last_.count == 0) return;
  AppendFailure(failure_lines_, last_.place, last_.error, last_.count);
  ++lines_;
  last_.count = 0;
}

std::error_code RunJournal::Finish(std::size_t renamed, bool interrupted) {
  if (!Active()) return error_;
  WriteFailures();
  // Lost in a crash, the closing record only leaves the run looking cut
  // short, which undoes the same.
  const std::error_code error =
      cut_ ? cut_
           : store_.Append(name_, EncodeClosing(renamed, failures_, interrupted, planned_, lines_,
                                                failure_lines_));
  store_.Release(name_);
  return error;
}

}  // namespace zav
