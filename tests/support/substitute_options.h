// SPDX-License-Identifier: MIT
// Options that only replace `find` with `replace`: the smallest run whose
// new names a test chooses freely.
#pragma once

#include <string>

#include "engine/engine.h"

namespace zav::testing {

inline RenameOptions Substitute(const std::string& find, const std::string& replace) {
  RenameOptions options;
  options.Substitute = true;
  options.FindText = find;
  options.ReplaceText = replace;
  return options;
}

}  // namespace zav::testing
