// SPDX-License-Identifier: MIT
// A progress observer that writes down, in order, every rename the engine
// reported as done or failed, and checks each counter against them.
#pragma once

#include <cstddef>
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
  std::vector<RenameEvent> events;
  std::size_t done = 0;
  std::size_t counters = 0;  // FileDone calls
  std::size_t renamed = 0;   // the last counter shown
  std::size_t processed = 0;
  // False once a counter disagreed with the renames reported before it.
  bool counters_agree = true;

  void Renamed(std::size_t /*index*/, std::string_view old_name,
               std::string_view new_name) override {
    events.push_back({std::string(old_name), std::string(new_name), {}});
    ++done;
  }
  void RenameFailed(std::size_t /*index*/, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override {
    events.push_back({std::string(old_name), std::string(new_name), reason});
    if (!reason) counters_agree = false;  // a failure must carry its reason
  }
  void FileDone(std::size_t index, std::size_t renamed_now) override {
    ++counters;
    counters_agree = counters_agree && renamed_now == done && index + 1 == counters;
    renamed = renamed_now;
    processed = index + 1;
  }
};

inline std::error_code Errno(int value) {
  return {value, std::generic_category()};
}

}  // namespace zav::testing
