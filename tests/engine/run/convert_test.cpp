// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/listing_again.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::Errno;
using testing::FaultyFileSystem;
using testing::RenameRecorder;
using testing::TempDir;
using Names = std::set<std::string>;

// Tests whole runs over real temporary directories: which files are taken, in what order they are
// numbered, what ends up on disk and which events are reported. A typical test fills a directory,
// sets a few options, calls the fixture's Run and compares the names found afterwards with the
// recorder's log and counter. A file system that fails on request stands in for refused renames
// and unreadable directories. The closing tests need no disk: one checks how options are settled
// before a run, the other feeds a listing from memory.
RenameOptions NumberAtStart() {
  RenameOptions o;
  o.Insert = true;
  return o;
}

// Each test gets a new fixture and so an empty directory of its own, but runs within one test
// share the listing and any errors set on the file system.
class ConvertTest : public ::testing::Test {
 protected:
  // The recorder is replaced first, so it describes the latest run alone. The listing is kept on
  // purpose, so a second call meets one that already holds names.
  std::error_code Run(const RenameOptions& o, const std::string& text) {
    recorder = RenameRecorder();
    return ConvertDirectory(fs, listing, o, text, recorder).error;
  }
  std::error_code Run(const RenameOptions& o) { return Run(o, dir.path()); }

  TempDir dir;
  FaultyFileSystem fs;
  DirectoryListing listing;
  RenameRecorder recorder;
};

// The events of whole runs, in order: what every front end builds its display on.
TEST_F(ConvertTest, ReportsEveryEventOfARunInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string fails;  // a file whose rename is refused with EACCES
    // The default is a count no run here reaches, so such rows never ask to stop.
    std::size_t stop_after = SIZE_MAX;
    const char* subdirectory = "";  // run there instead; missing: cannot be opened
    std::vector<std::string> want;  // "D" stands for the run directory as shown
  };
  // Counters read renamed/processed: after one rename, one refusal and one kept name the event
  // says 1/3. The stop question comes before each file, so a run stopped after two files logs a
  // third "stop?" with no "file 2" behind it.
  const Case cases[] = {
      {"no files", {}, "", SIZE_MAX, "", {"start D", "listed 0", "finished 0/0 failed 0"}},
      {"one file",
       {"a_1"},
       "",
       SIZE_MAX,
       "",
       {"start D", "listed 1", "stop?", "file 0", "rename 0 a_1 > a 1", "done 0 1/1",
        "finished 1/1 failed 0"}},
      {"several, one unchanged, one refused",
       {"b_x", "A_x", "c.txt", "D_x"},
       "b_x",
       SIZE_MAX,
       "",
       {"start D", "listed 4", "stop?", "file 0", "rename 0 A_x > A x", "done 0 1/1", "stop?",
        "file 1", "failed 1 b_x > b x: Permission denied", "done 1 1/2", "stop?", "file 2",
        "kept 2 c.txt", "done 2 1/3", "stop?", "file 3", "rename 3 D_x > D x", "done 3 2/4",
        "finished 2/4 failed 1"}},
      {"directory that cannot be opened",
       {"a_1"},
       "",
       SIZE_MAX,
       "missing",
       {"start D", "finished 0/0 failed 0 error No such file or directory"}},
      {"stop asked for after two files",
       {"a_1", "b_2", "c_3", "d_4"},
       "",
       2,
       "",
       {"start D", "listed 4", "stop?", "file 0", "rename 0 a_1 > a 1", "done 0 1/1", "stop?",
        "file 1", "rename 1 b_2 > b 2", "done 1 2/2", "stop?", "finished 2/2 failed 0 stopped"}},
  };
  RenameOptions o;
  o.UnderscoresToSpaces = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir run_dir;
    run_dir.AddFiles(c.files);
    const std::string path = *c.subdirectory ? run_dir / c.subdirectory : run_dir.path();
    // The file system is shared by all rows, so a refusal set for an earlier row has to be
    // cleared.
    fs.rename_errors.clear();
    if (!c.fails.empty()) fs.rename_errors[c.fails] = Errno(EACCES);
    RenameRecorder events;
    events.stop_after = c.stop_after;
    DirectoryListing fresh;
    const RunSummary summary = ConvertDirectory(fs, fresh, o, path, events);
    std::vector<std::string> want = c.want;
    // The temporary path is known only at run time, so the placeholder "start D" is replaced here.
    // The directory is shown with a slash at its end.
    want.front() = "start " + path + "/";
    EXPECT_EQ(events.log, want);
    // Only the directory that cannot be opened makes the run itself fail; a refused rename or a
    // requested stop leaves the error empty.
    EXPECT_EQ(summary.error, *c.subdirectory ? Errno(ENOENT) : std::error_code());
  }
}

TEST_F(ConvertTest, OrdinalsFollowTheCaseInsensitiveOrderOfAllListedFiles) {
  // "_" sorts before the letters, as it does when they are compared in lower case. "B.txt" and
  // "b.txt" tie without case, and the capital then goes first.
  dir.AddFiles({"b.txt", "A.txt", "c.txt", "B.txt", "_z", "Z"});
  ASSERT_FALSE(Run(NumberAtStart()));
  EXPECT_EQ(dir.Names(), (Names{"0 _z", "1 A.txt", "2 B.txt", "3 b.txt", "4 c.txt", "5 Z"}));
  EXPECT_EQ(recorder.Counter(), "6/6");
}

TEST_F(ConvertTest, AnAutomaticWidthPadsToTheRunsLargestNumber) {
  // Eleven files numbered from 1 end at 11, so the width becomes two and the first file gets "01".
  for (int i = 0; i < 11; ++i) dir.AddFile("f" + std::to_string(100 + i));
  RenameOptions o = NumberAtStart();
  o.NumberStart = 1;
  o.NumberWidth = RenameOptions::kAutoWidth;
  ASSERT_FALSE(Run(o));
  EXPECT_EQ(dir.Names().count("01 f100"), 1u);
  EXPECT_EQ(dir.Names().count("11 f110"), 1u);
}

// Files left out keep their names and take no number; the others are
// numbered in the order asked for, and every event counts them alone.
TEST_F(ConvertTest, FilteredFilesTakeNoNumberAndNaturalOrderNumbersByValue) {
  dir.AddFiles({"track 10.mp3", "track 2.mp3", "track 1.mp3", "cover.jpg", "track 3 draft.mp3"});
  RenameOptions o = NumberAtStart();
  o.NumberStart = 1;
  o.NaturalOrder = true;
  // This capital pattern matches the ".mp3" files because case is ignored. "track 3 draft.mp3"
  // matches it too, but the exclusion below wins.
  o.Include = {"*.MP3"};
  o.FilterIgnoreCase = true;
  o.Exclude = {"*draft*"};
  // Overrides just the two events under test. Each name is copied into a string, so the list does
  // not depend on how long the view stays valid.
  struct Watcher final : ProgressObserver {
    std::vector<std::string> names;
    std::size_t listed = 0;
    void LeftOut(std::string_view name) override { names.emplace_back(name); }
    void Listed(std::size_t count) override { listed = count; }
  } left;
  DirectoryListing fresh;
  ASSERT_FALSE(ConvertDirectory(fs, fresh, o, dir.path(), left).error);
  EXPECT_EQ(left.names, (std::vector<std::string>{"cover.jpg", "track 3 draft.mp3"}));
  EXPECT_EQ(left.listed, 3u);
  // Natural order compares 2 and 10 as numbers; plain text order would give "track 10" the number
  // 2.
  EXPECT_EQ(dir.Names(), (Names{"1 track 1.mp3", "2 track 2.mp3", "3 track 10.mp3", "cover.jpg",
                                "track 3 draft.mp3"}));
}

TEST_F(ConvertTest, UnchangedNamesAreProcessedButNotCounted) {
  dir.AddFiles({"a_1", "b", "c", "d_2", "e"});
  RenameOptions o;
  o.UnderscoresToSpaces = true;
  ASSERT_FALSE(Run(o));
  // "b", "c" and "e" come out unchanged: they count as processed but not as renamed.
  EXPECT_EQ(recorder.Counter(), "2/5");
  EXPECT_EQ(recorder.Lines("rename").size(), 2u);
}

TEST_F(ConvertTest, CollidingNameIsRefusedAndNothingIsReplaced) {
  dir.AddFiles({"a_b", "a-b", "a b.x", "x_y", "x y"});
  RenameOptions o;
  o.UnderscoresToSpaces = o.HyphensToSpaces = true;
  ASSERT_FALSE(Run(o));
  // "a-b" sorts first and takes "a b"; "a_b" then finds it taken; "x y" exists already.
  EXPECT_EQ(dir.Names(), (Names{"a b", "a_b", "a b.x", "x_y", "x y"}));
  // Each file was created with its own name as its contents, so reading it shows which file now
  // bears the name and that none was overwritten.
  EXPECT_EQ(dir.Read("a b"), "a-b");
  EXPECT_EQ(dir.Read("a_b"), "a_b");
  EXPECT_EQ(dir.Read("x y"), "x y");
  EXPECT_EQ(recorder.Failures(),
            (std::vector<std::string>{"a_b > a b: File exists", "x_y > x y: File exists"}));
  EXPECT_EQ(recorder.Reasons()[0], std::errc::file_exists);
  // One file was renamed; two were refused and two had nothing to change, and all five count as
  // processed.
  EXPECT_EQ(recorder.Counter(), "1/5");
}

TEST_F(ConvertTest, ChangeOfCaseAloneIsARename) {
  dir.AddFiles({"song.mp3"});
  RenameOptions o;
  // The old and new names differ in one letter's case. A comparison that ignored case would keep
  // the old name and report 0/1.
  o.FirstUpper = true;
  ASSERT_FALSE(Run(o));
  EXPECT_EQ(dir.Names(), (Names{"Song.mp3"}));
  EXPECT_EQ(recorder.Counter(), "1/1");
}

TEST_F(ConvertTest, OnlyOrdinaryFilesAreListedNumberedAndRenamed) {
  dir.AddFiles({"a", "c", ".hidden"});
  dir.AddDirectory("b-dir");
  dir.AddSymlink("b-link-dir", "b-dir");
  dir.AddSymlink("d-link", "a");
  dir.AddSymlink("e-dangling", "nowhere");
  dir.AddFile("f-readonly");
  // Renaming needs write permission on the directory, not on the file, so a read-only file is
  // renamed like the others.
  ASSERT_EQ(::chmod((dir / "f-readonly").c_str(), 0444), 0);
  ASSERT_EQ(::mkfifo((dir / "g-fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir / "h-socket";
  // The path field of a socket address is a short fixed array, so a long temporary path must stop
  // the test here, not be cut off.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  sock_path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding creates the socket's entry in the directory, and the entry stays after the descriptor
  // is closed.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);

  ASSERT_FALSE(Run(NumberAtStart()));
  // Links to a file or to nothing are taken, a link to a directory is not. Entries passed over use
  // up no number, so the ordinals have no gaps.
  EXPECT_EQ(dir.Names(), (Names{"0 a", "1 c", "2 d-link", "3 e-dangling", "4 f-readonly", ".hidden",
                                "b-dir", "b-link-dir", "g-fifo", "h-socket"}));
  EXPECT_EQ(recorder.Counter(), "5/5");
}

TEST_F(ConvertTest, TrailingSlashAndRelativeTextNameTheSameDirectory) {
  dir.AddDirectory("music");
  dir.AddFile("music/a_b");
  RenameOptions o;
  o.UnderscoresToSpaces = true;
  ASSERT_FALSE(Run(o, dir / "music/"));
  // The slash already typed is not doubled.
  EXPECT_EQ(recorder.Lines("start"), std::vector<std::string>{"start " + dir.path() + "/music/"});
  EXPECT_EQ(dir.Names("music"), (Names{"a b"}));

  dir.AddFile("music/c_d");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const auto error = Run(o, "music");
  // The working directory belongs to the whole process, so it is restored before the run's result
  // is asserted; a failing assertion leaves the test at once.
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_FALSE(error);
  EXPECT_EQ(recorder.Lines("start"), std::vector<std::string>{"start music/"});
  // Same full path as the last run: read again all the same, so the file
  // added since is met.
  EXPECT_EQ(dir.Names("music"), (Names{"a b", "c d"}));
  EXPECT_EQ(recorder.Counter(), "1/2");
}

TEST_F(ConvertTest, DirectoriesDifferingInCaseAreTwoDirectories) {
  dir.AddDirectory("Music");
  dir.AddDirectory("music");
  dir.AddFile("Music/A_1");
  dir.AddFile("music/b_2");
  RenameOptions o;
  o.UnderscoresToSpaces = true;
  ASSERT_FALSE(Run(o, dir / "Music"));
  // The shared listing still holds the names from "Music" here. Treating the two paths as equal
  // would run over those names again.
  ASSERT_FALSE(Run(o, dir / "music"));
  EXPECT_EQ(dir.Names("Music"), (Names{"A 1"}));
  EXPECT_EQ(dir.Names("music"), (Names{"b 2"}));
  EXPECT_EQ(recorder.Lines("rename"), std::vector<std::string>{"rename 0 b_2 > b 2"});
}

TEST_F(ConvertTest, NewNameWithSlashStaysBelowTheDirectory) {
  dir.AddFiles({"a.x", "b.x", "c.x", "d.x", "e.x"});
  dir.AddDirectory("sub");
  dir.AddSymlink("out", "/tmp");
  RenameOptions o;
  o.Substitute = true;
  o.FindText = ".x";
  o.ReplaceText = "/x";  // "a/x": no directory "a"
  ASSERT_FALSE(Run(o));
  // All five files fail for want of a directory; the subdirectory and the link to a directory are
  // not among the files.
  EXPECT_EQ(recorder.Reasons().size(), 5u);
  EXPECT_EQ(recorder.Reasons()[0], std::errc::no_such_file_or_directory);

  // Per-file replacements through a substitution on the whole name.
  auto run_one = [&](const std::string& find, const std::string& replacement) {
    // The search text is one file's full name, so the other files stay unchanged and the recorded
    // reasons concern that file alone.
    o.FindText = find;
    o.ReplaceText = replacement;
    listing = DirectoryListing();
    return Run(o);
  };
  // A slash is allowed when it leads into an existing real directory below the one being run.
  ASSERT_FALSE(run_one("b.x", "sub/b.x"));
  EXPECT_EQ(dir.Names("sub"), (Names{"b.x"}));
  // "out" is a link to a directory elsewhere, so following it would move the file out of the tree.
  ASSERT_FALSE(run_one("c.x", "out/c.x"));
  EXPECT_EQ(recorder.Reasons(), std::vector<std::error_code>{EngineError::kThroughLink});
  ASSERT_FALSE(run_one("d.x", "../d.x"));
  EXPECT_EQ(recorder.Reasons(), std::vector<std::error_code>{EngineError::kOutsideDirectory});
  ASSERT_FALSE(run_one("e.x", "/tmp/e.x"));
  EXPECT_EQ(recorder.Reasons(), std::vector<std::error_code>{EngineError::kOutsideDirectory});
  // This path would lead back into the run directory, yet it is refused because it climbs with
  // "..".
  ASSERT_FALSE(run_one("a.x", "sub/./../a.x"));
  EXPECT_EQ(recorder.Reasons(), std::vector<std::error_code>{EngineError::kOutsideDirectory});
  ASSERT_FALSE(run_one("a.x", ""));
  EXPECT_EQ(recorder.Reasons(), std::vector<std::error_code>{EngineError::kEmptyName});
  EXPECT_EQ(dir.Names(), (Names{"a.x", "c.x", "d.x", "e.x", "out", "sub"}));
  EXPECT_EQ(recorder.Counter(), "0/4");
}

TEST_F(ConvertTest, NamesThatAreNotUtf8SurviveByteForByte) {
  // 0xE9 starts a multi-byte sequence in UTF-8 but "_" cannot continue it, and 0xFF never occurs
  // there, so decoding the name would fail or alter it.
  const std::string latin1 = "caf\xe9_\xff.mp3";
  dir.AddFiles({latin1, "ok_\x80"});
  RenameOptions o;
  o.UnderscoresToSpaces = o.FirstUpper = true;
  ASSERT_FALSE(Run(o));
  EXPECT_EQ(dir.Names(), (Names{"Caf\xe9 \xff.mp3", "Ok \x80"}));
  EXPECT_EQ(dir.Read("Caf\xe9 \xff.mp3"), latin1);
}

TEST_F(ConvertTest, DirectoryThatCannotBeReadIsAnErrorAndNothingMoves) {
  dir.AddFiles({"a_1"});
  RenameOptions o;
  o.UnderscoresToSpaces = true;
  EXPECT_EQ(Run(o, dir / "missing"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(Run(o, ""), std::errc::no_such_file_or_directory);
  EXPECT_EQ(Run(o, dir / "a_1"), std::errc::not_a_directory);
  fs.open_error = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(Run(o), std::errc::permission_denied);
  // The open error is cleared first, so the next run gets as far as reading the entries and fails
  // there.
  fs.open_error = {};
  fs.list_error = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(Run(o), std::errc::io_error);
  EXPECT_EQ(recorder.Lines("rename"), std::vector<std::string>{});
  EXPECT_EQ(recorder.Lines("finished"),
            std::vector<std::string>{"finished 0/0 failed 0 error Input/output error"});
  // A failed read leaves no names behind that a later run could act on.
  EXPECT_EQ(listing.Count(), 0u);
  EXPECT_EQ(dir.Names(), (Names{"a_1"}));
  // A later run reads the directory again instead of trusting a failed read.
  fs.list_error = {};
  ASSERT_FALSE(Run(o));
  EXPECT_EQ(dir.Names(), (Names{"a 1"}));
}

TEST_F(ConvertTest, FailedRenameIsReportedAndTheRunGoesOn) {
  dir.AddFiles({"a_1", "b_2", "c_3"});
  fs.rename_errors["b_2"] = std::make_error_code(std::errc::permission_denied);
  RenameOptions o;
  o.UnderscoresToSpaces = true;
  ASSERT_FALSE(Run(o));
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b_2", "c 3"}));
  EXPECT_EQ(recorder.Failures(), std::vector<std::string>{"b_2 > b 2: Permission denied"});
  EXPECT_EQ(recorder.Reasons()[0].value(), EACCES);
  // The refused file keeps ordinal 1, so the file after it is still number 2.
  EXPECT_EQ(recorder.Lines("rename"),
            (std::vector<std::string>{"rename 0 a_1 > a 1", "rename 2 c_3 > c 3"}));
  EXPECT_EQ(recorder.Counter(), "2/3");
}

TEST_F(ConvertTest, AListingReadAgainAfterARunMeetsTheNewNames) {
  dir.AddFiles({"a", "b"});
  ASSERT_FALSE(ConvertDirectory(fs, listing, NumberAtStart(), dir.path(), recorder).error);
  ASSERT_FALSE(testing::ReadAgain(listing, fs));
  // The listing now holds the new names, so the second run numbers those and the prefixes pile up
  // as "0 0 a".
  EXPECT_EQ(listing.Name(0), "0 a");
  ASSERT_FALSE(ConvertDirectory(fs, listing, NumberAtStart(), dir.path(), recorder).error);
  EXPECT_EQ(dir.Names(), (Names{"0 0 a", "1 1 b"}));
}

TEST_F(ConvertTest, AllGivenOneNameTheFilesAreNumbered) {
  dir.AddFiles({"x.mp3", "y.mp3", "z.mp3"});
  RenameOptions o;
  // All three files become "Track", so without a number the second would collide with the first.
  // Insert is left off here, and the run adds the number by itself.
  o.RenameAll = true;
  o.InsertKind = RenameOptions::Kind::kText;  // left from before "rename all" was ticked; the run
                                              // numbers anyway
  o.InsertPosition = RenameOptions::Position::kEnd;
  ASSERT_FALSE(ConvertDirectory(fs, listing, o, dir.path(), recorder).error);
  EXPECT_EQ(dir.Names(), (Names{"Track 0", "Track 1", "Track 2"}));
  EXPECT_TRUE(recorder.Lines("failed").empty());
}

TEST(EffectiveOptionsTest, RenameAllInsertsTheRunningNumberAndTouchesNothingElse) {
  RenameOptions text_at_end;
  text_at_end.InsertKind = RenameOptions::Kind::kText;
  text_at_end.InsertText = "x";
  text_at_end.InsertPosition = RenameOptions::Position::kEnd;
  text_at_end.SeparatorKind = RenameOptions::Separator::kCustom;
  text_at_end.CustomSeparator = "_";
  text_at_end.LowerCase = true;
  RenameOptions all = text_at_end;
  all.RenameAll = true;
  // Just Insert and InsertKind may differ from what was given. The unused text, the position, the
  // separator and LowerCase must come back as they were, which comparing the whole options checks.
  RenameOptions all_numbered = all;
  all_numbered.Insert = true;
  all_numbered.InsertKind = RenameOptions::Kind::kNumber;
  const struct {
    const char* what;
    RenameOptions given, want;
  } cases[] = {
      {"defaults", RenameOptions{}, RenameOptions{}},
      {"no rename all: a text stays a text", text_at_end, text_at_end},
      {"rename all: the number, where and how the options say", all, all_numbered},
      {"already consistent", all_numbered, all_numbered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EffectiveOptions(c.given), c.want);
  }
}

// Megabytes of names, and one longer than the listing keeps in one block:
// every name intact, sorted, and found again.
TEST(ListingStorageTest, NamesSpanningManyBlocksStayIntact) {
  // A directory held in memory: it hands out its names in the order of the vector, all as ordinary
  // files, and refuses renames, since this test only lists.
  struct ManyNames final : Directory {
    std::vector<std::string> names;
    std::string path = "/many/";
    const std::string& Path() const override { return path; }
    std::error_code List(EntrySink& sink) override {
      for (const std::string& name : names) sink.OnEntry(name, EntryKind::kFile, 0);
      return {};
    }
    std::error_code Rename(const char*, const char*) override {
      return std::make_error_code(std::errc::operation_not_permitted);
    }
  } dir;
  // The numbers run downwards, so the names arrive out of order and the listing has to sort them.
  for (std::size_t i = 0; i < 40'000; ++i)
    dir.names.push_back("track_" + std::to_string(39'999 - i) + "_of_a_long_album_name.mp3");
  // This long name arrives last but sorts first, as "m" comes before "track".
  dir.names.push_back("m" + std::string(1'500'000, 'x'));
  std::vector<std::string> sorted = dir.names;
  // The expected order uses the listing's own comparison, so this test checks storage and sorting,
  // not the ordering rule itself.
  std::sort(sorted.begin(), sorted.end(), ListingLess);
  std::size_t bytes = 0;
  // The listing counts one byte more than the length of each name.
  for (const auto& name : sorted) bytes += name.size() + 1;

  DirectoryListing listing;
  ASSERT_FALSE(listing.Show(dir));
  ASSERT_EQ(listing.Count(), sorted.size());
  EXPECT_EQ(listing.NameBytes(), bytes);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // An assertion here stops at the first wrong name and prints its index, where an expectation
    // could report tens of thousands.
    ASSERT_EQ(listing.Name(i), sorted[i]) << i;
  }
  EXPECT_TRUE(listing.Holds(sorted.front()));
  EXPECT_TRUE(listing.Holds(dir.names.back()));
  EXPECT_TRUE(listing.Holds("track_0_of_a_long_album_name.mp3"));
  // The numbers end at 39999, so this is a near miss that differs from stored names in its digits
  // alone.
  EXPECT_FALSE(listing.Holds("track_40000_of_a_long_album_name.mp3"));
}

}  // namespace
}  // namespace zav
