// SPDX-License-Identifier: MIT
// A progress observer that writes down, in order, every event of a run or an
// undo, and checks each counter against the renames reported before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/engine.h"

namespace zav::testing {

struct RenameEvent {
  std::string old_name;
  std::string new_name;
  std::error_code reason;  // empty: the rename was done

  bool operator==(const RenameEvent&) const = default;
};

class RenameRecorder final : public ProgressObserver {
 public:
  // Every rename done or failed.
  std::vector<RenameEvent> events;
  // Every event as a short line: "start D", "folder D", "left out NAME",
  // "listed N", "file I",
  // "rename I OLD > NEW", "left I OLD under NAME", "failed I OLD > NEW: REASON",
  // "aside I OLD > TEMPORARY", "kept I NAME", "done I RENAMED/PROCESSED", "stop?",
  // "finished RENAMED/PROCESSED failed N"
  // (then " stopped" and " error REASON" when they hold).
  std::vector<std::string> log;
  std::size_t done = 0;
  std::size_t counters = 0;  // FileDone calls
  std::size_t renamed = 0;   // the last counter shown
  std::size_t processed = 0;
  std::set<std::size_t> finished;  // the files done
  // False once a counter disagreed with the renames reported before it.
  bool counters_agree = true;
  // Asked to stop, says yes once this many files are done.
  std::size_t stop_after = SIZE_MAX;

  void RunStarted(std::string_view directory) override {
    log.push_back("start " + std::string(directory));
  }
  void Listed(std::size_t count) override { log.push_back("listed " + std::to_string(count)); }
  void FolderStarted(std::string_view directory) override {
    log.push_back("folder " + std::string(directory));
  }
  void LeftOut(std::string_view name) override { log.push_back("left out " + std::string(name)); }
  void Kept(std::size_t index, std::string_view name) override {
    log.push_back("kept " + std::to_string(index) + " " + std::string(name));
  }
  void FileStarted(std::size_t index) override { log.push_back("file " + std::to_string(index)); }
  void ThroughTemporary(std::size_t index, std::string_view old_name,
                        std::string_view temporary) override {
    log.push_back("aside " + std::to_string(index) + " " + std::string(old_name) + " > " +
                  std::string(temporary));
  }
  void Renamed(std::size_t index, std::string_view old_name, std::string_view new_name) override {
    events.push_back({std::string(old_name), std::string(new_name), {}});
    ++done;
    log.push_back("rename " + std::to_string(index) + " " + Describe(events.back()));
  }
  void LeftUnder(std::size_t index, std::string_view old_name, std::string_view left_as) override {
    log.push_back("left " + std::to_string(index) + " " + std::string(old_name) + " under " +
                  std::string(left_as));
  }
  void RenameFailed(std::size_t index, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override {
    events.push_back({std::string(old_name), std::string(new_name), reason});
    if (!reason) counters_agree = false;  // a failure must carry its reason
    log.push_back("failed " + std::to_string(index) + " " + Describe(events.back()));
  }
  // Files are done in the run's order, which waits for a file holding a
  // new name: each once, the counters counting them.
  void FileDone(std::size_t index, std::size_t renamed_now) override {
    ++counters;
    counters_agree = counters_agree && renamed_now == done && finished.insert(index).second;
    renamed = renamed_now;
    processed = counters;
    log.push_back("done " + std::to_string(index) + " " + Counter());
  }
  bool StopRequested() override {
    log.push_back("stop?");
    return counters >= stop_after;
  }
  void RunFinished(const RunSummary& s) override {
    log.push_back("finished " + std::to_string(s.renamed) + "/" + std::to_string(s.processed) +
                  " failed " + std::to_string(s.failed) + (s.stopped ? " stopped" : "") +
                  (s.error ? " error " + s.error.message() : ""));
  }

  // The lines of the log that start with one of `prefixes`, in order.
  std::vector<std::string> Lines(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const auto& line : log)
      for (const std::string_view prefix : prefixes)
        if (std::string_view(line).substr(0, prefix.size()) == prefix) {
          out.push_back(line);
          break;
        }
    return out;
  }
  std::vector<std::string> Lines(std::string_view prefix) const { return Lines({prefix}); }

  // The last counter a finished file reported, "renamed/processed", or "".
  std::string Counter() const {
    return counters == 0 ? "" : std::to_string(renamed) + "/" + std::to_string(processed);
  }

  // Every rename, done ("OLD > NEW") or failed ("OLD > NEW: REASON"), in order.
  std::vector<std::string> Outcomes() const { return Describe(kAll); }
  // The done ones alone, and the failed ones alone.
  std::vector<std::string> Done() const { return Describe(kDone); }
  std::vector<std::string> Failures() const { return Describe(kFailed); }
  // The reasons of the failed ones, in order.
  std::vector<std::error_code> Reasons() const {
    std::vector<std::error_code> out;
    for (const auto& event : events)
      if (event.reason) out.push_back(event.reason);
    return out;
  }

 private:
  static std::string Describe(const RenameEvent& event) {
    std::string line = event.old_name + " > " + event.new_name;
    if (event.reason) line += ": " + event.reason.message();
    return line;
  }
  enum Which { kAll, kDone, kFailed };
  std::vector<std::string> Describe(Which which) const {
    std::vector<std::string> out;
    for (const auto& event : events)
      if (which == kAll || (which == kFailed) == bool(event.reason)) out.push_back(Describe(event));
    return out;
  }
};

// Counts the problems a run was told of, and goes on when asked to.
struct Told final : ProgressObserver {
  std::vector<NameProblem> problems;
  bool go_on = false;
  bool NamesRefused(const std::vector<NameProblem>& found) override {
    problems = found;
    return go_on;
  }
};

inline std::error_code Errno(int value) {
  return {value, std::generic_category()};
}

}  // namespace zav::testing
