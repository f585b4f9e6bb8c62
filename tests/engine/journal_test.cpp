// SPDX-License-Identifier: MIT
// The run journal: its bytes, its damage, its store, and undo on real
// directories.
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
using testing::RecordOf;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;

std::uint64_t InodeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_ino) : 0;
}

BirthTime BirthOf(const std::string& path) {
  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0 ||
      !(st.stx_mask & STATX_BTIME))
    return {};
  return {st.stx_btime.tv_sec, st.stx_btime.tv_nsec, true};
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

// A run over `path` with `options`, journalled in `store`, nobody watching.
RunSummary RunJournalled(FileSystem& fs, const std::string& path, const RenameOptions& options,
                         JournalStore& store) {
  DirectoryListing listing;
  ProgressObserver quiet;
  return ConvertDirectory(fs, listing, options, path, quiet, &store);
}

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

// A planned file costs its two names and a few bytes, and the names are
// those the run gave.
TEST(JournalFormatTest, AFileCostsItsTwoNamesAndAFewBytes) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i)
    names.push_back("Some Artist - Track_" + std::to_string(i) + ".mp3");
  dir.AddFiles(names);
  MemoryJournalStore store;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  ASSERT_EQ(RunJournalled(PosixFileSystem(), dir.path(), options, store).renamed, names.size());
  std::size_t name_bytes = 0;
  for (const std::string& name : names) name_bytes += 2 * name.size();
  ASSERT_EQ(store.files.size(), 1u);
  const std::string& journal = store.files.begin()->second;
  const std::string header =
      PlanWriter(dir.path(), IdentityOf(dir.path()), "--underscores-to-spaces").Header();
  EXPECT_LE(journal.size(), header.size() + 200 + name_bytes + 16 * names.size());
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(journal, record));
  EXPECT_EQ(record.plan.Count(), names.size());
  for (JournalFile& file : testing::PlanFiles(record.plan)) {
    std::replace(file.old_name.begin(), file.old_name.end(), '_', ' ');
    ASSERT_EQ(file.new_name, file.old_name);
  }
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

// The newest run of the directory that is not undone; never one past a
// damaged journal of that directory.
TEST(FindUndoTest, TakesTheNewestRunOfTheDirectoryNotUndone) {
  TempDir d, other;
  MemoryJournalStore store;
  auto add = [&](const std::string& name, const TempDir& dir, std::string tail = "") {
    store.files[name + ".journal"] =
        PlanOf(dir.path(), IdentityOf(dir.path()), {{"a", "b", 1}}, name) + tail;
  };
  add("1", d);
  add("2", d);
  add("3", d, EncodeUndone(0));
  add("4", other);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, d.path(), target));
  EXPECT_EQ(target.run.record.options, "2");
  ASSERT_FALSE(FindNewestUndo(PosixFileSystem(), store, target));
  EXPECT_EQ(target.run.record.options, "4");
  EXPECT_EQ(target.directory->Path(), other.path()) << "opened by its recorded path";

  store.files["2.journal"].back() = 'x';
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, d.path(), target), JournalError::kDamaged);
  EXPECT_EQ(target.run.name, "2.journal");
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, other.path(), target))
      << "its run is newer than the damage";
  EXPECT_EQ(target.run.record.options, "4");
}

// A real directory, renamed by hand as a run would, then taken back.
class UndoTest : public ::testing::Test {
 protected:
  // Plans `renames` (old > new, in run order) over the files there now.
  RunRecord Plan(const std::vector<std::pair<std::string, std::string>>& renames) {
    std::vector<JournalFile> files;
    for (const auto& [from, to] : renames) files.push_back({from, to, InodeOf(dir / from)});
    return RecordOf(PlanOf(dir.path(), IdentityOf(dir.path()), files));
  }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from;
  }
  RunSummary UndoPlan(const RunRecord& record) {
    std::unique_ptr<Directory> directory;
    EXPECT_FALSE(PosixFileSystem().OpenDirectory(dir.path(), directory));
    return UndoRecordedRun(*directory, record, recorder);
  }

  TempDir dir;
  RenameRecorder recorder;
  UndoTarget target_;
};

// Chains, a name freed and reused in the same run, a move into a
// subdirectory, and a run cut short: each comes back to the tree of before.
TEST_F(UndoTest, EveryFileRenamedGoesBackAndTheTreeIsAsBefore) {
  dir.AddFiles({"a", "b", "c", "d_e", "f", "g"});
  dir.AddDirectory("sub");
  const auto before = Snapshot(dir.path());
  // b > x, a > b, c > a: a chain through freed names; then a move below.
  const RunRecord record =
      Plan({{"b", "x"}, {"a", "b"}, {"c", "a"}, {"d_e", "sub/d e"}, {"f", "F"}, {"g", "h"}});
  Rename("b", "x");
  Rename("a", "b");
  Rename("c", "a");
  Rename("d_e", "sub/d e");
  Rename("f", "F");
  // The run was killed here: g was never renamed.
  const RunSummary summary = UndoPlan(record);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 5u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_TRUE(recorder.Failures().empty());
  EXPECT_EQ(recorder.Done(),
            (std::vector<std::string>{"F > f", "sub/d e > d_e", "a > c", "b > a", "x > b"}));
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(UndoTest, FilesChangedSinceTheRunAreLeftAndNothingIsReplaced) {
  dir.AddFiles({"gone", "again", "taken", "back", "ok", "swapped"});
  const RunRecord record = Plan({{"gone", "gone2"},
                                 {"again", "again2"},
                                 {"taken", "taken2"},
                                 {"back", "back2"},
                                 {"ok", "ok2"},
                                 {"swapped", "swapped2"}});
  for (const auto& f : testing::PlanFiles(record.plan)) Rename(f.old_name, f.new_name);
  ASSERT_EQ(::unlink((dir / "gone2").c_str()), 0);
  Rename("again2", "again3");
  dir.AddFile("taken");     // a new file took the old name
  Rename("back2", "back");  // put back by hand already
  Rename("swapped2", "elsewhere");
  dir.AddFile("swapped2");  // another file under the new name
  const RunSummary summary = UndoPlan(record);
  EXPECT_EQ(summary.renamed, 1u);
  EXPECT_EQ(summary.failed, 4u);
  const std::vector<std::string> left = {
      "swapped2 > swapped: " + make_error_code(JournalError::kFileChanged).message(),
      "taken2 > taken: " + make_error_code(JournalError::kOldNameTaken).message(),
      "again2 > again: " + make_error_code(JournalError::kFileMissing).message(),
      "gone2 > gone: " + make_error_code(JournalError::kFileMissing).message()};
  EXPECT_EQ(recorder.Failures(), left);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"again3", "back", "elsewhere", "ok", "swapped2",
                                                "taken", "taken2"}));
  EXPECT_EQ(dir.Read("taken"), "taken") << "both kept";
  EXPECT_EQ(dir.Read("taken2"), "taken");
}

// A file the rename paths could not finish with is found under the visible
// name they gave it, made from its old name (in the run) or its new name (in
// an undo), cut to 255 bytes, and holding the planned file; any other name,
// however alike, is left alone, and one of that shape made from a name of
// the run is reported: a kill may have left it holding a file of the run.
TEST_F(UndoTest, AFileLeftUnderAnUnfinishedNameIsTakenBack) {
  const std::string long_name = std::string(240, 'l');
  dir.AddFiles({"a", "b", "c", "d", "e", long_name});
  const auto before = Snapshot(dir.path());
  const RunRecord record =
      Plan({{"a", "A"}, {"b", "b2"}, {"c", "c2"}, {"d", "d2"}, {"e", "e2"}, {long_name, "short"}});
  const std::string fresh = "zavfiles-unfinished-00000000000000af-";
  Rename("a", fresh + "a");   // a run's change of case, cut short
  Rename("b", fresh + "b2");  // an undo's rename, cut short
  Rename(long_name, fresh + long_name.substr(fresh.size() + long_name.size() - 255));
  Rename("c", "zavfiles-unfinished-00000000000000aX-c");  // not a digit
  Rename("d", fresh + "other");                           // made from another name
  Rename("e", "e2");
  dir.AddFile(fresh + "e");  // the right shape, another file
  const RunSummary summary = UndoPlan(record);
  EXPECT_EQ(summary.renamed, 4u);
  EXPECT_EQ(recorder.Done(),
            (std::vector<std::string>{fresh + "lll" + std::string(215, 'l') + " > " + long_name,
                                      "e2 > e", fresh + "b2 > b", fresh + "a > a"}));
  const std::string missing = make_error_code(JournalError::kFileMissing).message();
  EXPECT_EQ(recorder.Failures(),
            (std::vector<std::string>{
                "d2 > d: " + missing, "c2 > c: " + missing,
                fresh + "e > e: " + make_error_code(JournalError::kLeftUnfinished).message()}));
  Rename("zavfiles-unfinished-00000000000000aX-c", "c");
  Rename(fresh + "other", "d");
  ASSERT_EQ(::unlink((dir / (fresh + "e")).c_str()), 0);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// Stands for a case-insensitive file system, where a no-replace rename to
// another spelling of the name meets the file's own name; with `kill_at`,
// kills the process between the two steps of that file's change of case.
class FoldingCalls final : public SystemCalls {
 public:
  std::string kill_at;
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to,
               unsigned flags) override {
    const std::string_view source = from;
    if (!kill_at.empty() && source.substr(0, 20) == "zavfiles-unfinished-" &&
        source.substr(source.size() - kill_at.size()) == kill_at)
      ::raise(SIGKILL);
    if (flags && source != to && EqualIgnoringAsciiCase(source, to)) {
      errno = EEXIST;
      return -1;
    }
    return SystemCalls::RenameAt(from_dir, from, to_dir, to, flags);
  }
};

TEST_F(UndoTest, ARunKilledInAChangeOfCaseIsUndoneExactly) {
  dir.AddFiles({"A.txt", "a_1", "B.mp3", "c_3"});
  dir.AddDirectory("sub");
  const auto before = Snapshot(dir.path());
  TempDir state;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.LowerCase = true;
  EXPECT_EXIT(
      {
        FoldingCalls calls;
        calls.kill_at = "-B.mp3";
        const auto fs = MakePosixFileSystem(calls);
        const auto store = MakePosixJournalStore(state / "zavfiles");
        DirectoryListing listing;
        ProgressObserver quiet;
        ConvertDirectory(*fs, listing, options, dir.path(), quiet, store.get());
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const auto names = dir.Names();
  EXPECT_TRUE(names.count("a.txt") && names.count("a 1")) << "renamed before the kill";
  EXPECT_FALSE(names.count("B.mp3") || names.count("b.mp3")) << "between the two steps";

  // Taken back on the same case-insensitive file system.
  FoldingCalls calls;
  const auto fs = MakePosixFileSystem(calls);
  const auto store = MakePosixJournalStore(state / "zavfiles");
  UndoTarget target;
  ASSERT_FALSE(FindUndo(*fs, *store, dir.path(), target));
  const RunSummary summary = Undo(target, store.get(), recorder);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 3u);
  EXPECT_EQ(summary.failed, 0u);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(UndoTest, ADryRunShowsTheUndoAndChangesNothing) {
  dir.AddFiles({"a", "c"});
  const RunRecord record = Plan({{"a", "b"}, {"c", "a"}});
  Rename("a", "b");
  Rename("c", "a");
  const auto after_run = Snapshot(dir.path());
  std::unique_ptr<Directory> preview;
  ASSERT_FALSE(DryRunFileSystem().OpenDirectory(dir.path(), preview));
  const RunSummary summary = UndoRecordedRun(*preview, record, recorder);
  EXPECT_EQ(summary.renamed, 2u) << "a freed by the first step is free for the second";
  EXPECT_EQ(recorder.Done(), (std::vector<std::string>{"a > c", "b > a"}));
  EXPECT_EQ(Snapshot(dir.path()), after_run);
}

// A plan names files only: a directory or a FIFO under a planned name, even
// with the planned inode (a forged plan), keeps its name.
TEST_F(UndoTest, WhatIsNotAFileNowIsLeft) {
  dir.AddDirectory("sub");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const RunRecord record = RecordOf(PlanOf(
      dir.path(), IdentityOf(dir.path()),
      {{"was sub", "sub", InodeOf(dir / "sub")}, {"was pipe", "pipe", InodeOf(dir / "pipe")}}));
  const RunSummary summary = UndoPlan(record);
  EXPECT_EQ(summary.renamed, 0u);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"pipe", "sub"}));
  EXPECT_EQ(recorder.Failures().at(0),
            "pipe > was pipe: " + make_error_code(JournalError::kNotAFile).message());
}

TEST_F(UndoTest, AnotherDirectoryInTheRecordedPlaceIsRefused) {
  dir.AddFiles({"a"});
  RunRecord record = Plan({{"a", "b"}});
  Rename("a", "b");
  record.directory_id.inode += 1;
  EXPECT_EQ(UndoPlan(record).error, JournalError::kDirectoryChanged);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"b"});
}

// The whole path a front end takes: a run journalled in a store, found by
// its directory, taken back, then marked undone so a second undo finds none.
TEST_F(UndoTest, ARunIsUndoneOnceThroughItsJournal) {
  dir.AddFiles({"song_1.mp3", "song_2.mp3", "Song_3.mp3", "same.mp3"});
  const auto before = Snapshot(dir.path());
  MemoryJournalStore store;
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.Insert = true;
  const RunSummary run = RunJournalled(PosixFileSystem(), dir.path(), options, store);
  ASSERT_EQ(run.renamed, 4u);
  EXPECT_FALSE(run.unrecorded);

  UndoTarget target;
  UndoTarget preview;
  ASSERT_FALSE(FindUndo(DryRunFileSystem(), store, dir.path() + "/", preview));
  EXPECT_EQ(Undo(preview, nullptr, recorder).renamed, 4u);
  EXPECT_NE(Snapshot(dir.path()), before) << "a dry run renames nothing";
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path() + "/", target))
      << "a dry run records nothing";
  EXPECT_EQ(target.run.record.plan.Count(), 4u);
  const RunSummary summary = Undo(target, &store, recorder);
  EXPECT_FALSE(summary.error);
  EXPECT_EQ(summary.renamed, 4u);
  EXPECT_EQ(Snapshot(dir.path()), before);
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir.path(), target), JournalError::kNoRun);
  EXPECT_EQ(FindNewestUndo(PosixFileSystem(), store, target), JournalError::kNoRun);
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, "", target), std::errc::no_such_file_or_directory)
      << "no directory is not the newest run anywhere";
  EXPECT_EQ(FindUndo(PosixFileSystem(), store, dir / "missing", target),
            std::errc::no_such_file_or_directory);
}

// An undo cut short, by a stop or by a rename failing in the middle, keeps
// what it gave back and says so in the journal; the next undo takes the same
// run and finishes it, replacing nothing.
TEST_F(UndoTest, AnUndoCutShortIsFinishedByTheNext) {
  const struct {
    const char* name;
    std::size_t stop_after;  // files
    const char* failing;     // a rename of this new name fails once
    std::size_t given_back, left;
  } cases[] = {{"stopped", 2, nullptr, 2, 3}, {"a rename failed", SIZE_MAX, "c 3", 4, 1}};
  // Each case ends on the tree it starts from.
  dir.AddFiles({"a_1", "b_2", "c_3", "d_4", "e_5"});
  const auto before = Snapshot(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryJournalStore store;
    RenameOptions options;
    options.UnderscoresToSpaces = true;
    ASSERT_EQ(RunJournalled(PosixFileSystem(), dir.path(), options, store).renamed, 5u);

    testing::FaultyFileSystem fs;
    if (c.failing) fs.rename_errors[c.failing] = std::make_error_code(std::errc::io_error);
    UndoTarget target;
    ASSERT_FALSE(FindUndo(fs, store, dir.path(), target));
    RenameRecorder stop;
    stop.stop_after = c.stop_after;
    const RunSummary first = Undo(target, &store, stop);
    EXPECT_EQ(first.renamed, c.given_back);
    EXPECT_EQ(first.stopped, c.stop_after != SIZE_MAX);
    EXPECT_FALSE(first.unrecorded);
    RunRecord record;
    ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
    EXPECT_FALSE(record.undone);
    EXPECT_TRUE(record.partly_undone);
    EXPECT_EQ(record.given_back, c.given_back);
    EXPECT_EQ(record.left, c.left);
    EXPECT_EQ(dir.Names().size(), 5u);

    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target)) << "the same run again";
    const RunSummary second = Undo(target, &store, recorder);
    EXPECT_EQ(second.renamed, c.left);
    EXPECT_EQ(second.failed, 0u);
    EXPECT_EQ(Snapshot(dir.path()), before);
    ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
    EXPECT_TRUE(record.undone);
  }
}

// What the journal holds when the first rename happens, and what a run does
// when it cannot have one.
// A name longer than the file system takes is known without a system call:
// never planned, never tried, and recorded as its place and code alone.
TEST_F(UndoTest, ANameTooLongIsNeitherPlannedNorTried) {
  dir.AddFiles({"c_1", "long"});
  RenameOptions options;
  options.UnderscoresToSpaces = options.Substitute = true;
  options.FindText = "long";
  options.ReplaceText = std::string(300, 'x');
  MemoryJournalStore store;
  testing::FaultyFileSystem fs;
  DirectoryListing listing;
  ProgressObserver quiet;
  const RunSummary run = ConvertDirectory(fs, listing, options, dir.path(), quiet, &store);
  EXPECT_EQ(fs.renames, std::vector<std::string>{"c_1"});
  EXPECT_EQ(run.failed, 1u);
  ASSERT_EQ(store.files.size(), 1u);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
  ASSERT_EQ(record.plan.Count(), 1u);
  EXPECT_EQ(testing::PlanFiles(record.plan).at(0).old_name, "c_1");
  EXPECT_EQ(record.failures,
            (std::vector<JournalFailure>{{1, std::make_error_code(std::errc::filename_too_long)}}));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"c 1", "long"}));
}

TEST_F(UndoTest, EachFileIsPlannedBeforeItsRename) {
  dir.AddFiles({"a_1", "b_2", "c_3", "d"});
  dir.AddFile("b 2");  // a collision: that rename fails
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  MemoryJournalStore store;
  testing::FaultyFileSystem fs;
  std::size_t planned_at_first_rename = 0;
  fs.before_rename = [&](const char*, const char*) {
    if (fs.renames.empty() && store.files.size() == 1) {
      RunRecord record;
      EXPECT_FALSE(DecodeJournal(store.files.begin()->second, record));
      planned_at_first_rename = record.plan.Count();
    }
  };
  DirectoryListing listing;
  ProgressObserver quiet;
  const RunSummary run = ConvertDirectory(fs, listing, options, dir.path(), quiet, &store);
  EXPECT_EQ(planned_at_first_rename, 3u) << "a small run is one slice";
  ASSERT_EQ(store.files.size(), 1u);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
  EXPECT_EQ(record.directory, dir.path());
  EXPECT_EQ(record.directory_id, IdentityOf(dir.path()));
  EXPECT_EQ(record.options, "--underscores-to-spaces");
  EXPECT_EQ(testing::PlanFiles(record.plan).at(1),
            (JournalFile{"b_2", "b 2", InodeOf(dir / "b_2"), BirthOf(dir / "b_2")}));
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(record.renamed, 2u);
  ASSERT_EQ(record.failures.size(), 1u);
  EXPECT_EQ(record.failures[0], (JournalFailure{2, std::make_error_code(std::errc::file_exists)}))
      << "b_2, by its place in the run";
  EXPECT_EQ(run.failed, 1u);

  // Nothing to rename: nothing recorded.
  ConvertDirectory(fs, listing, RenameOptions(), dir.path(), quiet, &store);
  EXPECT_EQ(store.files.size(), 1u);

  // No journal can be written: the run still happens, and says so.
  dir.AddFile("e_5");
  store.create_error = std::make_error_code(std::errc::read_only_file_system);
  DirectoryListing again;
  const RunSummary unrecorded = ConvertDirectory(fs, again, options, dir.path(), quiet, &store);
  EXPECT_EQ(unrecorded.unrecorded, std::errc::read_only_file_system);
  EXPECT_EQ(unrecorded.renamed, 1u);
  EXPECT_TRUE(dir.Names().count("e 5"));
}

// A large run writes its plan slice after slice, each whole on disk before
// the first rename it covers, so that a run cut short anywhere is undone.
TEST_F(UndoTest, ALargePlanIsWrittenSliceBySliceAheadOfTheRenames) {
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) names.push_back("t_" + std::to_string(i));
  dir.AddFiles(names);
  const auto before = Snapshot(dir.path());
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  MemoryJournalStore store;
  testing::FaultyFileSystem fs;
  std::size_t unplanned = 0, slices = 0;
  fs.before_rename = [&](const char* from, const char*) {
    RunRecord record;
    EXPECT_FALSE(DecodeJournal(store.files.begin()->second, record));
    slices = record.plan.Slices();
    const auto planned = testing::PlanFiles(record.plan);
    unplanned += std::none_of(planned.begin(), planned.end(),
                              [&](const JournalFile& f) { return f.old_name == from; });
  };
  ASSERT_EQ(RunJournalled(fs, dir.path(), options, store).renamed, 700u);
  EXPECT_EQ(unplanned, 0u);
  EXPECT_GT(slices, 2u);
  // On the real file system the next slices are planned on another thread.
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target_));
  ASSERT_EQ(Undo(target_, &store, recorder).renamed, 700u);
  EXPECT_EQ(Snapshot(dir.path()), before);
  store.files.clear();
  ASSERT_EQ(RunJournalled(PosixFileSystem(), dir.path(), options, store).renamed, 700u);
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target_));
  EXPECT_EQ(target_.run.record.plan.Count(), 700u);
  EXPECT_GT(target_.run.record.plan.Slices(), 2u);
  ASSERT_EQ(Undo(target_, &store, recorder).renamed, 700u);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// An undo of a version 4 journal that makes other new names than the run
// gave (an option whose meaning changed since) gives none of those files
// back, and leaves the run to be undone later.
TEST_F(UndoTest, NamesThatCannotBeMadeAgainAreNotTakenBack) {
  dir.AddFiles({"a_1", "b_2"});
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.Insert = true;
  const RunRecord planned = Plan({{"a_1", "0 a 1"}, {"b_2", "1 b 2"}});
  Rename("a_1", "0 a 1");
  Rename("b_2", "1 b 2");
  const auto after_run = Snapshot(dir.path());
  // The options as another version would make them: numbers from 5.
  RenameOptions other = options;
  other.NumberStart = 5;
  MemoryJournalStore store;
  store.files["run-00000000000000000001.journal"] =
      PlanVersion4(dir.path(), IdentityOf(dir.path()), testing::PlanFiles(planned.plan), &other);
  UndoTarget target;
  ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
  const RunSummary summary = Undo(target, &store, recorder);
  EXPECT_EQ(summary.renamed, 0u);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(recorder.Failures().at(0),
            "6 b 2 > b_2: " + make_error_code(JournalError::kDamaged).message());
  EXPECT_EQ(Snapshot(dir.path()), after_run);
  RunRecord record;
  ASSERT_FALSE(DecodeJournal(store.files.begin()->second, record));
  EXPECT_TRUE(record.partly_undone);
}

// When a later slice of the plan cannot be written, its files and every one
// after keep their names, each reported, and what was renamed is undone.
TEST_F(UndoTest, AFileThePlanCouldNotTakeKeepsItsName) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("t_" + std::to_string(1000 + i));
  dir.AddFiles(names);
  const auto before = Snapshot(dir.path());
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  // The next slices planned on another thread, and each planned just before its renames.
  testing::FaultyFileSystem one_thread;
  for (FileSystem* fs : {&PosixFileSystem(), static_cast<FileSystem*>(&one_thread)}) {
    MemoryJournalStore store;
    store.durable_error = std::make_error_code(std::errc::no_space_on_device);
    store.durable_appends = 1;
    DirectoryListing listing;
    RenameRecorder run;
    const RunSummary summary = ConvertDirectory(*fs, listing, options, dir.path(), run, &store);
    // The first slice goes with the journal's creation, the second is added.
    EXPECT_EQ(summary.renamed, 128u + 256u);
    EXPECT_EQ(summary.failed, 400u - 384u);
    EXPECT_FALSE(summary.unrecorded) << "what was renamed can be undone";
    EXPECT_EQ(run.Failures().at(0),
              "t_1384 > t 1384: " + make_error_code(JournalError::kNotRecorded).message());
    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target_));
    EXPECT_FALSE(target_.run.record.closed) << "nothing is written after a slice that failed";
    ASSERT_EQ(Undo(target_, &store, recorder).renamed, 384u);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST(PosixJournalStoreTest, WritesReadsAppendsAndRemovesInItsFolder) {
  TempDir root;
  const auto store = MakePosixJournalStore(root / "state/zavfiles");
  std::vector<std::string> names;
  EXPECT_FALSE(store->List(names)) << "no folder yet: no journals";
  EXPECT_TRUE(names.empty());
  ASSERT_FALSE(store->Create("1.journal", "plan\n"));
  EXPECT_EQ(store->Create("1.journal", "again"), std::errc::file_exists);
  ASSERT_FALSE(store->AppendDurably("1.journal", "slice\n"));
  ASSERT_FALSE(store->Append("1.journal", "end\n"));
  root.AddFile("state/zavfiles/notes.txt");
  ASSERT_FALSE(store->List(names));
  EXPECT_EQ(names, std::vector<std::string>{"1.journal"});
  std::string bytes;
  ASSERT_FALSE(store->Read("1.journal", bytes));
  EXPECT_EQ(bytes, "plan\nslice\nend\n");
  // A part of it, from anywhere, never more than asked for.
  const struct {
    std::size_t offset, limit;
    const char* bytes;
  } parts[] = {{0, 4, "plan"}, {5, 6, "slice\n"}, {11, 100, "end\n"},
               {15, 1, ""},    {99, 9, ""},       {3, 0, ""}};
  for (const auto& part : parts) {
    ASSERT_FALSE(store->ReadAt("1.journal", part.offset, part.limit, bytes));
    EXPECT_EQ(bytes, part.bytes) << part.offset << "+" << part.limit;
    if (part.offset != 0) continue;
    ASSERT_FALSE(store->ReadStart("1.journal", part.limit, bytes));
    EXPECT_EQ(bytes, part.bytes) << "the start, " << part.limit;
  }
  struct stat st;
  ASSERT_EQ(::stat((root / "state/zavfiles").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "journals name the user's files";
  EXPECT_EQ(store->Remove("1.journal"), std::errc::device_or_resource_busy) << "its run goes on";
  store->Release("1.journal");
  ASSERT_FALSE(store->Remove("1.journal"));
  EXPECT_EQ(store->Read("1.journal", bytes), std::errc::no_such_file_or_directory);

  root.AddFile("plain");
  EXPECT_EQ(MakePosixJournalStore(root / "plain/zavfiles")->Create("2.journal", "x"),
            std::errc::not_a_directory);
}

TEST(PosixJournalStoreTest, TheFolderFollowsXdgStateHome) {
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string saved_state = state ? state : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(DefaultJournalFolder(), "/var/state/zavfiles");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(DefaultJournalFolder(), "/home/someone/.local/state/zavfiles");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(DefaultJournalFolder(), "/home/someone/.local/state/zavfiles");
  ::setenv("HOME", saved_home.c_str(), 1);
  if (state) ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
}

}  // namespace
}  // namespace zav
