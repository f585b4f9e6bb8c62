// SPDX-License-Identifier: MIT
// Taking back the files of one recorded run. Internal to the undo stage.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/journal/journal.h"
#include "engine/run/run_events.h"

namespace zav {

// Takes back `record` in `directory`: in reverse run order, every file found
// under its new name, the same file as planned, goes back to its old name
// without replacing anything. Which file a name holds (inode as stat gives
// it, and birth time where both the plan and the file system have one) is
// asked a moment before each rename: where the directory allows it, on a
// second thread at most 640 files ahead, only a name found holding the
// planned file taken from that look and anything else asked again just
// before the rename. The directory is listed only when an undo needs what
// no single name tells (where a file under neither of its names was left).
// A file already under its old name is skipped (reported as Kept under that
// name: the run never renamed it, or it is back); one missing, replaced or
// whose old name is taken is left and reported as a failed rename from its
// new name to its old. Over a directory of DryRunFileSystem nothing is
// renamed and the observer hears what the real undo would do. The observer
// sees a run over the planned files, index i being the i-th file taken back;
// the summary counts the files given back as renamed and those left as
// failed. Of a run over several folders (a selection of files), only the
// part in `directory` is taken back: the folder of the run it is.
// `retryable` counts the files left that may come back later.
RunSummary UndoFiles(Directory& directory, const RunRecord& record, ProgressObserver& observer,
                     std::size_t& retryable);
// The same over the run's folders: `folders` holds, by the run's folder,
// the directory of each whose part is taken back, null for one left. The
// files are told of in reverse run order, whatever their folder, a
// FolderStarted before the first file of each folder over several.
RunSummary UndoFiles(const std::vector<Directory*>& folders, const RunRecord& record,
                     ProgressObserver& observer, std::size_t& retryable);

}  // namespace zav
