// SPDX-License-Identifier: MIT
// The journals' folder as runs and undos use it: a new journal for each run,
// the oldest dropped, the kept ones listed and read back.
#include "engine/journal/run_journal.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"

namespace zav {
namespace {

class JournalCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zavfiles-journal"; }
  std::string message(int value) const override {
    switch (static_cast<JournalError>(value)) {
      case JournalError::kDamaged:
        return "The journal of the run is damaged";
      case JournalError::kNoRun:
        return "No run on this directory can be undone";
      case JournalError::kDirectoryChanged:
        return "The directory is no longer the one the run renamed in";
      case JournalError::kFileMissing:
        return "The file is no longer there";
      case JournalError::kFileChanged:
        return "Another file has the name now: renamed again or replaced";
      case JournalError::kOldNameTaken:
        return "The old name is taken by another file";
      case JournalError::kNoJournalFolder:
        return "No folder for the journals (HOME is not set)";
      case JournalError::kInsideJournalFolder:
        return "The directory holds the journals themselves";
      case JournalError::kUnrecorded:
        return "The last run on this directory could not be recorded and cannot be undone";
      case JournalError::kNotAFile:
        return "The name holds a directory or a device now, not the file renamed";
      case JournalError::kNamesDiffer:
        return "The run's new names cannot be made again: another version of the program "
               "wrote its journal";
      case JournalError::kNotRecorded:
        return "The journal could not record the file, so it keeps its name";
      case JournalError::kStillRenaming:
        return "The run is still renaming: take it back once it has ended";
      case JournalError::kUndoGoesOn:
        return "Another undo is taking this run back";
    }
    return "Unknown error";
  }
};

// A journal's name is "run-" and its sequence number, 20 digits: names
// sort as the numbers do. Before there were sequence numbers, a name was the
// time of the run in nanoseconds, 20 digits, "-" and an attempt digit.
constexpr std::string_view kSequencePrefix = "run-";
constexpr std::string_view kSuffix = ".journal";
constexpr std::size_t kDigits = 20;

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SequenceOf(std::string_view name, std::uint64_t& number) {
  if (name.size() != kSequencePrefix.size() + kDigits + kSuffix.size() ||
      name.substr(0, kSequencePrefix.size()) != kSequencePrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  const std::string_view digits = name.substr(kSequencePrefix.size(), kDigits);
  if (!AllDigits(digits)) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size();
}

bool IsTimeName(std::string_view name) {
  return name.size() == kDigits + 2 + kSuffix.size() && AllDigits(name.substr(0, kDigits)) &&
         name[kDigits] == '-' && AllDigits(name.substr(kDigits + 1, 1)) &&
         name.substr(kDigits + 2) == kSuffix;
}

std::string SequencedName(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string name(kSequencePrefix);
  name.append(kDigits - std::min(kDigits, digits.size()), '0');
  name += digits;
  name += kSuffix;
  return name;
}

// Newest first: every sequenced name before the older ones.
bool Newer(const std::string& a, const std::string& b) {
  std::uint64_t unused;
  const bool sequenced_a = SequenceOf(a, unused), sequenced_b = SequenceOf(b, unused);
  if (sequenced_a != sequenced_b) return sequenced_a;
  return a > b;
}

// Enough of a journal for the directory in its header.
constexpr std::size_t kHeaderBytes = 64 * 1024;

}  // namespace

const std::error_category& JournalCategory() noexcept {
  static const JournalCategoryImpl category;
  return category;
}

std::error_code make_error_code(JournalError e) noexcept {
  return {static_cast<int>(e), JournalCategory()};
}

bool IsRunJournalName(std::string_view name) {
  std::uint64_t unused;
  return SequenceOf(name, unused) || IsTimeName(name);
}

RunJournal::RunJournal(JournalStore& store, std::size_t keep) : store_(store), keep_(keep) {}

RunJournal::~RunJournal() {
  if (Active()) store_.Release(name_);
}

std::error_code RunJournal::Begin(std::string_view plan, std::size_t files,
                                  std::string_view directory, FileIdentity directory_id) {
  name_.clear();
  if (store_.Folder().empty()) return error_ = JournalError::kNoJournalFolder;
  // By identity: a path can name the folder in many spellings.
  if (FileIdentity folder; !store_.Identify(folder) && folder == directory_id)
    return error_ = JournalError::kInsideJournalFolder;
  std::vector<std::string> names;
  std::error_code error = store_.List(names);
  // The counter may have been lost; the names on disk still tell how far it went.
  std::uint64_t at_least = 1;
  for (const std::string& name : names)
    if (std::uint64_t number; SequenceOf(name, number) && number < UINT64_MAX)
      at_least = std::max(at_least, number + 1);
  for (int attempt = 0; !error && attempt < 10; ++attempt) {
    std::uint64_t number;
    error = store_.NextSequence(at_least, number);
    if (error) break;
    const std::string name = SequencedName(number);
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
      const std::string mark = SequencedName(number);
      if (!store_.Create(mark, PlanWriter(directory, directory_id, "", nullptr).Header() +
                                   EncodeUnrecorded(JournalClock())))
        store_.Release(mark);
    }
    return error_ = error;
  }
  names.push_back(name_);
  Rotate(names, directory_id);
  return {};
}

void RunJournal::Rotate(std::vector<std::string> names, FileIdentity own_directory) {
  std::erase_if(names, [](const std::string& name) { return !IsRunJournalName(name); });
  if (names.size() <= keep_) return;
  std::sort(names.begin(), names.end(), Newer);
  // The newest journal of each directory, found from the headers alone.
  std::vector<FileIdentity> seen = {own_directory};
  std::vector<bool> newest_of_directory(names.size(), false);
  std::string bytes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    RunRecord header;
    if (names[i] == name_ || store_.ReadStart(names[i], kHeaderBytes, bytes) ||
        !DecodeJournalDirectory(bytes, header) ||
        std::find(seen.begin(), seen.end(), header.directory_id) != seen.end())
      continue;
    seen.push_back(header.directory_id);
    newest_of_directory[i] = true;
  }
  // Oldest first; a journal whose run goes on is refused by the store.
  std::size_t excess = names.size() - keep_;
  for (std::size_t i = names.size(); i-- > 0 && excess > 0;) {
    if (names[i] == name_) continue;
    if (newest_of_directory[i]) {
      RunRecord record;
      if (store_.Read(names[i], bytes) || DecodeJournal(std::move(bytes), record) || !record.undone)
        continue;
    }
    if (!store_.Remove(names[i])) --excess;
  }
}

std::error_code RunJournal::Extend(std::string_view slice, std::size_t files) {
  if (!Active()) return error_;
  if (cut_) return cut_;
  // What follows a slice that is not whole on disk would be read as damage:
  // nothing more is written, and the journal reads as a run cut short.
  cut_ = store_.AppendDurably(name_, slice);
  if (!cut_) planned_ += files;
  return cut_;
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

std::error_code ListJournals(JournalStore& store, std::vector<std::string>& names) {
  if (auto error = store.List(names)) return error;
  std::sort(names.begin(), names.end(), Newer);
  return {};
}

std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs) {
  runs.clear();
  std::vector<std::string> names;
  if (auto error = ListJournals(store, names)) return error;
  std::string bytes;
  for (auto& name : names) {
    KeptRun run;
    run.name = std::move(name);
    run.error = store.Read(run.name, bytes);
    if (!run.error) run.error = DecodeJournal(std::move(bytes), run.record);
    // Fifty journals of large runs would otherwise all be held at once.
    run.record.plan.DropFiles();
    runs.push_back(std::move(run));
  }
  return {};
}

std::error_code RecordUndo(JournalStore& store, const std::string& name, bool finished,
                           std::size_t given_back, std::size_t left) {
  return store.Append(name, finished ? EncodeUndone(JournalClock())
                                     : EncodePartlyUndone(JournalClock(), given_back, left));
}

}  // namespace zav
