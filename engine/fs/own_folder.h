// SPDX-License-Identifier: MIT
// Why a folder of the user's own files (the journals', the presets'), or a
// file in it, is not used: anything another user could have made or changed
// might lead the program's own files elsewhere. The words name neither
// folder: each front end says which one it was using.
#pragma once

#include <system_error>

namespace zav {

enum class OwnFolderError {
  kNotOwned = 1,      // the folder belongs to another user
  kOpenToOthers,      // others can write in the folder
  kNotAFolder,        // the folder is a symbolic link or not a directory
  kFileNotOwned,      // a file in it belongs to another user
  kFileOpenToOthers,  // others can write to a file in it
  kNotAFile,          // a file in it is a symbolic link or not a regular file
};
const std::error_category& OwnFolderCategory() noexcept;
std::error_code make_error_code(OwnFolderError e) noexcept;

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::OwnFolderError> : std::true_type {};
