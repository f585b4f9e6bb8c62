// SPDX-License-Identifier: MIT
// A journal read from bytes a test keeps: copied, since the engine's reader
// takes over the bytes it is given. An overload of the engine's own, so that
// a test reads any bytes as the engine reads those it moves in.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "engine/journal/journal.h"

namespace zav {

inline std::error_code DecodeJournal(std::string_view bytes, RunRecord& record) {
  return DecodeJournal(std::string(bytes), record);
}

}  // namespace zav
