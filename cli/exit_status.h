// SPDX-License-Identifier: MIT
// The exit statuses of zavfiles-cli.
#pragma once

namespace zav {

inline constexpr int kExitOk = 0;          // every changed name was given
inline constexpr int kExitSomeFailed = 1;  // some rename failed (or, dry run, would fail)
inline constexpr int kExitUsage = 2;       // bad command line, or the directory cannot be read
// Standard output or standard error was closed before the end: the run
// itself went on to the end. 128 + SIGPIPE, what a shell reports for a
// writer whose pipe was closed.
inline constexpr int kExitOutputCut = 141;
// A run stopped by a signal between two files exits with 128 + the signal:
// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int kExitSignalBase = 128;

}  // namespace zav
