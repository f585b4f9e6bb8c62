// SPDX-License-Identifier: MIT
// A folder of the user's own small files (journals, presets): opened without
// following links, trusted only when nobody else could have made or changed
// it. Internal to the engine's POSIX files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/fs/internal/unique_fd.h"
#include "engine/fs/own_folder.h"

namespace zav {

// "$variable/zavfiles" when the variable holds an absolute path, else
// "$HOME/fallback/zavfiles" (the home from the password database when HOME
// is unusable); empty when neither can be found.
std::string UserFolder(const char* variable, std::string_view fallback);

// Opens the absolute `folder` into `dir`, its last component never through a
// link, and only when it is this user's and nobody else can write in it
// (else an OwnFolderError). `create` makes it (mode 0700), and the folders
// above it, when missing.
std::error_code OpenOwnFolder(const std::string& folder, bool create, UniqueFd& dir);

// Opens the file `name` of the folder `dir` with `flags`, never through a
// link, and only when it is a regular file (a FIFO would hang a read); with
// `owned`, only when it is this user's and nobody else can write to it.
std::error_code OpenOwnFile(int dir, const std::string& name, int flags, bool owned, UniqueFd& fd);

// A name of the folder itself, never a path through it.
bool IsPlainName(const std::string& name);

std::error_code WriteAll(int fd, std::string_view bytes);

// Reads from `fd` up to `limit` bytes, straight into `bytes`, sized once.
std::error_code ReadUpTo(int fd, std::size_t limit, std::string& bytes);
// The same from `offset` on, the descriptor's own offset left as it is.
std::error_code ReadUpToAt(int fd, std::size_t offset, std::size_t limit, std::string& bytes);

}  // namespace zav
