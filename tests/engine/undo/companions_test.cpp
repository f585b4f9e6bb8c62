// SPDX-License-Identifier: MIT
// Photo and media sets moved as one: which files make a set and how it is
// named, and runs that move each set all or none, the dry run beside the
// run, each undone exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/run/companions.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/title_table.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::Errno;
using testing::FaultyFileSystem;
using testing::MemoryJournalStore;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;

// The sets of `names` in one folder, as "ROLE NAME < FROM #N" lines in the
// new order: the file's part, the file its name is made from, its number.
std::vector<std::string> Sets(const std::vector<std::string>& names,
                              std::vector<std::uint32_t> folders = {}) {
  // The views borrow the bytes of `names`, which belongs to the caller and stays unchanged until
  // this returns.
  std::vector<std::string_view> views(names.begin(), names.end());
  // With no folder numbers given, all files count as being in folder 0. The two lists run in
  // parallel: {"a.jpg", "a.xmp", "a.cr2"} with {0, 1, 1} leaves a.jpg alone, though it shares its
  // stem with the other two.
  if (folders.empty()) folders.assign(names.size(), 0);
  const CompanionSets sets = FindCompanions(views, folders);
  std::vector<std::string> lines;
  for (std::size_t q = 0; q < sets.order.size(); ++q) {
    // Indexed by the numeric value of the role, so the words must stay in the order of the
    // enumerators.
    static const char* const kRoles[] = {"alone", "leader", "stem", "whole", "orphan"};
    // `order` maps a place in the new order to an index in `names`; `role`, `from` and `ordinal`
    // are indexed by the place itself.
    std::string line = std::string(kRoles[int(sets.role[q])]) + " " + names[sets.order[q]];
    // `from` holds a place, not an index in `names`, hence the second lookup through `order`. For
    // b.xmp, a.jpg, b.mov, b.THM, b.srt the order is 1, 2, 0, 3, 4; b.xmp at place 2 has `from` 1,
    // and order[1] is 2, b.mov. A file that is its own source gets no "<" part.
    if (sets.from[q] != q) line += " < " + names[sets.order[sets.from[q]]];
    line += sets.ordinal[q] == CompanionSets::kNoNumber ? " #-"
                                                        : " #" + std::to_string(sets.ordinal[q]);
    lines.push_back(line);
  }
  return lines;
}

// Each case checks grouping, order and numbering at once, since the expected lines stand in the
// new order. A set shares one number, counted from 0 by sets and not by files: in the orphan case
// c.jpg is fifth in the run but gets #1, as the three sidecars before it take none. README.xmp is
// "whole" rather than "stem", because without an extension the stem and the whole name are the
// same.
TEST(CompanionSetsTest, FilesOfANameAndSidecarsOfAWholeNameMakeOneSetLedByItsFirstMainFile) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // in run order
    std::vector<std::string> sets;
  } kCases[] = {
      {"raw, jpg and both sidecar conventions",
       {"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0002.CR2"},
       {"leader IMG_0001.CR2 #0", "whole IMG_0001.CR2.xmp < IMG_0001.CR2 #0",
        "stem IMG_0001.JPG < IMG_0001.CR2 #0", "stem IMG_0001.xmp < IMG_0001.CR2 #0",
        "alone IMG_0002.CR2 #1"}},
      {"a sidecar first in run order leads nothing: the set stands where its leader does",
       {"b.xmp", "a.jpg", "b.mov", "b.THM", "b.srt"},
       {"alone a.jpg #0", "leader b.mov #1", "stem b.xmp < b.mov #1", "stem b.THM < b.mov #1",
        "stem b.srt < b.mov #1"}},
      {"sidecars without their main file take no number",
       {"a.jpg", "lost.xmp", "lost.pp3", "IMG.CR2.dop", "c.jpg"},
       {"alone a.jpg #0", "orphan lost.xmp #-", "orphan lost.pp3 #-", "orphan IMG.CR2.dop #-",
        "alone c.jpg #1"}},
      {"names equal but for case are two sets; every sidecar extension in any case",
       {"x.JPG", "X.jpg", "x.AAE", "x.Dop", "x.JPG.XMP"},
       {"leader x.JPG #0", "stem x.AAE < x.JPG #0", "stem x.Dop < x.JPG #0",
        "whole x.JPG.XMP < x.JPG #0", "alone X.jpg #1"}},
      {"a sidecar of a sidecar goes after the one it is named after",
       {"p.jpg", "p.jpg.xmp", "p.jpg.xmp.xmp"},
       {"leader p.jpg #0", "whole p.jpg.xmp < p.jpg #0", "whole p.jpg.xmp.xmp < p.jpg.xmp #0"}},
      {"no extension, and a name that is only an extension",
       {"README", "README.xmp", ".xmp"},
       {"leader README #0", "whole README.xmp < README #0", "alone .xmp #1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sets(c.files), c.sets);
  }
  // Files of two folders never make one set, and each folder's numbers
  // follow the order given.
  EXPECT_EQ(
      Sets({"a.jpg", "a.xmp", "a.cr2"}, {0, 1, 1}),
      (std::vector<std::string>{"alone a.jpg #0", "leader a.cr2 #1", "stem a.xmp < a.cr2 #1"}));
}

// The first argument is the leader's new name. With `false` the companion's extension replaces the
// leader's, and with `true` it is added after it, which keeps "Trip 001.CR2.xmp" apart from "Trip
// 001.xmp". A leader without an extension has nothing to replace, so ".xmp" is simply added to
// "Track 001".
TEST(CompanionSetsTest, ACompanionKeepsItsExtensionInTheCaseTheOptionsGiveExtensions) {
  RenameOptions o;
  EXPECT_EQ(CompanionName("Trip 001.CR2", ".JPG", false, o), "Trip 001.JPG");
  EXPECT_EQ(CompanionName("Trip 001.CR2", ".xmp", true, o), "Trip 001.CR2.xmp");
  EXPECT_EQ(CompanionName("Track 001", ".xmp", false, o), "Track 001.xmp");
  // The same options object is changed step by step from here, so each check also runs under the
  // settings made before it.
  o.ExtensionCase = RenameOptions::LetterCase::kLower;
  EXPECT_EQ(CompanionName("trip.cr2", ".JPG", false, o), "trip.jpg");
  o.ExtensionCase = RenameOptions::LetterCase::kUpper;
  o.UnicodeCase = true;
  // Only the companion's own extension is recased: "été" stays in lower case under kUpper, because
  // the leader's name comes in already finished.
  EXPECT_EQ(CompanionName("été.CR2", ".xmp", true, o), "été.CR2.XMP");
}

// "Trip 001" and on, each set numbered once.
RenameOptions TripNames() {
  // The number is the set's ordinal added to NumberStart and padded to three digits, so ordinal 0
  // gives "Trip 001" and ordinal 1 "Trip 002".
  RenameOptions o;
  o.RenameAll = true;
  o.KeepExtension = true;
  o.BaseName = "Trip";
  o.InsertPosition = RenameOptions::Position::kEnd;
  o.NumberStart = 1;
  o.NumberWidth = 3;
  o.WithCompanions = true;
  return EffectiveOptions(o);
}

// What the engine counted beside what the observer was told, so that a test can check both.
struct RunResult {
  RunSummary summary;
  std::vector<std::string> outcomes;
};

// Each call has a fresh listing and recorder, so nothing read or recorded in one run reaches the
// next. Without a store the run keeps no journal and cannot be undone.
RunResult Run(FileSystem& fs, const TempDir& dir, const RenameOptions& o,
              JournalStore* store = nullptr) {
  DirectoryListing listing;
  RenameRecorder recorder;
  RunResult result;
  result.summary = ConvertDirectory(fs, listing, o, dir.path(), recorder, store);
  result.outcomes = recorder.Outcomes();
  return result;
}

// The dry run foretells the run: the same outcomes, in the same order.
RunResult RunBesideDryRun(FileSystem& fs, const TempDir& dir, const RenameOptions& o,
                          JournalStore* store) {
  // The dry run has to come first: after the real run the folder holds the new names, and the two
  // would start from different files. It gets no store, so the journal of the real run is the only
  // one added.
  const RunResult dry = Run(DryRunFileSystem(), dir, o);
  const RunResult real = Run(fs, dir, o, store);
  EXPECT_EQ(dry.outcomes, real.outcomes) << "the dry run";
  return real;
}

// Takes back the last run on `dir`, which must give back `before`.
void UndoLast(const TempDir& dir, JournalStore& store, const testing::TreeSnapshot& before) {
  // A failed ASSERT leaves only this helper; the calling test goes on to its next case.
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  RenameRecorder recorder;
  const RunSummary undone = Undo(target, &store, recorder);
  EXPECT_FALSE(undone.error) << undone.error.message();
  EXPECT_EQ(undone.failed, 0u) << ::testing::PrintToString(recorder.Outcomes());
  // `before` must have been taken before the run and after the last file was added, or the
  // comparison fails even when the undo is exact.
  EXPECT_EQ(Snapshot(dir.path()), before) << "the undo";
}

// A blocked set still uses up its number. In the second case Trip 001.JPG is in the way of a.JPG,
// so a.CR2 and a.xmp stay as well, which makes 3 failures, and b.JPG becomes Trip 002.JPG.
// Sidecars without a main file also count as failed, hence the 2 in the last case.
TEST(CompanionRunTest, EverySetMovesAsOneAndTheNumberCountsSets) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> taken;  // files the run's new names hold already, not in the run
    RenameOptions options;
    std::set<std::string> after;
    std::size_t failed;
  } kCases[] = {
      {"raw, jpg and both sidecar conventions",
       {"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0001.xmp", "IMG_0001.CR2.xmp", "IMG_0002.JPG"},
       {},
       TripNames(),
       {"Trip 001.CR2", "Trip 001.JPG", "Trip 001.xmp", "Trip 001.CR2.xmp", "Trip 002.JPG"},
       0},
      {"a set blocked by one file moves none, and the next takes the next number",
       {"a.CR2", "a.JPG", "a.xmp", "b.JPG"},
       {"Trip 001.JPG"},
       TripNames(),
       {"a.CR2", "a.JPG", "a.xmp", "Trip 001.JPG", "Trip 002.JPG"},
       3},
      {"a sidecar without its main file keeps its name and takes no number",
       {"c.jpg", "lone.xmp", "lone.thm", "d.jpg"},
       {},
       TripNames(),
       {"Trip 001.jpg", "lone.xmp", "lone.thm", "Trip 002.jpg"},
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.AddFiles(c.files);
    for (const std::string& name : c.taken) dir.AddFile(name);
    // Taken after the files in the way are added, since the undo must leave those where they were
    // too.
    const testing::TreeSnapshot before = Snapshot(dir.path());
    MemoryJournalStore store;
    RenameOptions o = c.options;
    // The files the run's names hold already are left out of it.
    for (const std::string& name : c.taken) o.Exclude.push_back(name);
    const RunResult run = RunBesideDryRun(PosixFileSystem(), dir, o, &store);
    EXPECT_FALSE(run.summary.error);
    EXPECT_EQ(run.summary.failed, c.failed) << ::testing::PrintToString(run.outcomes);
    EXPECT_EQ(dir.Names(), c.after);
    for (const std::string& name : c.files) {
      // Each file's bytes went with it.
      bool found = false;
      // The files were made with their own first names as their contents, so a file can be
      // recognised under whatever name it has now.
      for (const std::string& now : dir.Names()) found = found || dir.Read(now) == name;
      EXPECT_TRUE(found) << name << " is lost";
    }
    // A run that renamed nothing is not offered by FindUndo, which would make UndoLast fail.
    if (run.summary.renamed > 0) UndoLast(dir, store, before);
  }
}

// The leader is renamed first, then the JPG fails, so the set has to be unwound from the middle.
// All three files count as failed and none as renamed, because the totals tell how the files ended
// up and not what was tried.
TEST(CompanionRunTest, ASetThatCannotFinishGivesItsFirstFilesTheirNamesBackAndSaysWhy) {
  TempDir dir;
  dir.AddFiles({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"});
  FaultyFileSystem fs;
  // The second file of the set cannot be renamed, after the first was.
  fs.rename_errors["IMG_1.JPG"] = Errno(EACCES);
  DirectoryListing listing;
  RenameRecorder recorder;
  MemoryJournalStore store;
  const RunSummary summary =
      ConvertDirectory(fs, listing, TripNames(), dir.path(), recorder, &store);
  EXPECT_EQ(summary.renamed, 0u);
  EXPECT_EQ(summary.failed, 3u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"}));
  const std::vector<std::error_code> reasons = recorder.Reasons();
  // Stops here if the count is off, as the lines below index the list.
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[0], EngineError::kCompanionFailed) << "renamed, then given its name back";
  EXPECT_EQ(reasons[1], Errno(EACCES)) << "the file that could not";
  EXPECT_EQ(reasons[2], EngineError::kCompanionFailed) << "never tried";
  // A run that renamed nothing in the end: an undo passes it by.
  UndoTarget target;
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kNoRun);
}

// Unlike a numbered run, names here come from the files in the same folder, so the order of the
// moves matters. In the chain 3.jpg must go to 4.jpg first, then set 2 can become 3, then set 1
// can become 2. In a cycle no set can go first, so one has to step aside.
TEST(CompanionRunTest, SetsWhoseNewNamesOthersHoldWaitForThemOrStepAsideInACycle) {
  // "%title%" from a table: each set named after its leader's title.
  using Titles = testing::TitleTable;
  const struct {
    const char* name;
    std::vector<std::string> files;
    // Main file to title, without an extension. Sidecars have no entry, since they follow their
    // leader: a.xmp becomes c.xmp because a.jpg has the title "c".
    std::map<std::string, std::string> titles;
    std::set<std::string> after;
  } kCases[] = {
      {"a shift along a chain of sets",
       {"1.jpg", "1.xmp", "2.jpg", "2.xmp", "3.jpg"},
       {{"1.jpg", "2"}, {"2.jpg", "3"}, {"3.jpg", "4"}},
       {"2.jpg", "2.xmp", "3.jpg", "3.xmp", "4.jpg"}},
      {"two sets swap their names",
       {"a.jpg", "a.xmp", "b.jpg", "b.xmp"},
       {{"a.jpg", "b"}, {"b.jpg", "a"}},
       {"a.jpg", "a.xmp", "b.jpg", "b.xmp"}},
      {"a set and a lone file in a cycle, a set holding another set's two names",
       {"a.jpg", "a.xmp", "b.jpg", "c.xmp", "c.jpg"},
       {{"a.jpg", "c"}, {"c.jpg", "b"}, {"b.jpg", "a"}},
       {"a.jpg", "b.jpg", "b.xmp", "c.jpg", "c.xmp"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.AddFiles(c.files);
    const testing::TreeSnapshot before = Snapshot(dir.path());
    Titles titles;
    titles.titles = c.titles;
    RenameOptions o;
    o.FromTags = "%title%";
    o.WithCompanions = true;
    MemoryJournalStore store;
    // Separate listings, so that the real run reads the folder for itself and takes nothing over
    // from the dry run.
    DirectoryListing dry_listing, listing;
    RenameRecorder dry, real;
    ConvertDirectory(DryRunFileSystem(), dry_listing, o, dir.path(), dry, nullptr, &titles);
    const RunSummary summary =
        ConvertDirectory(PosixFileSystem(), listing, o, dir.path(), real, &store, &titles);
    EXPECT_EQ(dry.Outcomes(), real.Outcomes()) << "the dry run";
    EXPECT_EQ(summary.failed, 0u) << ::testing::PrintToString(real.Outcomes());
    // The names alone cannot prove the swap, which ends with the same four names it began with;
    // the contents checked next show that the files changed places.
    EXPECT_EQ(dir.Names(), c.after);
    // Every file's bytes under the name of its set.
    for (const auto& [old_name, title] : c.titles)
      EXPECT_EQ(dir.Read(title + old_name.substr(old_name.find('.'))), old_name);
    UndoLast(dir, store, before);
  }
}

}  // namespace
}  // namespace zav
