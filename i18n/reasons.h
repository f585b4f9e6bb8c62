// SPDX-License-Identifier: MIT
// The words for why something failed. The engine returns reasons as codes;
// this is the one place they are worded, in English, and the reasons'
// catalogue (po/zavfiles-reasons.it.po) is their only translation: the
// command line reads it through gettext, the windows through Qt, from a .qm
// that lconvert makes of the same file.
#pragma once

#include <string>
#include <system_error>

namespace zav {

// The reason in English: the text the catalogue translates. Null for a
// reason it has no words for (the system's own message is shown then).
const char* ReasonEnglish(std::error_code reason);

// The command line's words: the catalogue's for the engine's own codes, the
// C library's (translated by its own catalogue) for a system error.
std::string CommandLineReason(std::error_code reason);

}  // namespace zav
