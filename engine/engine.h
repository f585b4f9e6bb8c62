// SPDX-License-Identifier: MIT
// The renaming engine as the windows, the command-line tool and the tests
// use it: the public header of each stage, from the names to the undo.
//
// On every file system the engine never removes, and never renames over, a
// name another process could be using: the only names it deletes or replaces
// are fresh, unguessable names it has just created itself in the run's
// directory. Every step of a rename leaves the file under its old or its new
// name; a file that cannot be put back is left under a visible name that says
// what it is, and the report gives that exact name. How each file system is
// served is told in fs/file_system.h.
#pragma once

#include "engine/fs/file_system.h"          // IWYU pragma: export
#include "engine/fs/journal_store.h"        // IWYU pragma: export
#include "engine/fs/own_folder.h"           // IWYU pragma: export
#include "engine/fs/preset_store.h"         // IWYU pragma: export
#include "engine/journal/journal.h"         // IWYU pragma: export
#include "engine/journal/journal_folder.h"  // IWYU pragma: export
#include "engine/names/option_table.h"      // IWYU pragma: export
#include "engine/names/portable_name.h"     // IWYU pragma: export
#include "engine/names/preset_format.h"     // IWYU pragma: export
#include "engine/names/regex_replace.h"     // IWYU pragma: export
#include "engine/names/rename_options.h"    // IWYU pragma: export
#include "engine/names/tag_pattern.h"       // IWYU pragma: export
#include "engine/names/text_ops.h"          // IWYU pragma: export
#include "engine/names/unicode_text.h"      // IWYU pragma: export
#include "engine/run/convert.h"             // IWYU pragma: export
#include "engine/run/directory_listing.h"   // IWYU pragma: export
#include "engine/run/run_events.h"          // IWYU pragma: export
#include "engine/run/typed_names.h"         // IWYU pragma: export
#include "engine/tags/tag_reader.h"         // IWYU pragma: export
#include "engine/undo/undo.h"               // IWYU pragma: export
