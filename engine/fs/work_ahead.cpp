// SPDX-License-Identifier: MIT
#include "engine/fs/work_ahead.h"

#include <signal.h>

#include <system_error>
#include <utility>

namespace zav {

bool WorkAhead::Start(std::function<void()> work) {
  // A thread starts with the signal mask of the one that makes it.
  sigset_t held, old;
  ::sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &old);
  bool started = true;
  try {
    thread_ = std::thread(std::move(work));
  } catch (const std::system_error&) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

}  // namespace zav
