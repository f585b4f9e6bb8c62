// SPDX-License-Identifier: MIT
// zavfiles-cli --from-tags, in-process over files the test tags itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/support/cli_runner.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::CliResult;
using testing::MemoryJournalStore;
using testing::RunCliWith;
using testing::TempDir;
using Names = std::set<std::string>;

// Sets the three fields the patterns below use and leaves the others at their defaults. An empty
// title counts as none: x2.mp3, written that way, fails with "no title tag".
testing::MusicTags Song(const std::string& artist, const std::string& title, unsigned track) {
  testing::MusicTags tags;
  tags.artist = artist;
  tags.title = title;
  tags.track = track;
  return tags;
}

// googletest builds a new fixture for each test, so each starts with fresh files and an empty
// journal store. The three files differ in what they lack: x1.mp3 has all of artist, title and
// track, x2.mp3 has no title, and the photo has a date and a camera but no track.
class TagsCliTest : public ::testing::Test {
 protected:
  TagsCliTest() {
    // environment keeps a pointer to store. Members are destroyed in reverse order of declaration,
    // so store must stay declared before environment to outlive it.
    environment.journal = &store;
    testing::WriteMp3(dir / "x1.mp3", Song("Ana", "Uno", 1));
    testing::WriteMp3(dir / "x2.mp3", Song("Bo", "", 2));
    testing::WriteJpeg(dir / "IMG_1.JPG", "2024:05:17 14:03:22", "Canon", "EOS");
  }
  // Passes the same environment each time, so that an undo finds the journals of the runs made
  // earlier in the test.
  CliResult Run(const std::vector<std::string>& args) { return RunCliWith(args, environment); }

  TempDir dir;
  MemoryJournalStore store;
  CliEnvironment environment;
};

TEST_F(TagsCliTest, TheDryRunShowsWhatTheRunDoesAndTheUndoGivesTheNamesBack) {
  // For x1.mp3 the track 1 is padded to two digits and the extension is kept: "01 Ana - Uno.mp3".
  // One tag that is lacking fails the whole name, so x2.mp3 gets no half-filled name although its
  // track and artist are known.
  const std::vector<std::string> args = {"--from-tags=%track:2% %artist% - %title%",
                                         "--underscores-to-spaces", dir.path()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "--dry-run");
  const CliResult preview = Run(dry);
  EXPECT_EQ(preview.status, kExitSomeFailed);
  EXPECT_EQ(preview.out,
            "\"IMG_1.JPG\" -> \"\"  (would fail: no track tag)\n"
            "\"x1.mp3\" -> \"01 Ana - Uno.mp3\"\n"
            "\"x2.mp3\" -> \"\"  (would fail: no title tag)\n"
            "1/3 would be renamed, 2 would fail (dry run: nothing was renamed)\n");
  EXPECT_EQ(dir.Names(), (Names{"IMG_1.JPG", "x1.mp3", "x2.mp3"}));

  const CliResult run = Run(args);
  EXPECT_EQ(run.status, kExitSomeFailed);
  EXPECT_EQ(run.out, "\"x1.mp3\" -> \"01 Ana - Uno.mp3\"\n1/3 renamed, 2 failed\n");
  EXPECT_NE(run.err.find("cannot rename \"x2.mp3\" to \"\": no title tag\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(dir.Names(), (Names{"IMG_1.JPG", "01 Ana - Uno.mp3", "x2.mp3"}));

  // A second run with a pattern that only the photo can fill: its 2024:05:17 becomes 2024-05-17.
  // The two songs have no such tags, hence the status.
  EXPECT_EQ(Run({"--from-tags=%date% %make%", dir.path()}).status, kExitSomeFailed);
  EXPECT_EQ(dir.Names(), (Names{"2024-05-17 Canon.JPG", "01 Ana - Uno.mp3", "x2.mp3"}));

  // The journal names the pattern among the run's options.
  std::vector<KeptRun> runs;
  // A true result would be an error, so false means that the journals were read.
  ASSERT_FALSE(LoadJournals(store, runs));
  // Three commands came before, but the dry run leaves no journal. The newest run comes first in
  // the list, so index 0 holds the date pattern.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].record.options, "--from-tags=\"%date% %make%\"");

  // Each undo takes back one run, the newest not yet undone: first the photo's name returns, then
  // that of x1.mp3.
  ASSERT_EQ(Run({"--undo", dir.path()}).status, kExitOk);
  ASSERT_EQ(Run({"--undo", dir.path()}).status, kExitOk);
  EXPECT_EQ(dir.Names(), (Names{"IMG_1.JPG", "x1.mp3", "x2.mp3"}));
}

// Photos ordered by the date they were taken (a date the camera left unknown
// giving way to the date digitized, a file without EXIF data to its modified
// time), named by it and numbered in that order; the dry run says it first.
TEST_F(TagsCliTest, TheOrderTakenAndTheDatesOfThePatternAreForetoldByTheDryRun) {
  const char* const was = std::getenv("TZ");
  // Copied because the setenv call below may invalidate the text getenv returned. After that, the
  // pointer serves only to tell whether the variable was set.
  const std::string zone = was ? was : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // The names run against the times: IMG_1 was taken at 11:00, IMG_2 has only its digitized time
  // of 10:00, and IMG_3 was taken at 09:00. An order by name would therefore give other numbers.
  TempDir photos;
  testing::WriteJpeg(photos / "IMG_1.JPG", "2024:07:14 11:00:00", "Canon", "");
  testing::WritePhoto(photos / "IMG_2.JPG", testing::Photo::kJpeg, "0000:00:00 00:00:00", "", "",
                      "2024:07:14 10:00:00");
  testing::WriteJpeg(photos / "IMG_3.JPG", "2024:07:14 09:00:00", "Canon", "");
  photos.AddFile("notes.txt");
  // The two entries are the access and the modified time. They are set after the file is made,
  // since writing it would renew the modified time.
  const struct timespec day_before[2] = {{1720872000, 0}, {1720872000, 0}};  // 07-13 12:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, (photos / "notes.txt").c_str(), day_before, 0), 0);
  const std::vector<std::string> args = {"--order=taken", "--from-tags=%taken% Trip %n:3%",
                                         "--number-start=1", photos.path()};
  std::vector<std::string> dry = args;
  dry.insert(dry.begin(), "-n");
  const CliResult preview = Run(dry);
  EXPECT_EQ(preview.status, kExitOk) << preview.err;
  // One text serves both the preview and the run, so the plan must match the result to the letter.
  // notes.txt leads by its day, the photos follow by the hour, and the numbers 001 to 004 are
  // given in that order.
  const std::string renames =
      "\"notes.txt\" -> \"2024-07-13 Trip 001.txt\"\n"
      "\"IMG_3.JPG\" -> \"2024-07-14 Trip 002.JPG\"\n"
      "\"IMG_2.JPG\" -> \"2024-07-14 Trip 003.JPG\"\n"
      "\"IMG_1.JPG\" -> \"2024-07-14 Trip 004.JPG\"\n";
  EXPECT_EQ(preview.out, renames + "4/4 would be renamed (dry run: nothing was renamed)\n");
  const CliResult run = Run(args);
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.out, renames + "4/4 renamed\n");
  EXPECT_EQ(photos.Names(), (Names{"2024-07-13 Trip 001.txt", "2024-07-14 Trip 002.JPG",
                                   "2024-07-14 Trip 003.JPG", "2024-07-14 Trip 004.JPG"}));
  // A variable that was not set must be removed again, as an empty TZ does not mean the same as
  // none. tzset then makes the C library take up the restored zone for later tests.
  if (was)
    ::setenv("TZ", zone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// --natural-order is --order=natural, and with another order it breaks ties.
TEST_F(TagsCliTest, TheNaturalOrderIsAnOrderAndBreaksTheTiesOfTheOthers) {
  TempDir files;
  const std::string same = "x";  // one size: every size ties
  for (const char* name : {"t10", "t9", "t1"}) files.AddFile(name, &same);
  // Natural order compares the digits as numbers, so t9 comes before t10. --insert puts the
  // running number in front, from 0 when no start is given.
  const std::string natural = "\"t1\" -> \"0 t1\"\n\"t9\" -> \"1 t9\"\n\"t10\" -> \"2 t10\"\n";
  // The first list spells out its type because nested braces alone give the compiler nothing to
  // deduce it from. The third row passes the order as an argument of its own and leaves the ties
  // of equal size to --natural-order.
  for (const std::vector<std::string>& order : {std::vector<std::string>{"--natural-order"},
                                                {"--order=natural"},
                                                {"--order", "size", "--natural-order"}}) {
    std::vector<std::string> args = {"-n", "--insert"};
    args.insert(args.end(), order.begin(), order.end());
    args.push_back(files.path());
    const CliResult r = Run(args);
    EXPECT_EQ(r.out.substr(0, natural.size()), natural) << order.front();
  }
  // Without --natural-order the ties fall back to plain name order, where t10 follows t1. The 32
  // characters are exactly the first two lines, 15 and 17 with their newlines.
  const CliResult by_name = Run({"-n", "--insert", "--order=size", files.path()});
  EXPECT_EQ(by_name.out.substr(0, 32), "\"t1\" -> \"0 t1\"\n\"t10\" -> \"1 t10\"\n");
  const CliResult wrong = Run({"--order=date", files.path()});
  EXPECT_EQ(wrong.status, kExitUsage);
  EXPECT_NE(wrong.err.find("--order"), std::string::npos) << wrong.err;
}

// A misspelled field, a width on a text field and a date format without any date part are refused.
// An empty pattern is let through with a warning, as there is nothing to fill in. None of the
// cases renames a file, so all of them can share one directory.
TEST_F(TagsCliTest, APatternWithAMistakeIsAUsageErrorAndAnEmptyOneIsWarnedAbout) {
  struct Case {
    const char* option;
    int status;
    const char* err;
  } const cases[] = {
      {"--from-tags=%artst%", kExitUsage, "--from-tags: no field \"%artst%\""},
      {"--from-tags=%title:2%", kExitUsage, "only track, disc and n take a width"},
      {"--from-tags=%taken:day%", kExitUsage,
       "the date format in \"%taken:day%\" names none of YYYY, YY, MM, DD, hh, mm, ss"},
      {"--from-tags=", kExitOk, "--from-tags has no effect without a pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const CliResult r = Run({c.option, dir.path()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), (Names{"IMG_1.JPG", "x1.mp3", "x2.mp3"}));
  }
}

// Files crafted to overflow a tag reader's stack with nesting took the
// whole program down: they are refused with their reason, the others named.
TEST_F(TagsCliTest, FilesNestedTooDeeplyAreRefusedAndTheOthersNamed) {
  using testing::Crafted;
  TempDir crafted;
  const struct {
    const char* name;
    Crafted kind;
    int depth;
  } files[] = {{"ctoc.mp3", Crafted::kCtoc, 30000},
               {"chap.mp3", Crafted::kChap, 30000},
               {"atoms.m4a", Crafted::kAtoms, 60000}};
  for (const auto& f : files) {
    const std::string bytes = testing::CraftedFile(f.kind, f.depth);
    crafted.AddFile(f.name, &bytes);
  }
  // An ordinary song among the crafted files shows that a refusal concerns its own file and does
  // not end the run.
  testing::WriteMp3(crafted / "good.mp3", Song("Ana", "Uno", 1));

  const CliResult preview = Run({"-n", "--from-tags=%title%", crafted.path()});
  EXPECT_EQ(preview.status, kExitSomeFailed);
  EXPECT_EQ(preview.out,
            "\"atoms.m4a\" -> \"\"  (would fail: its tags nest too deeply to be read)\n"
            "\"chap.mp3\" -> \"\"  (would fail: its tags nest too deeply to be read)\n"
            "\"ctoc.mp3\" -> \"\"  (would fail: its tags nest too deeply to be read)\n"
            "\"good.mp3\" -> \"Uno.mp3\"\n"
            "1/4 would be renamed, 3 would fail (dry run: nothing was renamed)\n");

  const CliResult run = Run({"--from-tags=%title%", crafted.path()});
  EXPECT_EQ(run.status, kExitSomeFailed);
  EXPECT_EQ(run.out, "\"good.mp3\" -> \"Uno.mp3\"\n1/4 renamed, 3 failed\n");
  // The real run must give the reasons the preview gave, now on standard error, with an empty new
  // name because none could be made.
  for (const auto& f : files) {
    EXPECT_NE(run.err.find("cannot rename \"" + std::string(f.name) +
                           "\" to \"\": its tags nest too deeply to be read\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(crafted.Names(), (Names{"atoms.m4a", "chap.mp3", "ctoc.mp3", "Uno.mp3"}));
}

}  // namespace
}  // namespace zav
