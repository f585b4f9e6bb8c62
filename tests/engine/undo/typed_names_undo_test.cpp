// SPDX-License-Identifier: MIT
// Lists of new names given by hand run as the dry run foretells, or are
// refused whole with each wrong line, and are undone exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::MemoryJournalStore;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;
using testing::Told;
using Tree = testing::TreeSnapshot;

// Stands in place of a line number in a problem that belongs to the list as a whole, such as too
// few or too many lines.
constexpr std::size_t kWhole = NameProblem::kWholeList;

// First a table of small lists, each tried on its own directory as a dry run and then for real,
// and after it one cycle of 1,000 names, whose list is too long to write out in the table.
TEST(TypedNamesTest, EveryListRunsAsForetoldOrIsRefusedWholeWithEachLine) {
  std::vector<std::string> thousand;
  std::string rotated;
  for (int i = 0; i < 1000; ++i) {
    char name[8];
    // The zero padding makes the order by name the same as the order by number (f002 before f010),
    // so line i of the list below meets file i.
    std::snprintf(name, sizeof name, "f%03d", i);
    thousand.push_back(name);
  }
  // Each file takes the name of the next one and the last takes the first's: f000 becomes f001,
  // f999 becomes f000.
  for (int i = 0; i < 1000; ++i) rotated += thousand[std::size_t(i + 1) % 1000] + "\n";
  // One byte more than the 255 that common file systems allow in a name.
  const std::string too_long(256, 'x');
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::string list;
    RenameOptions options;
    // Lines count from 0. The last number is the line of the first use for a name given or named
    // twice, the count of files in the run for a problem of the whole list, and 0 otherwise.
    std::vector<NameProblem> problems;         // none: the run renames
    // Lists the whole directory, files that keep their names included, as it is compared with a
    // full snapshot. It stays empty for a refused list, which is checked against the tree from
    // before.
    std::map<std::string, std::string> after;  // name -> contents (its old name)
  } cases[] = {
      {"a swap", {"a", "b"}, "b\na\n", {}, {}, {{"a", "b"}, {"b", "a"}}},
      {"a shift",
       {"t1", "t2", "t3"},
       "t2\nt3\nt4\n",
       {},
       {},
       {{"t2", "t1"}, {"t3", "t2"}, {"t4", "t3"}}},
      {"the whole name, extension included, no option applied",
       {"a_1.mp3", "b_2.mp3"},
       "First.ogg\nb_2.mp3\n",
       [] {
         RenameOptions o;
         // Applied to typed names, these two options would give "first.ogg" and "b 2.mp3".
         o.UnderscoresToSpaces = true;
         o.LowerCase = true;
         return o;
       }(),
       {},
       {{"First.ogg", "a_1.mp3"}, {"b_2.mp3", "b_2.mp3"}}},
      {"CRLF line ends", {"a", "b"}, "x\r\ny\r\n", {}, {}, {{"x", "a"}, {"y", "b"}}},
      {"no final newline", {"a", "b"}, "x\ny", {}, {}, {{"x", "a"}, {"y", "b"}}},
      {"in run order: after the filters",
       {"a.mp3", "b.txt", "c.mp3"},
       "c\na\n",
       [] {
         RenameOptions o;
         // Only a.mp3 and c.mp3 are in the run, so two lines are enough for three files, and the
         // second line goes to c.mp3, not to b.txt.
         o.Include = {"*.mp3"};
         return o;
       }(),
       {},
       {{"c", "a.mp3"}, {"b.txt", "b.txt"}, {"a", "c.mp3"}}},
      {"by old name: those named take their names, the others the options",
       {"a_x", "b_y", "c_z"},
       "c_z\ta\nb_y\tc\n",
       [] {
         RenameOptions o;
         // Reaches only a_x, which the list doesn't name; b_y and c_z find their lines by old
         // name, though these stand in another order.
         o.UnderscoresToSpaces = true;
         return o;
       }(),
       {},
       {{"a x", "a_x"}, {"c", "b_y"}, {"a", "c_z"}}},
      {"a blank line", {"a", "b", "c"}, "x\n\nz\n", {}, {{1, EngineError::kEmptyName, 0}}, {}},
      {"a slash, a dot, two dots, a hidden name, a NUL",
       {"a", "b", "c", "d", "e"},
       std::string("sub/x\n.\n..\n.x\nn\0l\n", 18),
       {},
       {{0, NameListError::kSlash, 0},
        {1, NameListError::kDots, 0},
        {2, NameListError::kDots, 0},
        {3, EngineError::kHiddenName, 0},
        {4, EngineError::kInvalidName, 0}},
       {}},
      {"a name over the file system's limit",
       {"a"},
       too_long + "\n",
       {},
       {{0, std::make_error_code(std::errc::filename_too_long), 0}},
       {}},
      {"duplicates: each after the first, with the first's line",
       {"a", "b", "c", "d"},
       "x\ny\nx\nx\n",
       {},
       {{2, NameListError::kSameName, 0}, {3, NameListError::kSameName, 0}},
       {}},
      {"a name kept and the same name given another",
       {"a", "b"},
       "a\na\n",
       {},
       {{1, NameListError::kSameName, 0}},
       {}},
      {"too few lines", {"a", "b", "c"}, "x\ny\n", {}, {{kWhole, NameListError::kTooFew, 3}}, {}},
      {"too many lines", {"a", "b"}, "x\ny\nz\n", {}, {{kWhole, NameListError::kTooMany, 2}}, {}},
      {"an empty list", {"a"}, "", {}, {{kWhole, NameListError::kTooFew, 1}}, {}},
      {"a TSV naming a file that is not there, one left out, one named twice, a line without a "
       "TAB",
       {"a", "b.txt", "c"},
       "a\tx\nmissing\ty\nb.txt\tz\nc\tv\nc\tw\nno tab\n",
       [] {
         RenameOptions o;
         // Leaves b.txt out of the run though it is in the directory, so its line gets the same
         // error as the one for a missing file.
         o.Exclude = {"*.txt"};
         return o;
       }(),
       {{1, NameListError::kNotInRun, 0},
        {2, NameListError::kNotInRun, 0},
        {4, NameListError::kNamedTwice, 3},
        {5, NameListError::kNotSplit, 0}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.AddFiles(c.files);
    const Tree before = Snapshot(dir.path());
    const TypedNames typed = ReadNameList(c.list);
    RenameRecorder foretold, done;
    Told told_dry, told;
    DirectoryListing listing;
    // The dry run goes first, on the files the real run will meet, and is given no journal store.
    // A list that should run is watched for its outcomes, a refused one for its problems; the
    // casts give both arms of the conditional one type.
    const RunSummary dry = ConvertDirectory(
        DryRunFileSystem(), listing, c.options, dir.path(),
        c.problems.empty() ? (ProgressObserver&)foretold : (ProgressObserver&)told_dry, nullptr,
        nullptr, &typed);
    MemoryJournalStore store;
    const RunSummary run =
        ConvertDirectory(PosixFileSystem(), listing, c.options, dir.path(),
                         c.problems.empty() ? (ProgressObserver&)done : (ProgressObserver&)told,
                         &store, nullptr, &typed);
    if (!c.problems.empty()) {
      EXPECT_EQ(told_dry.problems, c.problems);
      EXPECT_EQ(told.problems, c.problems);
      EXPECT_EQ(run.error, NameListError::kMistakes);
      EXPECT_EQ(dry.error, NameListError::kMistakes);
      EXPECT_EQ(run.processed, 0u);
      // Taken after both runs, so it shows that neither of them renamed even the files whose lines
      // were right.
      EXPECT_EQ(Snapshot(dir.path()), before);
      UndoTarget target;
      EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kNoRun)
          << "a refused list leaves no journal";
      continue;
    }
    EXPECT_FALSE(run.error) << run.error.message();
    // The dry run must have told the same outcomes in the same order as the real run.
    EXPECT_EQ(foretold.Outcomes(), done.Outcomes());
    EXPECT_EQ(run.failed, 0u);
    EXPECT_TRUE(done.counters_agree);
    Tree expected;
    for (const auto& [name, contents] : c.after) expected[name] = contents;
    EXPECT_EQ(Snapshot(dir.path()), expected) << ::testing::PrintToString(done.Outcomes());
    UndoTarget target;
    // An assertion, as the undo below needs the target this fills in; a failure here ends the
    // whole test, later cases included.
    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
    RenameRecorder undone;
    EXPECT_FALSE(Undo(target, &store, undone).error);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }

  SCOPED_TRACE("a cycle of 1,000 names");
  TempDir dir;
  dir.AddFiles(thousand);
  const Tree before = Snapshot(dir.path());
  const TypedNames typed = ReadNameList(rotated);
  RenameRecorder recorder;
  MemoryJournalStore store;
  DirectoryListing listing;
  const RunSummary run = ConvertDirectory(PosixFileSystem(), listing, {}, dir.path(), recorder,
                                          &store, nullptr, &typed);
  EXPECT_EQ(run.renamed, 1000u);
  // Every new name is held by another file, so one file has to step aside first. Each rename then
  // frees the name the next one needs: with f999 aside, f998 can become f999, then f997 can become
  // f998, and so on. One such step is enough for any length of cycle.
  EXPECT_EQ(recorder.Lines("aside").size(), 1u);
  Tree expected;
  // Each file holds its old name as contents, so for i = 999 the name f000 must hold "f999".
  for (std::size_t i = 0; i < 1000; ++i) expected[thousand[(i + 1) % 1000]] = thousand[i];
  EXPECT_EQ(Snapshot(dir.path()), expected);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  // The journal says the names were given by hand, which no option makes.
  EXPECT_EQ(target.run.record.options, "--names-by-hand=1000");
  RenameRecorder undone;
  const RunSummary undo = Undo(target, &store, undone);
  EXPECT_EQ(undo.failed, 0u);
  // The names alone would be the same set before and after the run; only the contents show that
  // each file is back under its own.
  EXPECT_EQ(Snapshot(dir.path()), before);
}

}  // namespace
}  // namespace zav
