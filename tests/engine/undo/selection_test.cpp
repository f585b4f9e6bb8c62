// SPDX-License-Identifier: MIT
// A run over a selection of files from one folder or several: each keeps
// its folder, the numbers follow the order given, the whole is one run with
// one journal, undone whole or a folder's part at a time; a selection with
// a file that cannot be renamed renames nothing and names it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::Errno;
using testing::MemoryJournalStore;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;
using Tree = testing::TreeSnapshot;

// The running number before each name, from 1.
RenameOptions Numbered() {
  RenameOptions o;
  o.Insert = true;
  o.NumberStart = 1;
  return o;
}

// Two folders, "A" and "B", each with a file the selection leaves alone.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.AddDirectory("A");
    root_.AddDirectory("B");
    root_.AddFiles({"A/x.txt", "A/y.txt", "A/left.txt", "B/z.txt", "B/left.txt"});
  }
  std::string At(const std::string& name) const { return root_ / name; }

  // The run over `files` on the dry run, then for real, the two telling the same.
  RunSummary RunBoth(const std::vector<std::string>& files, const RenameOptions& o,
                     RenameRecorder& recorder) {
    RenameRecorder dry;
    ConvertSelection(DryRunFileSystem(), files, o, dry);
    const RunSummary summary = ConvertSelection(PosixFileSystem(), files, o, recorder, &store_);
    EXPECT_EQ(dry.log, recorder.log) << "the dry run";
    return summary;
  }

  TempDir root_;
  MemoryJournalStore store_;
};

TEST_F(SelectionTest, FilesOfTwoFoldersAreOneRunNumberedInTheOrderGivenAndUndoneAPartAtATime) {
  const Tree before = Snapshot(root_.path());
  RenameRecorder recorder;
  const RunSummary summary =
      RunBoth({At("B/z.txt"), At("A/y.txt"), At("A/x.txt")}, Numbered(), recorder);
  ASSERT_FALSE(summary.error) << summary.error.message();
  EXPECT_EQ(summary.renamed, 3u);
  EXPECT_EQ(root_.Names("A"), (std::set<std::string>{"2 y.txt", "3 x.txt", "left.txt"}));
  EXPECT_EQ(root_.Names("B"), (std::set<std::string>{"1 z.txt", "left.txt"}));
  // Each folder told before its files, in the order of their first files.
  EXPECT_EQ(recorder.Lines({"folder", "rename"}),
            (std::vector<std::string>{"folder " + At("B") + "/", "rename 0 z.txt > 1 z.txt",
                                      "folder " + At("A") + "/", "rename 1 y.txt > 2 y.txt",
                                      "rename 2 x.txt > 3 x.txt"}));
  // One run in the history, over both folders.
  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(store_, runs));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].record.FolderCount(), 2u);
  EXPECT_EQ(runs[0].record.renamed, 3u);

  // The part in A alone, then B's: the run is undone once both are.
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store_, At("A"), target));
  RenameRecorder undo_a;
  EXPECT_EQ(Undo(target, &store_, undo_a).renamed, 2u);
  EXPECT_EQ(root_.Names("A"), (std::set<std::string>{"x.txt", "y.txt", "left.txt"}));
  EXPECT_EQ(root_.Names("B"), (std::set<std::string>{"1 z.txt", "left.txt"}));
  EXPECT_EQ(FindUndo(PosixFileSystem(), store_, At("A"), target), JournalError::kNoRun)
      << "A's part is undone";
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store_, At("B"), target));
  RenameRecorder undo_b;
  EXPECT_EQ(Undo(target, &store_, undo_b).renamed, 1u);
  EXPECT_EQ(Snapshot(root_.path()), before);
  ASSERT_FALSE(LoadJournals(store_, runs));
  EXPECT_TRUE(runs[0].record.undone);
}

TEST_F(SelectionTest, TheLastRunIsUndoneAsOneOverEveryFolder) {
  const Tree before = Snapshot(root_.path());
  RenameRecorder recorder;
  ASSERT_FALSE(RunBoth({At("A/x.txt"), At("B/z.txt")}, Numbered(), recorder).error);
  // The newest run anywhere, and the run found from one of its folders
  // taken back whole, as Ctrl+Z takes back a selection: the dry run first.
  for (const bool newest : {true, false}) {
    SCOPED_TRACE(newest ? "the newest run" : "whole, from its first folder");
    UndoTarget preview;
    ASSERT_FALSE(newest ? FindNewestUndo(DryRunFileSystem(), store_, preview)
                        : FindUndo(DryRunFileSystem(), store_, At("A"), preview, true));
    EXPECT_TRUE(preview.Whole());
    RenameRecorder would;
    EXPECT_EQ(Undo(preview, nullptr, would).renamed, 2u);
    EXPECT_EQ(would.Lines("folder").size(), 2u) << "each folder told";
  }
  UndoTarget target;
  ASSERT_FALSE(FindNewestUndo(PosixFileSystem(), store_, target));
  RenameRecorder undone;
  EXPECT_EQ(Undo(target, &store_, undone).renamed, 2u);
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_EQ(FindNewestUndo(PosixFileSystem(), store_, target), JournalError::kNoRun);
}

TEST_F(SelectionTest, AFileThatCannotBeRenamedRefusesTheSelectionBeforeAnyRename) {
  root_.AddDirectory("A/sub");
  root_.AddFile("A/.hidden");
  ASSERT_EQ(::mkfifo((root_ / "A/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::link((root_ / "A/x.txt").c_str(), (root_ / "B/x-link.txt").c_str()), 0);
  root_.AddFile("A/gone.txt");
  ASSERT_EQ(::unlink((root_ / "A/gone.txt").c_str()), 0);
  const struct {
    const char* name;
    std::string refused;  // given after A/x.txt
    std::error_code why;
  } kCases[] = {
      {"given twice", At("A/x.txt"), EngineError::kGivenTwice},
      {"given twice, spelt another way", At("B/../A/x.txt"), EngineError::kGivenTwice},
      {"given twice, as another link of it", At("B/x-link.txt"), EngineError::kGivenTwice},
      {"a directory", At("A/sub"), EngineError::kNotOrdinaryFile},
      {"a directory, its slash last", At("A/sub/"), EngineError::kNotOrdinaryFile},
      {"a hidden file", At("A/.hidden"), EngineError::kNotOrdinaryFile},
      {"a FIFO", At("A/fifo"), EngineError::kNotOrdinaryFile},
      {"a file gone before the run", At("A/gone.txt"), Errno(ENOENT)},
      {"in a folder that is not there", At("C/x.txt"), Errno(ENOENT)},
  };
  const Tree before = Snapshot(root_.path());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (FileSystem* fs : {&DryRunFileSystem(), &PosixFileSystem()}) {
      RenameRecorder recorder;
      const RunSummary summary = ConvertSelection(*fs, {At("A/x.txt"), c.refused, At("B/z.txt")},
                                                  Numbered(), recorder, &store_);
      EXPECT_EQ(summary.error, c.why) << summary.error.message();
      EXPECT_EQ(summary.file, c.refused);
      EXPECT_TRUE(recorder.Lines({"file", "rename", "failed"}).empty());
    }
    EXPECT_EQ(Snapshot(root_.path()), before);
  }
  EXPECT_TRUE(store_.files.empty()) << "no journal for a run that never began";
}

TEST_F(SelectionTest, TheFiltersAndAnOrderApplyToTheSelection) {
  const std::string big(100, 'b');
  root_.AddFile("B/big.txt", &big);
  RenameOptions o = Numbered();
  o.OrderBy = RenameOptions::Order::kSize;
  o.Exclude = {"y*"};
  RenameRecorder recorder;
  // Sizes: "A/x.txt" 7 bytes, "B/z.txt" 7, "B/big.txt" 100; ties keep the
  // order given.
  const RunSummary summary =
      RunBoth({At("B/big.txt"), At("A/y.txt"), At("B/z.txt"), At("A/x.txt")}, o, recorder);
  ASSERT_FALSE(summary.error);
  EXPECT_EQ(root_.Names("A"), (std::set<std::string>{"2 x.txt", "y.txt", "left.txt"}));
  EXPECT_EQ(root_.Names("B"), (std::set<std::string>{"1 z.txt", "3 big.txt", "left.txt"}));
  EXPECT_EQ(recorder.Lines({"folder", "left out"}),
            (std::vector<std::string>{"folder " + At("B") + "/", "folder " + At("A") + "/",
                                      "left out y.txt"}));
}

TEST_F(SelectionTest, CompanionsOfASelectionMakeSetsWithinEachFolder) {
  root_.AddFiles({"A/IMG_1.CR2", "A/IMG_1.JPG", "A/IMG_1.CR2.xmp", "B/IMG_1.CR2"});
  RenameOptions o = Numbered();
  o.WithCompanions = true;
  RenameRecorder recorder;
  const RunSummary summary =
      RunBoth({At("A/IMG_1.JPG"), At("B/IMG_1.CR2"), At("A/IMG_1.CR2.xmp"), At("A/IMG_1.CR2")}, o,
              recorder);
  ASSERT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 4u);
  EXPECT_EQ(root_.Names("A"),
            (std::set<std::string>{"1 IMG_1.JPG", "1 IMG_1.CR2", "1 IMG_1.CR2.xmp", "x.txt",
                                   "y.txt", "left.txt"}));
  EXPECT_EQ(root_.Names("B"), (std::set<std::string>{"2 IMG_1.CR2", "z.txt", "left.txt"}));
}

}  // namespace
}  // namespace zav
