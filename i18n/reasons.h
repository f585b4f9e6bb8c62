// SPDX-License-Identifier: MIT
// The words for why something failed. The engine returns reasons as codes,
// each worded in English once, in its category's table
// (engine/names/reason_table.h); the windows' words for the common system
// errors are here. The reasons' catalogue (po/zavfiles-reasons.it.po) is
// their only translation: the command line reads it through gettext, the
// windows through Qt, from a .qm that lconvert makes of the same file.
#pragma once

#include <string>
#include <system_error>

namespace zav {

// The reason in English: the text the catalogue translates (for the
// engine's codes, their category's message). Null for a reason it has no
// words for (the system's own message is shown then).
const char* ReasonEnglish(std::error_code reason);

// The command line's words: the catalogue's for the engine's own codes, the
// C library's (translated by its own catalogue) for a system error.
std::string CommandLineReason(std::error_code reason);

}  // namespace zav
