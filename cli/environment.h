// SPDX-License-Identifier: MIT
// Where zavfiles-cli runs: the file system, the stores and the terminal.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <istream>

#include "engine/engine.h"

namespace zav {

// main() fills it from the real process; the tests with their fakes.
struct CliEnvironment {
  FileSystem* file_system = nullptr;  // the real one when null
  // A progress bar may be drawn on `err`: it is a terminal that the per-file
  // lines do not scroll.
  bool progress_terminal = false;
  // The bar appears only once a run has lasted this long.
  std::chrono::milliseconds progress_delay{500};
  // Set, by a signal handler, to the signal that asks the run to stop after
  // the file in hand; 0 while none has come.
  const volatile std::sig_atomic_t* stop_signal = nullptr;
  // Where runs are journalled so that they can be undone; none when null.
  JournalStore* journal = nullptr;
  // Where presets are kept; --preset and its kin fail when null.
  PresetStore* presets = nullptr;
  // Standard input, which --names-from=- reads; nothing to read when null.
  std::istream* input = nullptr;
  // The value of an environment variable (VISUAL, EDITOR, TMPDIR), null
  // when it is not set; the process's own when empty.
  std::function<const char*(const char*)> variable;

  const char* Variable(const char* name) const {
    return variable ? variable(name) : std::getenv(name);
  }

  FileSystem& Files() const { return file_system ? *file_system : PosixFileSystem(); }
};

}  // namespace zav
