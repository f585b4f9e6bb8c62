// SPDX-License-Identifier: MIT
// The journals' folder as runs and undos use it: a new journal for each run,
// the oldest dropped, the kept ones listed and read back.
#include "engine/journal/run_journal.h"

#include <algorithm>
#include <chrono>
#include <functional>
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
    }
    return "Unknown error";
  }
};

// Journal names sort in the order the runs were planned.
std::string NewJournalName(int attempt) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::string digits = std::to_string(ns);
  std::string name(digits.size() < 20 ? 20 - digits.size() : 0, '0');
  name += digits;
  name += '-';
  name += std::to_string(attempt);
  name += ".journal";
  return name;
}

}  // namespace

const std::error_category& JournalCategory() noexcept {
  static const JournalCategoryImpl category;
  return category;
}

std::error_code make_error_code(JournalError e) noexcept {
  return {static_cast<int>(e), JournalCategory()};
}

RunJournal::RunJournal(JournalStore& store, std::size_t keep) : store_(store), keep_(keep) {}

std::error_code RunJournal::Begin(std::string plan, std::string_view directory) {
  name_.clear();
  if (store_.Folder().empty()) return error_ = JournalError::kNoJournalFolder;
  auto trimmed = [](std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
  };
  if (trimmed(directory) == trimmed(store_.Folder()))
    return error_ = JournalError::kInsideJournalFolder;
  std::error_code error;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string name = NewJournalName(attempt);
    error = store_.Create(name, plan);
    if (!error) {
      name_ = name;
      break;
    }
    if (error != std::errc::file_exists) break;
  }
  if (error) return error_ = error;
  std::vector<std::string> names;
  if (!store_.List(names) && names.size() > keep_) {
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + keep_ < names.size(); ++i)
      if (names[i] != name_) store_.Remove(names[i]);
  }
  return {};
}

void RunJournal::Failed(std::string_view old_name, std::string_view new_name,
                        std::error_code reason) {
  failures_.push_back({std::string(old_name), std::string(new_name), reason.message()});
}

std::error_code RunJournal::Finish(std::size_t renamed, bool interrupted) {
  if (!Active()) return error_;
  // Lost in a crash, the closing record only leaves the run looking cut
  // short, which undoes the same.
  return store_.Append(name_, EncodeClosing(renamed, failures_.size(), interrupted, failures_));
}

std::error_code ListJournals(JournalStore& store, std::vector<std::string>& names) {
  if (auto error = store.List(names)) return error;
  // A name starts with its run's time.
  std::sort(names.begin(), names.end(), std::greater<>());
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
    if (!run.error) run.error = DecodeJournal(bytes, run.record);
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
