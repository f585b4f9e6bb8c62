// SPDX-License-Identifier: MIT
// The words both windows give the user for why something failed.
#pragma once

#include <QString>
#include <string>
#include <system_error>

#include "engine/engine.h"

namespace zav {

// The reason a rename or a directory failed, in words for the user.
QString ReasonText(std::error_code reason);

// The same, naming `folder` when the reason is a fault of the user's own
// folder (the journals', the presets'), whose words name no folder.
QString ReasonText(std::error_code reason, const std::string& folder);

// What is wrong with the regular expression of "Sostituisci" or with its
// replacement, and where: the windows show it under the options and refuse
// "&Converti" with it. PCRE2 words the mistake of a pattern, in English.
QString RegexMistakeText(const RegexMistake& mistake);

}  // namespace zav
