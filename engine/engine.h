// The renaming engine: everything the windows, the command-line tool and the
// tests use.
#pragma once

#include "convert.h"            // IWYU pragma: export
#include "directory_listing.h"  // IWYU pragma: export
#include "file_system.h"        // IWYU pragma: export
#include "journal.h"            // IWYU pragma: export
#include "journal_store.h"      // IWYU pragma: export
#include "option_table.h"       // IWYU pragma: export
#include "rename_options.h"     // IWYU pragma: export
#include "text_ops.h"           // IWYU pragma: export
