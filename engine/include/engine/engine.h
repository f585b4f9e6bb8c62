// SPDX-License-Identifier: MIT
// The renaming engine: everything the windows, the command-line tool and the
// tests use.
//
// On every file system the engine never removes, and never renames over, a
// name another process could be using: the only names it deletes or replaces
// are fresh, unguessable names it has just created itself in the run's
// directory. Every step of a rename leaves the file under its old or its new
// name; a file that cannot be put back is left under a visible name that says
// what it is, and the report gives that exact name. How each file system is
// served is told in file_system.h.
#pragma once

#include "convert.h"            // IWYU pragma: export
#include "directory_listing.h"  // IWYU pragma: export
#include "file_system.h"        // IWYU pragma: export
#include "journal.h"            // IWYU pragma: export
#include "journal_store.h"      // IWYU pragma: export
#include "option_table.h"       // IWYU pragma: export
#include "rename_options.h"     // IWYU pragma: export
#include "text_ops.h"           // IWYU pragma: export
