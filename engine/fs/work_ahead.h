// SPDX-License-Identifier: MIT
// A second thread that works ahead of the one that started it, as far as
// that one lets it: a run plans its next files while it renames, an undo
// reads and looks at its next files while it gives them back.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zav {

// What the two threads share is changed under one lock: the worker tells
// what it made with Publish, the other thread what it is done with with
// Give, each waking the other.
class WorkAhead {
 public:
  WorkAhead() = default;
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;
  ~WorkAhead() { Stop(); }

  // Runs `work` on a thread of its own; false when no thread could be had.
  // SIGINT, SIGTERM and SIGHUP are never delivered to that thread: they
  // wait, as the renaming thread holds them, until the steps of one rename
  // are done.
  bool Start(std::function<void()> work);
  bool Started() const { return thread_.joinable(); }

  // The worker: waits until `room()` lets it go on; false once stopped.
  template <typename Room>
  bool WaitForRoom(Room room) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return stop_ || room(); });
    return !stop_;
  }
  // The worker: `change()` made under the lock, the other thread woken.
  template <typename Change>
  void Publish(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    ready_.notify_one();
  }

  // The other thread: waits until `ready()` holds.
  template <typename Ready>
  void WaitUntil(Ready ready) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, ready);
  }
  // The other thread: `change()` made under the lock, the worker woken.
  template <typename Change>
  void Give(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    room_.notify_one();
  }

  // Stops the worker at its next wait for room, and waits for it to end.
  void Stop() {
    if (!thread_.joinable()) return;
    Give([&] { stop_ = true; });
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zav
