// SPDX-License-Identifier: MIT
#include "engine/run/identities_ahead.h"

#include <algorithm>

#include "engine/run/planner.h"

namespace zav {

// Answers the planner's identity questions, at first by asking the directory directly. If the
// first timed question is slow, worker threads claim later files in batches and leave their
// answers in a shared array. An atomic state per file settles whether the planner or a thread
// asks, and the planner's reported progress bounds how far the threads run ahead.
IdentitiesAhead::IdentitiesAhead(const RunPlan& run, bool alongside)
    : run_(run), alongside_(alongside) {}

std::error_code IdentitiesAhead::Identify(std::size_t i, const char* name, FileIdentity& identity) {
  if (!answers_) {
    if (timed_ || !alongside_) return run_.directory.Identify(name, identity);
    timed_ = true;
    const auto start = std::chrono::steady_clock::now();
    const std::error_code error = run_.directory.Identify(name, identity);
    // With 100 files, a slow question at 83 still starts the threads, at 84 no longer.
    if (std::chrono::steady_clock::now() - start > kSlow && i + kBatch < run_.count) Start(i + 1);
    return error;
  }
  Answer& answer = answers_[i];
  std::uint8_t now = kUnasked;
  // On failure `now` receives the state found, which the code below relies on.
  if (answer.state.compare_exchange_strong(now, kPlanners, std::memory_order_acquire))
    return run_.directory.Identify(name, identity);
  while (now == kAsking) {
    answer.state.wait(kAsking, std::memory_order_acquire);
    now = answer.state.load(std::memory_order_acquire);
  }
  // Left here is kPlanners, a repeated question for a file whose answer was never stored.
  if (now != kAnswered) return run_.directory.Identify(name, identity);  // asked again
  identity = answer.identity;
  return answer.error;
}

void IdentitiesAhead::Reached(std::size_t i) {
  if (workers_.empty() || i < told_ + kBatch) return;
  told_ = i;
  for (auto& worker : workers_) worker->Give([&] { reached_.store(i, std::memory_order_relaxed); });
}

void IdentitiesAhead::Start(std::size_t from) {
  count_ = run_.count;
  answers_ = std::make_unique<Answer[]>(count_);
  next_.store(from, std::memory_order_relaxed);
  reached_.store(from, std::memory_order_relaxed);
  told_ = from;
  for (unsigned k = 0; k < kThreads; ++k) {
    workers_.push_back(std::make_unique<WorkAhead>());
    // The raw pointer stays valid when the vector grows. If no thread starts, the planner claims
    // each file itself.
    if (!workers_.back()->Start([this, w = workers_.back().get()] { Work(*w); })) {
      workers_.pop_back();
      break;
    }
  }
}

void IdentitiesAhead::Work(WorkAhead& self) {
  for (;;) {
    const auto room = [&] {
      const std::size_t next = next_.load(std::memory_order_relaxed);
      // Past the end counts as room, so that waiting threads wake and return.
      return next >= count_ || next < reached_.load(std::memory_order_relaxed) + kWindow;
    };
    if (!self.WaitForRoom(room)) return;  // stopped
    const std::size_t first = next_.fetch_add(kBatch, std::memory_order_relaxed);
    if (first >= count_) return;
    for (std::size_t i = first; i < std::min(count_, first + kBatch); ++i) {
      Answer& answer = answers_[i];
      std::uint8_t now = kUnasked;
      if (!answer.state.compare_exchange_strong(now, kAsking, std::memory_order_relaxed))
        continue;  // the planner's already
      answer.error = run_.directory.Identify(run_.listing.CName(run_.At(i)), answer.identity);
      // Release makes error and identity visible to the planner's acquire.
      answer.state.store(kAnswered, std::memory_order_release);
      answer.state.notify_all();
    }
  }
}

void IdentitiesAhead::Stop() {
  for (auto& worker : workers_) worker->Stop();
}

}  // namespace zav
