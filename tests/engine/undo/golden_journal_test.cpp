// SPDX-License-Identifier: MIT
// Journals as each earlier version of the program wrote them over real trees
// (tests/engine/journals, made by scripts/golden-journals.sh with the
// program of each version): every one reads back as that version wrote it,
// its new names made again where it does not keep them, and its undo gives
// back the tree that version's own undo gave back.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/memory_directory.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"

namespace zav {
namespace {

using testing::JournalFile;
using testing::MemoryDirectory;
using testing::MemoryFileSystem;
using testing::MemoryJournalStore;
using testing::RenameRecorder;

// What a NAME.tree file says of the journal NAME.journal: the directory and
// its identity, the options as recorded, the entries before the run, after
// it and after its undo (each a path below the directory with what it is
// and which file), the plan with the new names that version gave, how the
// run ended, and how many files the undo gave back of how many.
struct GoldenTree {
  std::string directory;
  FileIdentity directory_id;
  std::string options;
  MemoryDirectory::Entries before, after_run, after_undo;
  std::vector<JournalFile> planned;
  bool closed = true;
  std::size_t renamed = 0, failed = 0;
  bool interrupted = false;
  // "place, count, category, value" or, before version 3, "old, new, reason".
  std::vector<std::string> failures;
  std::size_t given_back = 0, undone_files = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

BirthTime ParseBirth(const std::string& text) {
  if (text == "unknown") return {};
  const std::size_t dot = text.find('.');
  return {std::stoll(text.substr(0, dot)), std::uint32_t(std::stoul(text.substr(dot + 1))), true};
}

GoldenTree ReadTree(const std::string& text) {
  GoldenTree tree;
  MemoryDirectory::Entries* entries = nullptr;
  bool planned = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    if (line == "before" || line == "after run" || line == "after undo") {
      entries = line == "before"      ? &tree.before
                : line == "after run" ? &tree.after_run
                                      : &tree.after_undo;
      planned = false;
    } else if (line == "planned") {
      entries = nullptr;
      planned = true;
    } else if (f[0] == "directory" && f.size() == 5) {
      tree.directory_id = {std::stoull(f[1]), std::stoull(f[2]), ParseBirth(f[3])};
      tree.directory = f[4];
    } else if (f[0] == "options" && f.size() == 2) {
      tree.options = f[1];
    } else if (line == "not closed") {
      tree.closed = false;
      planned = false;
    } else if (f[0] == "closing" && f.size() == 4) {
      tree.renamed = std::stoull(f[1]);
      tree.failed = std::stoull(f[2]);
      tree.interrupted = f[3] == "interrupted";
      planned = false;
    } else if (f[0] == "failure") {
      tree.failures.push_back(line.substr(8));
    } else if (f[0] == "undo" && f.size() == 3) {
      tree.given_back = std::stoull(f[1]);
      tree.undone_files = std::stoull(f[2]);
    } else if (entries && f.size() == 4) {
      const EntryKind kind = f[0] == "dir" ? EntryKind::kDirectory : EntryKind::kFile;
      (*entries)[f[3]] = {kind, std::stoull(f[1]), ParseBirth(f[2])};
    } else if (planned && f.size() == 4) {
      tree.planned.emplace_back(f[2], f[3], std::stoull(f[0]), ParseBirth(f[1]));
    } else {
      ADD_FAILURE() << "a line of no known shape: " << line;
    }
  }
  return tree;
}

// Entries and planned files as a .tree file writes them, so that a
// difference reads as one.
std::string BirthText(const BirthTime& birth) {
  if (!birth.known) return "unknown";
  std::string nanoseconds = std::to_string(birth.nanoseconds);
  return std::to_string(birth.seconds) + "." + std::string(9 - nanoseconds.size(), '0') +
         nanoseconds;
}

std::vector<std::string> Lines(const MemoryDirectory::Entries& entries) {
  std::vector<std::string> lines;
  for (const auto& [path, e] : entries)
    lines.push_back(std::string(e.kind == EntryKind::kDirectory ? "dir" : "file") + "\t" +
                    std::to_string(e.inode) + "\t" + BirthText(e.birth) + "\t" + path);
  return lines;
}

std::vector<std::string> Lines(const std::vector<JournalFile>& files) {
  std::vector<std::string> lines;
  for (const JournalFile& f : files)
    lines.push_back(std::to_string(f.inode) + "\t" + BirthText(f.birth) + "\t" + f.old_name + "\t" +
                    f.new_name);
  return lines;
}

// A failure in the words of a .tree file.
std::string Described(const JournalFailure& f) {
  if (!f.old_name.empty()) return f.old_name + "\t" + f.new_name + "\t" + f.reason;
  return std::to_string(f.place) + "\t" + std::to_string(f.count) + "\t" +
         f.error.category().name() + "\t" + std::to_string(f.error.value());
}

// "version-4-made" as a test's name: "Version4Made".
std::string TestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param; *c; ++c) {
    if (*c != '-') name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
    upper = *c == '-';
  }
  return name;
}

class GoldenJournalTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string base = std::string(ZAV_JOURNALS_DIR "/") + GetParam();
    journal_ = ReadFile(base + ".journal");
    tree_ = ReadTree(ReadFile(base + ".tree"));
  }

  std::string journal_;
  GoldenTree tree_;
};

// The run reads back as it was written: its directory and options, every
// planned file with its identity and the new name that version gave it
// (made again here from the recorded options where the journal does not
// keep the names: a change to how a name is made fails here), and how the
// run ended.
TEST_P(GoldenJournalTest, ReadsBackAsWritten) {
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(journal_, record));
  EXPECT_EQ(record.directory, tree_.directory);
  EXPECT_EQ(record.directory_id, tree_.directory_id);
  EXPECT_EQ(record.directory_id.birth, tree_.directory_id.birth);
  EXPECT_EQ(record.options, tree_.options);
  EXPECT_EQ(record.plan.Count(), tree_.planned.size());
  EXPECT_EQ(Lines(testing::PlanFiles(record.plan)), Lines(tree_.planned));
  EXPECT_EQ(record.closed, tree_.closed);
  EXPECT_EQ(record.renamed, tree_.renamed);
  EXPECT_EQ(record.failed, tree_.failed);
  EXPECT_EQ(record.interrupted, tree_.interrupted);
  std::vector<std::string> failures;
  for (const JournalFailure& f : record.failures) failures.push_back(Described(f));
  EXPECT_EQ(failures, tree_.failures);
  EXPECT_FALSE(record.undone);
  EXPECT_FALSE(record.tail_damaged);
  EXPECT_FALSE(RenamedNothing(record));
}

// Found as the directory's last run and undone there, the run gives back
// exactly the tree that version's own undo gave back, as many files of as
// many; the history then tells it undone.
TEST_P(GoldenJournalTest, IsUndoneExactly) {
  MemoryDirectory directory(tree_.directory, tree_.directory_id, tree_.after_run);
  MemoryFileSystem fs(directory);
  MemoryJournalStore store;
  const std::string name = "run-00000000000000000001.journal";
  store.files[name] = journal_;
  UndoTarget target;
  ASSERT_FALSE(FindUndo(fs, store, tree_.directory, target));
  EXPECT_EQ(target.run.name, name);
  RenameRecorder recorder;
  const RunSummary summary = Undo(target, &store, recorder);
  EXPECT_FALSE(summary.error) << summary.error.message();
  EXPECT_FALSE(summary.unrecorded);
  EXPECT_FALSE(summary.stopped);
  EXPECT_EQ(summary.renamed, tree_.given_back);
  EXPECT_EQ(summary.processed, tree_.undone_files);
  EXPECT_EQ(Lines(directory.entries()), Lines(tree_.after_undo));
  for (const auto& event : recorder.events)
    EXPECT_FALSE(event.reason) << event.old_name << " > " << event.new_name << ": "
                               << event.reason.message();

  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(store, runs));
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_FALSE(runs[0].error);
  EXPECT_TRUE(runs[0].record.undone);
  EXPECT_FALSE(runs[0].record.partly_undone);
  EXPECT_EQ(runs[0].record.renamed, tree_.renamed);
  EXPECT_EQ(runs[0].record.failed, tree_.failed);
  EXPECT_EQ(FindUndo(fs, store, tree_.directory, target), JournalError::kNoRun);
}

// Each journal beside the program that wrote it: version 1 (inode numbers
// alone), 2 (birth times, failures as text), 3 (failures by place), and 4
// (the plan in slices), over the same tree; version 4's names made again
// from sets of options that between them take every step and option of the
// names, its names kept from the files' tags, and runs of several slices
// stopped by SIGINT, killed by SIGKILL, and killed in the middle of writing
// a slice. version-3 is the journal of an earlier run of that version, with
// that run's identities; its tree was written by hand from the journal.
INSTANTIATE_TEST_SUITE_P(EveryVersion, GoldenJournalTest,
                         ::testing::Values("version-1", "version-2", "version-3", "version-3-moves",
                                           "version-4-moves", "version-4-made", "version-4-swapped",
                                           "version-4-inserted", "version-4-kept",
                                           "version-4-interrupted", "version-4-killed",
                                           "version-4-cut"),
                         TestName);

}  // namespace
}  // namespace zav
