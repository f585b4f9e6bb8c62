// SPDX-License-Identifier: MIT
// A run on a file system that gives renamed files numbers of their own
// marks its journal, and the undo refuses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/fs/work_ahead.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/scripted_calls.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::Configure;
using testing::Kind;
using testing::ScriptedCalls;
using testing::TempDir;
using Names = std::set<std::string>;

// On a file system that gives a renamed file another inode number, the run
// marks its journal before that file changed where the link tried first
// tells it (the link path), else after the first file (the placeholder
// path), then looks no more; it says it cannot be undone, and the undo
// refuses it, moving nothing.
TEST(RenamePathsTest, ARunThatRenumbersItsFilesIsMarkedNotUndoable) {
  const struct {
    const char* what;
    Kind kind;
    std::vector<std::string> steps;
    std::size_t marked_before;  // the step the journal is marked before
  } cases[] = {
      {"links",
       Kind::kLinks,
       {"rename a_1 > a 1 noreplace", "link a_1 > ~1-a_1", "stat a_1", "stat ~1-a_1",
        "unlink ~1-a_1", "rename a_1 > ~2-a_1", "link ~2-a_1 > a 1", "unlink ~2-a_1",
        "rename b_2 > ~3-b_2", "link ~3-b_2 > b 2", "unlink ~3-b_2"},
       5},
      {"placeholder",
       Kind::kPlaceholder,
       {"rename a_1 > a 1 noreplace", "link a_1 > ~1-a_1", "stat a_1", "create a 1", "stat a 1",
        "rename a_1 > a 1", "stat a 1", "create b 2", "stat b 2", "rename b_2 > b 2"},
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCalls calls;
    Configure(calls, c.kind);
    calls.renumbers_links = calls.renumbers_renames = true;
    auto fs = MakePosixFileSystem(calls);
    TempDir dir;
    dir.AddFiles({"a_1", "b_2"});
    testing::MemoryJournalStore store;
    bool marked_first = false, marked_too_soon = false;
    const auto marked = [&] {
      return !store.files.empty() &&
             store.files.begin()->second.find("renumbered ") != std::string::npos;
    };
    calls.before[c.marked_before] = [&] { marked_first = marked(); };
    calls.before[c.marked_before - 1] = [&] { marked_too_soon = marked(); };
    RenameOptions options;
    options.UnderscoresToSpaces = true;
    DirectoryListing listing;
    ProgressObserver quiet;
    const RunSummary summary = ConvertDirectory(*fs, listing, options, dir.path(), quiet, &store);
    EXPECT_EQ(summary.renamed, 2u);
    EXPECT_EQ(summary.unrecorded, JournalError::kRenumbered);
    EXPECT_EQ(calls.steps, c.steps);
    EXPECT_TRUE(marked_first) << "the journal was not marked before step " << c.marked_before;
    EXPECT_FALSE(marked_too_soon);
    UndoTarget target;
    EXPECT_EQ(FindUndo(*fs, store, dir.path(), target), JournalError::kRenumbered);
    EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2"}));
  }
}

}  // namespace
}  // namespace zav
