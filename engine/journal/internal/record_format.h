// SPDX-License-Identifier: MIT
// The bytes of a journal's records, shared by the journal's writer and
// reader (and the tests that forge journals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/journal/journal.h"

namespace zav {

// The first line of every journal written now: version 2 records the birth
// time of the directory and of each file beside their inode numbers.
inline constexpr std::string_view kJournalMagic = "zavfiles journal 2\n";
// The first line of the journals before it, still read: inode numbers alone.
inline constexpr std::string_view kJournalMagicVersion1 = "zavfiles journal 1\n";

// Seconds since the epoch, as the journals record the time of a run and of its undo.
std::int64_t JournalClock();

// The checksum that seals each record (CRC-32).
std::uint32_t JournalChecksum(std::string_view bytes);

std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          const std::vector<JournalFailure>& failures);
std::string EncodeUndone(std::int64_t time);
std::string EncodePartlyUndone(std::int64_t time, std::size_t given_back, std::size_t left);
// After a plan of no files: the run it stands for renamed without a journal.
std::string EncodeUnrecorded(std::int64_t time);

}  // namespace zav
