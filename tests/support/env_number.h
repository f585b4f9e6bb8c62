// SPDX-License-Identifier: MIT
// A whole number a test reads from its environment: a seed to repeat, or the
// seconds of a soak.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace zav::testing {

// The value of the variable `name`, or `fallback` when it is unset or empty.
inline std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

}  // namespace zav::testing
