// SPDX-License-Identifier: MIT
// The words both windows give the user for why something failed.
#pragma once

#include <QString>
#include <system_error>

namespace zav {

// The reason a rename or a directory failed, in words for the user.
QString ReasonText(std::error_code reason);

}  // namespace zav
