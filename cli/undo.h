// SPDX-License-Identifier: MIT
// zavfiles-cli --undo and --history: taking runs back from their journals.
#pragma once

#include <iosfwd>

#include "cli.h"

namespace zav {

// Runs --undo DIRECTORY [--dry-run] [--quiet] or --history when the command
// line asks for one of them; returns -1 otherwise, the exit status when it did.
int RunJournalCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                      const CliEnvironment& environment);

// Tells on `err` that a run cannot be undone, when its journal could not be written.
void ReportUnrecorded(const RunSummary& summary, const CliEnvironment& environment,
                      std::ostream& err);

}  // namespace zav
