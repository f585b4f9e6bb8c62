// SPDX-License-Identifier: MIT
// One planned file as each version of the journal holds it: what reading a
// journal checks and what reading a plan's slice gives back.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"

namespace zav {

// The file at `at` of a slice (version 4), after the files before it in
// `cursor`; its new name only when the slice keeps them. False when the
// bytes are no such file, or name a file no run plans.
bool ReadSliceFile(std::string_view bytes, std::size_t& at, bool names_kept, SliceCursor& cursor,
                   PlannedFile& file);

// The file at `at` of a plan of versions 1 to 3, a line of text; birth
// times from version 2 on.
bool ReadTextFile(std::string_view bytes, std::size_t& at, bool births, PlannedFile& file);

}  // namespace zav
