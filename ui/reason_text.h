// SPDX-License-Identifier: MIT
// The words both windows give the user for why something failed.
#pragma once

#include <QString>
#include <string>
#include <system_error>

namespace zav {

// The reason a rename or a directory failed, in words for the user.
QString ReasonText(std::error_code reason);

// The same, naming `folder` when the reason is a fault of the user's own
// folder (the journals', the presets'), whose words name no folder.
QString ReasonText(std::error_code reason, const std::string& folder);

}  // namespace zav
