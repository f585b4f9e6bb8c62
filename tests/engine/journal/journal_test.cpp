// SPDX-License-Identifier: MIT
// The run journal: its bytes, its damage, and how its runs end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/run_journal.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::AsVersion;
using testing::EncodeClosing;
using testing::EncodeClosingVersion2;
using testing::EncodeClosingVersion3;
using testing::JournalFile;
using testing::MemoryJournalStore;
using testing::PlanOf;
using testing::PlanVersion3;
using testing::PlanVersion4;

const std::vector<JournalFile> kSampleFiles = {{"a_b.mp3", "a b.mp3", 11, {1765800000, 5, true}},
                                               {"line\nbreak 3:x", "sub/new\xff name", 12},
                                               {"c", "d", 7, {1765799999, 999999999, true}}};

// Two slices: the first two files, then the third.
std::string SamplePlan() {
  return PlanOf("/home/u/Music", {64769, 1234}, kSampleFiles, "--underscores-to-spaces", 1765800000,
                2);
}

// The checksum is CRC-32 as zlib computes it, for any length and alignment,
// and carried on over more bytes.
TEST(JournalFormatTest, ChecksumIsCrc32) {
  const struct {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {{"", 0},
               {"a", 0xe8b7be43},
               {"123456789", 0xcbf43926},
               {"The quick brown fox jumps over the lazy dog", 0x414fa339}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(JournalChecksum(c.bytes), c.crc);
    const std::string shifted = "x" + c.bytes;
    EXPECT_EQ(JournalChecksum(std::string_view(shifted).substr(1)), c.crc);
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
      EXPECT_EQ(JournalChecksumOn(JournalChecksum(c.bytes.substr(0, cut)), c.bytes.substr(cut)),
                c.crc);
  }
}

TEST(JournalFormatTest, PlanClosingAndUndoneReadBackExactly) {
  const std::vector<JournalFailure> failures = {
      {1, std::make_error_code(std::errc::file_exists)},
      {7, EngineError::kHiddenName},
      {9, std::make_error_code(std::errc::filename_too_long)},
      {12, JournalError::kFileChanged}};
  const std::string bytes = SamplePlan() + EncodeClosing(1, 1, true, 3, failures) + EncodeUndone(7);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(bytes, record));
  EXPECT_EQ(record.directory, "/home/u/Music");
  EXPECT_EQ(record.directory_id, (FileIdentity{64769, 1234}));
  EXPECT_EQ(record.time, 1765800000);
  EXPECT_EQ(record.options, "--underscores-to-spaces");
  EXPECT_EQ(record.plan.Count(), 3u);
  EXPECT_EQ(record.plan.Slices(), 2u);
  EXPECT_EQ(testing::PlanFiles(record.plan), kSampleFiles);
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(record.renamed, 1u);
  EXPECT_EQ(record.failed, 1u);
  EXPECT_TRUE(record.interrupted);
  EXPECT_EQ(record.failures, failures);
  EXPECT_TRUE(record.undone);
  EXPECT_FALSE(record.tail_damaged);
  // A slice is read alone, its names NUL-terminated for the system calls.
  std::vector<PlannedFile> files;
  std::string names;
  ASSERT_FALSE(record.plan.Read(1, files, names));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].place, 2u);
  EXPECT_EQ(files[0].old_name, "c");
  EXPECT_EQ(files[0].old_name.data()[1], '\0');
  EXPECT_EQ(files[0].new_name.data()[1], '\0');
}

// A journal of version 4 keeps no new names when they follow from the
// options: they are made again, each from its file's place in the run, with
// every option it records keeping its meaning. Made otherwise than the run
// made them, its slice is refused as damaged, and none of its files is
// taken back.
TEST(JournalFormatTest, AVersion4JournalMakesItsNewNamesAgainFromItsOptions) {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.Insert = true;
  options.NumberStart = 1;
  options.NumberWidth = 2;
  const std::vector<JournalFile> planned = {{"a_x.mp3", "01 a x.mp3", 10},
                                            {"b_y.mp3", "02 b y.mp3", 11}};
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(PlanVersion4("/d", {1, 2}, planned, &options), record));
  EXPECT_EQ(testing::PlanFiles(record.plan), planned);
  RenameOptions other = options;
  other.NumberStart = 2;
  ASSERT_FALSE(DecodeJournal(PlanVersion4("/d", {1, 2}, planned, &other), record));
  std::vector<PlannedFile> files;
  std::string names;
  EXPECT_EQ(record.plan.Read(0, files, names), JournalError::kDamaged);
  // Kept in the slices, the names are the run's whatever its options say.
  ASSERT_FALSE(DecodeJournal(PlanVersion4("/d", {1, 2}, planned), record));
  EXPECT_EQ(testing::PlanFiles(record.plan), planned);
}

// A failure costs a few bytes whatever its names: its place and its code;
// files in a row that failed alike cost one line.
TEST(JournalFormatTest, AFailureIsRecordedByPlaceAndCode) {
  const std::error_code too_long = std::make_error_code(std::errc::filename_too_long);
  const std::string closing = EncodeClosing(0, 1, false, 5, {{42, too_long}});
  // Less the seal: "end ", eight hex digits and a newline.
  EXPECT_EQ(closing.substr(0, closing.size() - 13),
            "closing 0 1 finished 1 5\nfailure 42 generic 36\n");

  MemoryJournalStore store;
  RunJournal journal(store);
  ASSERT_FALSE(journal.Begin(SamplePlan(), 3, "/home/u/Music", {64769, 1234}));
  const std::error_code taken = std::make_error_code(std::errc::file_exists);
  for (const std::size_t place : {3, 4, 5, 7, 8}) journal.Failed(place, too_long);
  journal.Failed(9, taken);
  journal.Failed(10, too_long);
  ASSERT_FALSE(journal.Finish(0, false));
  const std::string& bytes = store.files.begin()->second;
  EXPECT_NE(bytes.find("closing 0 7 finished 4 3\nfailure 3-5 generic 36\nfailure 7-8 generic "
                       "36\nfailure 9 generic 17\nfailure 10 generic 36\nend "),
            std::string::npos)
      << bytes;
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(bytes, record));
  EXPECT_EQ(record.failed, 7u);
  EXPECT_EQ(record.failures, (std::vector<JournalFailure>{
                                 {3, too_long, 3}, {7, too_long, 2}, {9, taken}, {10, too_long}}));
}

// Each version closes a run its own way; a closing record of another
// version's shape, or naming an error the journal does not know, is left
// out as damaged.
TEST(JournalFormatTest, EachVersionReadsItsOwnClosingRecord) {
  const std::vector<JournalFailure> texts = {{"c", "d", "File exists"}};
  const std::vector<JournalFailure> codes = {{3, std::make_error_code(std::errc::file_exists)}};
  const std::string version3 = PlanVersion3("/home/u/Music", {64769, 1234}, kSampleFiles);
  const std::vector<JournalFile> unborn = {{"a", "b", 5}};
  const struct {
    const char* name;
    std::string plan;
    std::string closing;
    bool read;
    std::vector<JournalFailure> failures;
  } cases[] = {
      {"version 2, texts", AsVersion(version3, kJournalMagicVersion2),
       EncodeClosingVersion2(1, 1, false, texts), true, texts},
      {"version 1, texts", AsVersion(PlanVersion3("/d", {1, 2}, unborn), kJournalMagicVersion1),
       EncodeClosingVersion2(1, 1, false, texts), true, texts},
      {"version 2, codes",
       AsVersion(version3, kJournalMagicVersion2),
       EncodeClosingVersion3(1, 1, false, codes),
       false,
       {}},
      {"version 3, codes", version3, EncodeClosingVersion3(1, 1, false, codes), true, codes},
      {"version 3, texts", version3, EncodeClosingVersion2(1, 1, false, texts), false, {}},
      {"version 3, counting the planned files",
       version3,
       EncodeClosing(1, 1, false, 3, codes),
       false,
       {}},
      {"version 4, codes", SamplePlan(), EncodeClosing(1, 1, false, 3, codes), true, codes},
      {"version 4, without the planned files",
       SamplePlan(),
       EncodeClosingVersion3(1, 1, false, codes),
       false,
       {}},
      {"version 4, counting other files",
       SamplePlan(),
       EncodeClosing(1, 1, false, 2, codes),
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord record;
    ASSERT_FALSE(DecodeJournal(c.plan + c.closing, record));
    EXPECT_EQ(record.closed, c.read);
    EXPECT_EQ(record.tail_damaged, !c.read);
    EXPECT_EQ(record.failures, c.failures);
  }
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(
      version3 + EncodeClosing(1, 1, false, SIZE_MAX, 1, "failure 3 nothing 17\n"), record));
  EXPECT_TRUE(record.tail_damaged) << "an error of no category the journal knows";
}

// A plan cut short in a slice, as a crash while writing it leaves it, holds
// the slices before: none of that slice's files had been renamed. Cut in
// its header, it stands for a run that renamed nothing (its first write was
// never whole); with any byte changed, the plan is refused as a whole; a
// record after it that is cut or changed is only left out. What is read
// whole ends where the cut record starts.
TEST(JournalFormatTest, ACutSliceEndsThePlanAndDamageRefusesIt) {
  const std::string plan = SamplePlan();
  const std::size_t second = plan.rfind("slice ");
  const std::size_t header = plan.find("slice ");
  const std::string closing = EncodeClosing(2, 0, false, 3, {});
  const std::string whole = plan + closing;
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    RunRecord record;
    const std::error_code error = DecodeJournal(whole.substr(0, cut), record);
    ASSERT_FALSE(error);
    if (cut < header) {
      EXPECT_TRUE(record.unwritten);
      EXPECT_TRUE(RenamedNothing(record));
      continue;
    }
    EXPECT_FALSE(record.unwritten);
    EXPECT_EQ(record.plan.Count(), cut < second ? 0u : cut < plan.size() ? 2u : 3u);
    EXPECT_EQ(RenamedNothing(record), cut < second);
    EXPECT_FALSE(record.closed);
    EXPECT_EQ(record.tail_damaged, cut > plan.size());
    EXPECT_EQ(record.whole, cut < second ? header : cut < plan.size() ? second : plan.size());
  }
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(whole, record));
  EXPECT_EQ(record.whole, whole.size());
  for (std::size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE("byte changed at " + std::to_string(at));
    std::string changed = whole;
    changed[at] = char(changed[at] ^ 0x01);
    RunRecord record;
    const std::error_code error = DecodeJournal(changed, record);
    // A record after the slices that is none the journal knows may be one of them.
    if (at < plan.size() + std::string_view("closing ").size()) {
      EXPECT_EQ(error, JournalError::kDamaged);
    } else {
      EXPECT_FALSE(error);
      EXPECT_EQ(record.plan.Count(), 3u);
      EXPECT_FALSE(record.closed);
    }
  }
}

// A journal read as the history reads it (its header, the first line of
// each slice, the records after the plan) says what the whole journal says:
// cut at every byte, or with any byte changed. Damage inside a slice's
// files shows only when the slice is read, as kDamaged; every slice read
// back holds the files the whole journal holds.
TEST(JournalSummaryTest, ReadsAsTheWholeJournalReads) {
  RenameOptions made;
  made.UnderscoresToSpaces = true;
  const std::vector<JournalFile> underscores = {{"a_x", "a x", 10}, {"b_y", "b y", 11}};
  const std::vector<JournalFailure> failures = {{1, std::make_error_code(std::errc::file_exists)}};
  const struct {
    const char* name;
    std::string bytes;
    bool every_byte = true;
  } journals[] = {
      {"two slices, closed and undone",
       SamplePlan() + EncodeClosing(1, 1, false, 3, failures) + EncodeUndone(7)},
      {"partly undone",
       SamplePlan() + EncodeClosing(3, 0, false, 3, {}) + EncodePartlyUndone(8, 1, 2)},
      {"renumbered between its slices",
       [] {
         std::string bytes = SamplePlan();
         bytes.insert(bytes.rfind("slice "), EncodeRenumbered(4));
         return bytes + EncodeClosing(3, 0, false, 3, {});
       }()},
      {"version 4, its names made again",
       PlanVersion4("/d", {1, 2}, underscores, &made, "--underscores-to-spaces", 5, 1) +
           EncodeClosing(2, 0, false, 2, {})},
      {"version 3",
       PlanVersion3("/d", {1, 2}, underscores) + EncodeClosingVersion3(2, 0, false, {})},
      {"a header longer than the first read",
       PlanOf("/d", {1, 2}, underscores, std::string(200'000, 'x')) +
           EncodeClosing(2, 0, false, 2, {}),
       false},
  };
  auto agree = [](const std::string& bytes) {
    RunRecord whole, summary;
    const std::error_code error = DecodeJournal(bytes, whole);
    MemoryJournalStore store;
    store.files["run-00000000000000000001.journal"] = bytes;
    const std::error_code summarized =
        ReadJournalSummary(store, "run-00000000000000000001.journal", summary);
    std::vector<PlannedFile> files;
    std::string names;
    std::vector<JournalFile> read;
    std::error_code slice_error;
    for (std::size_t s = 0; !summarized && s < summary.plan.Slices() && !slice_error; ++s) {
      slice_error = summary.plan.Read(s, files, names);
      for (const PlannedFile& file : files)
        read.emplace_back(std::string(file.old_name), std::string(file.new_name), file.inode,
                          file.birth);
    }
    if (error) {
      EXPECT_TRUE(summarized == error || slice_error == JournalError::kDamaged)
          << summarized.message();
      return;
    }
    ASSERT_FALSE(summarized) << summarized.message();
    EXPECT_FALSE(slice_error);
    EXPECT_EQ(read, testing::PlanFiles(whole.plan));
    EXPECT_EQ(summary.directory, whole.directory);
    EXPECT_EQ(summary.directory_id, whole.directory_id);
    EXPECT_EQ(summary.time, whole.time);
    EXPECT_EQ(summary.options, whole.options);
    EXPECT_EQ(summary.plan.Count(), whole.plan.Count());
    EXPECT_EQ(summary.closed, whole.closed);
    EXPECT_EQ(summary.renamed, whole.renamed);
    EXPECT_EQ(summary.failed, whole.failed);
    EXPECT_EQ(summary.failures, whole.failures);
    EXPECT_EQ(summary.undone, whole.undone);
    EXPECT_EQ(summary.partly_undone, whole.partly_undone);
    EXPECT_EQ(summary.given_back, whole.given_back);
    EXPECT_EQ(summary.left, whole.left);
    EXPECT_EQ(summary.tail_damaged, whole.tail_damaged);
    EXPECT_EQ(summary.whole, whole.whole);
    EXPECT_EQ(summary.unwritten, whole.unwritten);
    EXPECT_EQ(summary.renumbered, whole.renumbered);
  };
  for (const auto& journal : journals) {
    SCOPED_TRACE(journal.name);
    agree(journal.bytes);
    if (!journal.every_byte) continue;
    for (std::size_t cut = 0; cut <= journal.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      agree(journal.bytes.substr(0, cut));
    }
    for (std::size_t at = 0; at < journal.bytes.size(); ++at) {
      SCOPED_TRACE("byte changed at " + std::to_string(at));
      std::string changed = journal.bytes;
      changed[at] = char(changed[at] ^ 0x01);
      agree(changed);
    }
  }
}

// Names a run could never have given, even under a good checksum.
TEST(JournalFormatTest, APlanWithNamesNoRunGivesIsDamaged) {
  const struct {
    const char* old_name;
    std::string new_name;
  } cases[] = {{"a", "../a"},
               {"a", "/etc/x"},
               {"a", "sub/../../x"},
               {"a", ""},
               {"", "b"},
               {"..", "b"},
               {"sub/a", "b"},
               {".", "b"},
               {"a", std::string("b\0c", 3)},
               // A run never lists hidden files: giving one back would hide the file.
               {".song 1", "song 1"},
               {".a", "a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old_name) + " > " + c.new_name);
    const std::vector<JournalFile> files = {{"fine", "fine2", 5}, {c.old_name, c.new_name, 6}};
    RunRecord record;
    EXPECT_EQ(DecodeJournal(PlanOf("/d", {1, 2}, files), record), JournalError::kDamaged);
    EXPECT_EQ(DecodeJournal(PlanVersion3("/d", {1, 2}, files), record), JournalError::kDamaged);
  }
  // The places of a run's files only grow, from slice to slice too.
  const std::vector<JournalFile> again = {{"a", "b", 5}, {"c", "d", 6}};
  std::string bytes = PlanVersion4("/d", {1, 2}, again, nullptr, "", 0, 1);
  const std::size_t second = bytes.rfind("slice ");
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(bytes, record)) << "places 0 and 1";
  // The second slice's first file at place 0 again (its first varint).
  std::string repeated = PlanVersion4("/d", {1, 2}, {again[1]}, nullptr, "", 0);
  bytes.replace(second, std::string::npos, repeated.substr(repeated.find("slice ")));
  EXPECT_EQ(DecodeJournal(bytes, record), JournalError::kDamaged);
}

TEST(RunJournalTest, KeepsTheNewestRunsAndRecordsHowTheRunEnded) {
  MemoryJournalStore store;
  for (int i = 0; i < 5; ++i) store.files["0000000000000000000" + std::to_string(i) + "-0.journal"];
  RunJournal journal(store, 3);
  ASSERT_FALSE(journal.Begin(SamplePlan(), 3, "/home/u/Music", {64769, 1234}));
  ASSERT_TRUE(journal.Active());
  EXPECT_EQ(store.files.size(), 3u);
  EXPECT_FALSE(store.files.count("00000000000000000001-0.journal")) << "oldest dropped";
  EXPECT_TRUE(store.files.count("00000000000000000004-0.journal"));
  journal.Failed(3, std::make_error_code(std::errc::permission_denied));
  ASSERT_FALSE(journal.Finish(4, true));

  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(store, runs));
  ASSERT_EQ(runs.size(), 3u);
  ASSERT_FALSE(runs[0].error) << "the newest comes first";
  EXPECT_EQ(runs[0].record.renamed, 4u);
  EXPECT_EQ(runs[0].record.failed, 1u);
  EXPECT_TRUE(runs[0].record.interrupted);
  EXPECT_EQ(runs[0].record.failures.at(0),
            (JournalFailure{3, std::make_error_code(std::errc::permission_denied)}));
  EXPECT_EQ(runs[0].record.plan.Count(), 3u) << "the history counts the files";
  EXPECT_FALSE(runs[1].error) << "an empty journal renamed nothing";
  EXPECT_TRUE(runs[1].record.unwritten);
}

TEST(RunJournalTest, APlanThatCannotBeWrittenLeavesTheRunWithoutJournal) {
  MemoryJournalStore store;
  store.create_error = std::make_error_code(std::errc::no_space_on_device);
  RunJournal journal(store);
  EXPECT_EQ(journal.Begin(SamplePlan(), 3, "/home/u/Music", {64769, 1234}),
            std::errc::no_space_on_device);
  EXPECT_FALSE(journal.Active());
  EXPECT_EQ(journal.Finish(0, false), std::errc::no_space_on_device);
  EXPECT_TRUE(store.files.empty());

  MemoryJournalStore homeless;
  homeless.folder.clear();
  RunJournal nowhere(homeless);
  EXPECT_EQ(nowhere.Begin(SamplePlan(), 3, "/home/u/Music", {64769, 1234}),
            JournalError::kNoJournalFolder);

  MemoryJournalStore own;
  own.folder_id = {64769, 1234};
  RunJournal inside(own);
  EXPECT_EQ(inside.Begin(SamplePlan(), 3, "/elsewhere", {64769, 1234}),
            JournalError::kInsideJournalFolder);
  EXPECT_TRUE(own.files.empty());
}

}  // namespace
}  // namespace zav
