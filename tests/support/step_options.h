// SPDX-License-Identifier: MIT
// Options of one step each, for tests that make several runs over the same
// files and need each run to rename them differently.
#pragma once

#include "engine/engine.h"

namespace zav::testing {

inline RenameOptions Underscores() {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  return options;
}

inline RenameOptions Hyphens() {
  RenameOptions options;
  options.HyphensToSpaces = true;
  return options;
}

inline RenameOptions Lower() {
  RenameOptions options;
  options.LowerCase = true;
  return options;
}

}  // namespace zav::testing
