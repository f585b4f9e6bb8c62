// SPDX-License-Identifier: MIT
// A run or an undo killed at each moment its journal is written, as the
// kill would leave the journal; then every run is taken back, on the same
// directory and on another, and none is ever refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::MemoryJournalStore;
using testing::Snapshot;
using testing::TempDir;

// Where a journal's write can die.
enum class Write { kCreate, kSlice, kRecord };  // Create, AppendDurably, Append
enum class Moment { kBefore, kMidway, kAfter };

// The journals of a process that is killed at one write: that write is
// left as the kill leaves it (not made, half made, or made whole), and
// nothing is written after it. Reads see what is on disk.
class DyingStore final : public JournalStore {
 public:
  DyingStore(MemoryJournalStore& disk, Write write, int occurrence, Moment moment)
      : disk_(disk), write_(write), occurrence_(occurrence), moment_(moment) {}

  bool Killed() const { return killed_; }

  const std::string& Folder() const override { return disk_.Folder(); }
  std::error_code List(std::vector<std::string>& names) override { return disk_.List(names); }
  std::error_code Read(const std::string& name, std::string& bytes) override {
    return disk_.Read(name, bytes);
  }
  std::error_code Create(const std::string& name, std::string_view bytes) override {
    return Made(Write::kCreate, bytes, [&](std::string_view made) {
      if (auto error = disk_.Create(name, made)) return error;
      held_.insert(name);
      return std::error_code();
    });
  }
  std::error_code Append(const std::string& name, std::string_view bytes) override {
    return Made(Write::kRecord, bytes,
                [&](std::string_view made) { return disk_.Append(name, made); });
  }
  std::error_code AppendDurably(const std::string& name, std::string_view bytes) override {
    return Made(Write::kSlice, bytes,
                [&](std::string_view made) { return disk_.AppendDurably(name, made); });
  }
  std::error_code Remove(const std::string& name) override {
    return killed_ ? std::error_code() : disk_.Remove(name);
  }
  std::error_code Claim(const std::string& name) override {
    if (auto error = disk_.Claim(name)) return error;
    held_.insert(name);
    return {};
  }
  std::error_code InUse(const std::string& name) override { return disk_.InUse(name); }
  std::error_code Truncate(const std::string& name, std::size_t size) override {
    return killed_ ? std::error_code() : disk_.Truncate(name, size);
  }
  // A killed process keeps its holds until it is gone: see Die.
  void Release(const std::string& name) override {
    if (!killed_) {
      disk_.Release(name);
      held_.erase(name);
    }
  }
  std::error_code NextSequence(std::uint64_t at_least, std::uint64_t& number) override {
    return disk_.NextSequence(at_least, number);
  }
  // The process is gone: its locks with it.
  void Die() {
    for (const std::string& name : held_) disk_.Release(name);
    held_.clear();
  }

 private:
  template <typename Make>
  std::error_code Made(Write write, std::string_view bytes, Make make) {
    if (killed_) return {};
    if (write != write_ || ++seen_ != occurrence_) return make(bytes);
    killed_ = true;
    if (moment_ == Moment::kBefore) return {};
    // A journal made under its name before it is written, as earlier
    // versions made it, shows half its first write; ours shows none.
    if (moment_ == Moment::kMidway) return make(bytes.substr(0, bytes.size() / 2));
    return make(bytes);
  }

  MemoryJournalStore& disk_;
  const Write write_;
  const int occurrence_;
  const Moment moment_;
  int seen_ = 0;
  // Written by the thread that plans the run, read by the one that renames.
  std::atomic<bool> killed_ = false;
  std::set<std::string> held_;
};

// Stops the run or the undo at its next file once the store died, as the
// kill would have.
class StopsWhenKilled : public ProgressObserver {
 public:
  explicit StopsWhenKilled(const DyingStore& store) : store_(store) {}
  bool StopRequested() override { return store_.Killed(); }

 private:
  const DyingStore& store_;
};

RunSummary RunOver(const TempDir& dir, bool lower_case, JournalStore& store,
                   ProgressObserver& observer) {
  RenameOptions options;
  options.UnderscoresToSpaces = !lower_case;
  options.LowerCase = lower_case;
  DirectoryListing listing;
  return ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), observer, &store);
}

// Takes back every run on `dir`, newest first, until none is left.
void UndoAll(const TempDir& dir, JournalStore& store, int& undos) {
  for (;;) {
    UndoTarget target;
    const std::error_code found = FindUndo(PosixFileSystem(), store, dir.path(), target);
    if (found == JournalError::kNoRun) return;
    ASSERT_FALSE(found) << "an undo refused: " << found.message();
    ProgressObserver quiet;
    const RunSummary summary = Undo(target, &store, quiet);
    ASSERT_FALSE(summary.error) << summary.error.message();
    ASSERT_FALSE(summary.unrecorded) << summary.unrecorded.message();
    ASSERT_LT(++undos, 10) << "an undo that never ends";
  }
}

TEST(KillAndUndoTest, AJournalKilledAtAnyWriteNeverStopsAnUndo) {
  // 300 files: the plan in two slices, of 128 and 172 files, the second
  // written while the first is renamed.
  const struct {
    const char* name;
    bool in_undo;  // the kill falls in an undo of the last run, not in the run
    Write write;
    int occurrence;
    Moment moment;
  } cases[] = {
      {"run: creating the journal, before", false, Write::kCreate, 1, Moment::kBefore},
      {"run: creating the journal, midway", false, Write::kCreate, 1, Moment::kMidway},
      {"run: creating the journal, after", false, Write::kCreate, 1, Moment::kAfter},
      {"run: the second slice, before", false, Write::kSlice, 1, Moment::kBefore},
      {"run: the second slice, midway", false, Write::kSlice, 1, Moment::kMidway},
      {"run: the second slice, after", false, Write::kSlice, 1, Moment::kAfter},
      {"run: the closing record, before", false, Write::kRecord, 1, Moment::kBefore},
      {"run: the closing record, midway", false, Write::kRecord, 1, Moment::kMidway},
      {"run: the closing record, after", false, Write::kRecord, 1, Moment::kAfter},
      {"undo: its mark, before", true, Write::kRecord, 1, Moment::kBefore},
      {"undo: its mark, midway", true, Write::kRecord, 1, Moment::kMidway},
      {"undo: its mark, after", true, Write::kRecord, 1, Moment::kAfter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d, e;
    for (int i = 0; i < 300; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "File_%03d", i);
      d.AddFile(name);
    }
    e.AddFile("x_1");
    const auto d_before = Snapshot(d.path());
    const auto e_before = Snapshot(e.path());
    MemoryJournalStore disk;
    ProgressObserver quiet;
    ASSERT_EQ(RunOver(d, false, disk, quiet).renamed, 300u);
    ASSERT_EQ(RunOver(e, false, disk, quiet).renamed, 1u);
    const auto d_between = Snapshot(d.path());

    if (c.in_undo) {
      ASSERT_EQ(RunOver(d, true, disk, quiet).renamed, 300u);
      DyingStore dying(disk, c.write, c.occurrence, c.moment);
      UndoTarget target;
      ASSERT_FALSE(FindUndo(PosixFileSystem(), dying, d.path(), target));
      StopsWhenKilled observer(dying);
      (void)Undo(target, &dying, observer);
      dying.Die();
      EXPECT_EQ(Snapshot(d.path()), d_between) << "the undo ended before its mark";
    } else {
      DyingStore dying(disk, c.write, c.occurrence, c.moment);
      StopsWhenKilled observer(dying);
      (void)RunOver(d, true, dying, observer);
      ASSERT_TRUE(dying.Killed());
      dying.Die();
    }

    // The other directory first: the dying journal is newer than its run.
    int undos = 0;
    UndoAll(e, disk, undos);
    EXPECT_EQ(Snapshot(e.path()), e_before);
    UndoAll(d, disk, undos);
    EXPECT_EQ(Snapshot(d.path()), d_before);
    UndoTarget none;
    EXPECT_EQ(FindNewestUndo(PosixFileSystem(), disk, none), JournalError::kNoRun);
  }
}

}  // namespace
}  // namespace zav
