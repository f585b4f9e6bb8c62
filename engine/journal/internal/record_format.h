// SPDX-License-Identifier: MIT
// The bytes of a journal's records, shared by the journal's writer and
// reader (and the tests that forge journals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/journal/journal.h"

namespace zav {

// The first line of every journal written now: version 3 closes a run with
// each failure as its place and error code, a few bytes whatever the names.
inline constexpr std::string_view kJournalMagic = "zavfiles journal 3\n";
// The versions before it, still read. Version 2 records the birth time of
// the directory and of each file beside their inode numbers, and closes a
// run with each failure's names and reason as text; version 1 the inode
// numbers alone.
inline constexpr std::string_view kJournalMagicVersion2 = "zavfiles journal 2\n";
inline constexpr std::string_view kJournalMagicVersion1 = "zavfiles journal 1\n";

// Seconds since the epoch, as the journals record the time of a run and of its undo.
std::int64_t JournalClock();

// The checksum that seals each record (CRC-32).
std::uint32_t JournalChecksum(std::string_view bytes);

// A failure's line in the closing record (version 3): its place and error.
void AppendFailure(std::string& lines, std::uint64_t place, std::error_code error);
std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          std::size_t failures, std::string_view failure_lines);
// Each failure as its place and error (version 3).
std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          const std::vector<JournalFailure>& failures);
// Each failure's names and reason as text, as versions 1 and 2 closed a run.
std::string EncodeClosingVersion2(std::size_t renamed, std::size_t failed, bool interrupted,
                                  const std::vector<JournalFailure>& failures);

// The name an error's category is recorded under, and back; false for a
// category the journal does not record.
bool CategoryName(const std::error_category& category, std::string_view& name);
const std::error_category* CategoryNamed(std::string_view name);
std::string EncodeUndone(std::int64_t time);
std::string EncodePartlyUndone(std::int64_t time, std::size_t given_back, std::size_t left);
// After a plan of no files: the run it stands for renamed without a journal.
std::string EncodeUnrecorded(std::int64_t time);

}  // namespace zav
