// SPDX-License-Identifier: MIT
// Taking back a run chosen from the history, whichever runs came after it:
// refused, moving nothing, while a later run still in effect met its files
// or the names it gives back; and once taken back, every other run can
// still be taken back exactly.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/journal/internal/record_format.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/step_options.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::Hyphens;
using testing::Lower;
using testing::MemoryJournalStore;
using testing::TempDir;
using testing::Underscores;
using Names = std::set<std::string>;

// Lets a later run take a name ending in "_1" to "-1" or the other way round, so that it meets a
// name an earlier run freed without touching that run's own file.
RenameOptions Replace(std::string find, std::string replace) {
  RenameOptions o;
  o.Substitute = true;
  o.FindText = std::move(find);
  o.ReplaceText = std::move(replace);
  return o;
}

// Two folders and the journals of the runs made on them, numbered 1, 2 ...
struct History {
  TempDir d, e;
  MemoryJournalStore store;

  // Checks the run's overall error and not its count of failed files, so a run that has a file
  // refused, such as b_2 when "b 2" is taken, still passes here. ASSERT_FALSE needs a void
  // function and on failure leaves this one alone, not the test.
  void Run(const TempDir& dir, const RenameOptions& options) {
    DirectoryListing listing;
    ProgressObserver quiet;
    ASSERT_FALSE(
        ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), quiet, &store).error);
  }
  // Takes back the last run on `dir`, as Ctrl+Z and --undo do.
  std::error_code UndoLast(const TempDir& dir) {
    // Either step's error is returned: finding no run that can be undone, or the undo itself
    // failing. The loop that ends the test relies on this to stop.
    UndoTarget target;
    if (auto error = FindUndo(PosixFileSystem(), store, dir.path(), target)) return error;
    ProgressObserver quiet;
    return Undo(target, &store, quiet).error;
  }
  // Hands out a reference into the store, so a case can edit or extend a journal in place. With
  // at(), a run number that has no journal throws instead of adding an empty one.
  std::string& Journal(std::uint64_t run) { return store.files.at(JournalName(run)); }
  // A byte of the first slice's files changed, its header left whole.
  void Damage(std::uint64_t run) {
    std::string& bytes = Journal(run);
    const std::size_t slice = bytes.find("slice ");
    // Steps past the newline that ends the slice's header: with that newline at offset 40, the
    // byte changed is at 43, the third of what follows. Both searches must succeed for the offset
    // to mean anything.
    const std::size_t files = bytes.find('\n', slice) + 3;
    // Flipping one bit always changes the byte and keeps the journal's length. A second call on
    // the same run would restore it.
    bytes[files] = char(bytes[files] ^ 0x01);
  }
};

struct LaterRun {
  std::uint64_t run;
  std::error_code why;
  // Compares number and reason, so matching two lists of later runs also checks their order.
  bool operator==(const LaterRun&) const = default;
};

TEST(HistoryUndoTest, ARunIsTakenBackOnlyWhenNoLaterRunStandsInTheWay) {
  const std::error_code later_first = JournalError::kLaterRunFirst;
  const struct {
    const char* name;
    Names d_files, e_files;
    std::function<void(History&)> runs;
    // Numbers count the runs of both folders together, since they share one store: a run on e made
    // after one on d is 2.
    std::uint64_t chosen;
    std::error_code error;
    // The reason given for each run in the way can differ from the error of the whole undo: a
    // damaged later journal gives kDamaged here while the undo fails with kLaterRunFirst.
    std::vector<LaterRun> later;
    Names after;  // d once the run is taken back (as before when refused)
    Names end;    // d once every run left is taken back, newest first
  } cases[] = {
      {"three runs on different files: the middle one",
       {"a_1", "b-2", "C"},
       {},
       [](History& h) {
         // Each run renames one file: a_1 to "a 1", b-2 to "b 2", C to c. Taking back run 2
         // therefore moves "b 2" alone, and run 3 stays in effect.
         h.Run(h.d, Underscores());
         h.Run(h.d, Hyphens());
         h.Run(h.d, Lower());
       },
       2,
       {},
       {},
       {"a 1", "b-2", "c"},
       {"a_1", "b-2", "C"}},
      {"two runs on the same files: the older refused",
       {"A_1", "B"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Lower());
       },
       1,
       later_first,
       {{2, later_first}},
       {"a 1", "b"},
       {"A_1", "B"}},
      {"two runs on the same files: the older once the newer is undone",
       {"A_1"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Lower());
         ASSERT_FALSE(h.UndoLast(h.d));
       },
       1,
       {},
       {},
       {"A_1"},
       {"A_1"}},
      {"a later run on another folder",
       {"a_1"},
       {"a_1"},
       [](History& h) {
         // Both folders hold an a_1 renamed to "a 1", so a check that compared names without their
         // folder would wrongly refuse run 1.
         h.Run(h.d, Underscores());
         h.Run(h.e, Underscores());
       },
       1,
       {},
       {},
       {"a_1"},
       {"a_1"}},
      {"a damaged journal of the folder after it",
       {"a_1", "b-2"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Hyphens());
         // Run 2 renamed b-2 alone and would not be in the way if its journal could be read.
         // Damaged, it blocks run 1, and it also stops the closing loop, so nothing moves back.
         h.Damage(2);
       },
       1,
       later_first,
       {{2, JournalError::kDamaged}},
       {"a 1", "b 2"},
       {"a 1", "b 2"}},
      {"a damaged journal of another folder",
       {"a_1"},
       {"b-2"},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.e, Hyphens());
         h.Damage(2);
       },
       1,
       {},
       {},
       {"a_1"},
       {"a_1"}},
      {"a later run that renamed nothing",
       {"a_1", "b_2", "b 2"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Underscores());  // b_2 refused again
       },
       1,
       {},
       {},
       {"a_1", "b_2", "b 2"},
       {"a_1", "b_2", "b 2"}},
      {"a later run that failed on its file",
       {"A_1", "a 1", "B"},
       {},
       [](History& h) {
         // Needs a file system that tells "A 1" from "a 1". Run 2 tries run 1's file but its one
         // rename in effect is B to b, so "A 1" can go back to A_1.
         h.Run(h.d, Underscores());
         h.Run(h.d, Lower());  // "A 1" refused: "a 1" is taken
       },
       1,
       {},
       {},
       {"A_1", "a 1", "b"},
       {"A_1", "a 1", "B"}},
      {"a later run renamed another file from a name it gives back",
       {"a_1"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.d.AddFile("a_1");
         // Moves the new a_1 to a-1. The name is free again, but if run 1 took it back, run 2
         // could no longer return its own file there.
         h.Run(h.d, Replace("_", "-"));
       },
       1,
       later_first,
       {{2, later_first}},
       {"a 1", "a-1"},
       // The file made under the freed name keeps it.
       {"a 1", "a_1"}},
      {"a later run renamed another file to a name it gives back",
       {"a_1", "a-1"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Replace("-", "_"));
       },
       1,
       later_first,
       {{2, later_first}},
       {"a 1", "a_1"},
       {"a_1", "a-1"}},
      {"a later run partly undone is still in the way",
       {"A_1"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Lower());
         // Only the journal changes; no file has moved back. Run 2 can still be finished from
         // there, which is why the case ends at A_1.
         h.Journal(2) += EncodePartlyUndone(0, 0, 1);
       },
       1,
       later_first,
       {{2, later_first}},
       {"a 1"},
       {"A_1"}},
      {"a later run still renaming",
       {"a_1", "b-2"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.d, Hyphens());
         // The run has in fact finished; holding its journal makes it look as if it were still
         // under way. It blocks run 1 although their files differ.
         h.store.held.insert(JournalName(2));
       },
       1,
       later_first,
       {{2, JournalError::kStillRenaming}},
       {"a 1", "b 2"},
       {"a 1", "b 2"}},
      {"the run renamed nothing",
       {"a_1", "a 1"},
       {},
       [](History& h) { h.Run(h.d, Underscores()); },
       1,
       JournalError::kNothingToUndo,
       {},
       {"a_1", "a 1"},
       {"a_1", "a 1"}},
      {"the run is undone already",
       {"a_1"},
       {},
       [](History& h) {
         h.Run(h.d, Underscores());
         ASSERT_FALSE(h.UndoLast(h.d));
       },
       1,
       JournalError::kUndone,
       {},
       {"a_1"},
       {"a_1"}},
      {"no such run",
       {"a_1"},
       {},
       [](History& h) { h.Run(h.d, Underscores()); },
       7,
       JournalError::kNoSuchRun,
       {},
       {"a 1"},
       {"a_1"}},
      {"the run of another folder",
       {"a_1"},
       {"b_2"},
       [](History& h) {
         h.Run(h.d, Underscores());
         h.Run(h.e, Underscores());
       },
       2,
       JournalError::kOtherDirectory,
       {},
       {"a 1"},
       {"a_1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    History h;
    h.d.AddFiles(std::vector<std::string>(c.d_files.begin(), c.d_files.end()));
    h.e.AddFiles(std::vector<std::string>(c.e_files.begin(), c.e_files.end()));
    c.runs(h);
    const Names d_before = h.d.Names(), e_before = h.e.Names();
    // A copy taken after any damage, added record or hold, so the later comparisons are byte for
    // byte against what the undo found.
    const std::map<std::string, std::string> journals = h.store.files;

    // The preview is the same undo over the dry-run file system: it moves
    // nothing and records nothing.
    UndoTarget preview;
    const std::error_code previewed =
        FindChosenUndo(DryRunFileSystem(), h.store, JournalName(c.chosen), h.d.path(), preview);
    EXPECT_EQ(previewed, c.error) << previewed.message();
    // Stays at its default when the preview is refused; it is compared only after a real undo that
    // was accepted.
    RunSummary would;
    if (!previewed) {
      ProgressObserver quiet;
      would = Undo(preview, nullptr, quiet);
    }
    EXPECT_EQ(h.d.Names(), d_before);
    EXPECT_EQ(h.store.files, journals);

    UndoTarget target;
    const std::error_code error =
        FindChosenUndo(PosixFileSystem(), h.store, JournalName(c.chosen), h.d.path(), target);
    EXPECT_EQ(error, c.error) << error.message();
    // With an unexpected result the rest of the case would only add noise, so the next case is
    // tried.
    if (error != c.error) continue;
    std::vector<LaterRun> later;
    // Read for refused undos too: the target lists the runs in the way even when an error is
    // returned.
    for (const KeptRun& run : target.later) {
      std::uint64_t number = 0;
      EXPECT_TRUE(JournalSequence(run.name, number));
      later.push_back({number, run.error});
    }
    EXPECT_EQ(later, c.later);
    if (!error) {
      ProgressObserver quiet;
      const RunSummary done = Undo(target, &h.store, quiet);
      EXPECT_FALSE(done.error);
      EXPECT_EQ(done.renamed, would.renamed) << "as the preview said";
      EXPECT_EQ(done.failed, would.failed);
      // Only the chosen run's journal says it was undone.
      for (const auto& [name, bytes] : journals)
        if (name != JournalName(c.chosen)) {
          // Walks the copy made before the undo, so a journal that was removed makes at() throw
          // and a changed one fails the comparison.
          EXPECT_EQ(h.store.files.at(name), bytes) << name;
        }
    }
    EXPECT_EQ(h.d.Names(), c.after);
    EXPECT_EQ(h.e.Names(), e_before) << "the other folder is never touched";

    // Every run left is still taken back, the newest first.
    while (!h.UndoLast(h.d)) {
    }
    // The loop stops at the first error, whether no run is left or one cannot be taken back, so
    // for a damaged or held later run this equals the state before.
    EXPECT_EQ(h.d.Names(), c.end);
  }
}

}  // namespace
}  // namespace zav
