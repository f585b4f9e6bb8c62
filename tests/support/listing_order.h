// SPDX-License-Identifier: MIT
// The order of a directory listing, written the plain way so tests can hold
// the engine's tuned comparison against it: names compare with A-Z folded to
// a-z, by unsigned bytes, and plain byte order breaks the ties.
#pragma once

#include <string>

namespace zav::testing {

// `s` with A-Z folded to a-z; every other byte kept.
inline std::string Folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

inline bool FoldedOrderLess(const std::string& a, const std::string& b) {
  const std::string fa = Folded(a), fb = Folded(b);
  return fa != fb ? fa < fb : a < b;
}

}  // namespace zav::testing
