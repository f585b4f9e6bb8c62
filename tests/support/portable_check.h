// SPDX-License-Identifier: MIT
// Whether a name is portable, told by what MakePortable does with it.
#pragma once

#include <string>
#include <string_view>

#include "engine/names/portable_name.h"

namespace zav::testing {

// Whether `name` is one MakePortable leaves as it is.
inline bool IsPortable(std::string_view name) {
  std::string made(name);
  MakePortable(made, "_");
  return made == name;
}

}  // namespace zav::testing
