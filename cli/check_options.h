// SPDX-License-Identifier: MIT
// The checks of a run's options that need them all: made once the line is
// read, and again once a preset is read beneath it.
#pragma once

#include <iosfwd>

#include "engine/names/preset_format.h"
#include "engine/names/rename_options.h"

namespace zav {

// Refuses, with a usage error, --rename-all asked to insert a text and a
// --from-tags pattern with a mistake; warns of each option of `given` that
// has no effect in `options`. Returns whether the run may go on.
bool CheckRunOptions(const RenameOptions& options, const OptionSet& given, std::ostream& err);

}  // namespace zav
