// SPDX-License-Identifier: MIT
// Which file each name of a run holds, asked a little ahead of the planner
// by threads of their own where every question is a round trip (a share, a
// FUSE file system): there the planner's one question a file, one after the
// other, would keep the renames waiting. Internal to the run stage.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/work_ahead.h"

namespace zav {

struct RunPlan;

// Each file is asked once: by the thread that takes it first, or by the
// planner when it gets there before any thread. A thread takes a file only
// while the planner has not, so before the run renames it: the answer is
// what its listed name holds when the planner would have asked, as far as
// the run can tell (another program's rename between the two is as likely
// as one between the question and the rename). The threads start only once
// the planner's first question took longer than a round trip is worth
// hiding, and stay within kWindow files of the planner's place. Their
// answers take some fifty bytes a file, only on such a file system, where
// a million files take hours.
class IdentitiesAhead {
 public:
  // `alongside`: whether the run's directory may be asked from other threads.
  IdentitiesAhead(const RunPlan& run, bool alongside);
  ~IdentitiesAhead() { Stop(); }
  IdentitiesAhead(const IdentitiesAhead&) = delete;
  IdentitiesAhead& operator=(const IdentitiesAhead&) = delete;

  // What the file at the run's place `i`, listed as `name`, is.
  std::error_code Identify(std::size_t i, const char* name, FileIdentity& identity);
  // The planner decided every file before `i`: the threads may go kWindow past it.
  void Reached(std::size_t i);
  void Stop();

  // A question slower than this starts the threads.
  static constexpr std::chrono::microseconds kSlow{200};
  static constexpr unsigned kThreads = 8;
  static constexpr std::size_t kWindow = 2048;  // files the threads may be ahead
  static constexpr std::size_t kBatch = 16;     // files a thread takes at a time

 private:
  // A file's state: nobody asked; a thread asking; answered; the planner's.
  enum : std::uint8_t { kUnasked, kAsking, kAnswered, kPlanners };
  struct Answer {
    std::atomic<std::uint8_t> state{kUnasked};
    FileIdentity identity;
    std::error_code error;
  };

  void Start(std::size_t from);
  void Work(WorkAhead& self);

  const RunPlan& run_;
  const bool alongside_;
  bool timed_ = false;  // the first question was timed
  std::unique_ptr<Answer[]> answers_;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};     // the next file a thread takes
  std::atomic<std::size_t> reached_{0};  // the planner's place
  std::size_t told_ = 0;                 // the place the threads were last woken for
  std::vector<std::unique_ptr<WorkAhead>> workers_;
};

}  // namespace zav
