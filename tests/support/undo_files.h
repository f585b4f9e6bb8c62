// SPDX-License-Identifier: MIT
// Taking back a run's files straight from its record, without its journal
// or the search for it.
#pragma once

#include <cstddef>

#include "engine/undo/internal/undo_files.h"

namespace zav::testing {

inline RunSummary UndoRecordedRun(Directory& directory, const RunRecord& record,
                                  ProgressObserver& observer) {
  std::size_t retryable;
  return UndoFiles(directory, record, observer, retryable);
}

}  // namespace zav::testing
