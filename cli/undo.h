// SPDX-License-Identifier: MIT
// zavfiles-cli --undo and --history: taking runs back from their journals.
#pragma once

#include <iosfwd>

#include "engine/engine.h"
#include "environment.h"
#include "requests.h"

namespace zav {

// Takes back the last run on the request's directory, or the run it names,
// shown as a run is shown. Returns the exit status.
int RunUndo(const CliUndo& request, std::ostream& out, std::ostream& err,
            const CliEnvironment& environment);

// Lists the runs recorded, or those on the request's directory, oldest
// first, each after its number. Returns the exit status.
int RunHistory(const CliHistory& request, std::ostream& out, std::ostream& err,
               const CliEnvironment& environment);

// Tells on `err` that a run cannot be undone, when its journal could not be written.
void ReportUnrecorded(const RunSummary& summary, const CliEnvironment& environment,
                      std::ostream& err);

}  // namespace zav
