// SPDX-License-Identifier: MIT
// The journals' folder as runs, undos and the history use it: the journals'
// names and their order, the oldest dropped, the kept ones listed and read
// back, and how an undo of a run ended recorded in its journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/journal_store.h"
#include "engine/journal/journal.h"

namespace zav {

// Whether `name` is of a shape the runs give their journals; no other file
// of the folder is ever removed.
bool IsRunJournalName(std::string_view name);
// The journal of the run numbered `sequence`, and back: false for a name of
// no sequence (an older version named journals by their time).
std::string JournalName(std::uint64_t sequence);
bool JournalSequence(std::string_view name, std::uint64_t& sequence);

// The names of the kept journals, newest first: by the sequence number in
// the name, those written before there was one first by their time.
std::error_code ListJournals(JournalStore& store, std::vector<std::string>& names);

// Drops the oldest of the journals `names` beyond the newest `keep`, never
// `own` (the journal just made, of a run on `own_folders`), one whose run
// goes on, nor the newest of a directory whose part of it is not undone.
void RotateJournals(JournalStore& store, std::size_t keep, std::vector<std::string> names,
                    const std::string& own, std::vector<FileIdentity> own_folders);

// A kept journal, newest first from LoadJournals.
struct KeptRun {
  std::string name;
  RunRecord record;
  std::error_code error;  // unreadable or damaged
};
// Every kept journal, newest first, its plan's files dropped: a history of
// fifty large runs reads their headers and closing records and holds their
// counts only (ReadJournalSummary).
std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs);

// Records at the end of the journal `name` how an undo of its run ended:
// `finished` when every file is back or never can be, otherwise the counts a
// later undo starts from.
std::error_code RecordUndo(JournalStore& store, const std::string& name, bool finished,
                           std::size_t given_back, std::size_t left);
// Records at the end of the journal `name` that the part of its run in its
// folder `folder` (a run over several) was taken back, every file of it.
std::error_code RecordUndonePart(JournalStore& store, const std::string& name, std::size_t folder);

}  // namespace zav
