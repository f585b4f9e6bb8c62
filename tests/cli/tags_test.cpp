// SPDX-License-Identifier: MIT
// zavfiles-cli --from-tags, in-process over files the test tags itself.
#include <gtest/gtest.h>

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

testing::MusicTags Song(const std::string& artist, const std::string& title, unsigned track) {
  testing::MusicTags tags;
  tags.artist = artist;
  tags.title = title;
  tags.track = track;
  return tags;
}

class TagsCliTest : public ::testing::Test {
 protected:
  TagsCliTest() {
    environment.journal = &store;
    testing::WriteMp3(dir / "x1.mp3", Song("Ana", "Uno", 1));
    testing::WriteMp3(dir / "x2.mp3", Song("Bo", "", 2));
    testing::WriteJpeg(dir / "IMG_1.JPG", "2024:05:17 14:03:22", "Canon", "EOS");
  }
  CliResult Run(const std::vector<std::string>& args) { return RunCliWith(args, environment); }

  TempDir dir;
  MemoryJournalStore store;
  CliEnvironment environment;
};

TEST_F(TagsCliTest, TheDryRunShowsWhatTheRunDoesAndTheUndoGivesTheNamesBack) {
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

  EXPECT_EQ(Run({"--from-tags=%date% %make%", dir.path()}).status, kExitSomeFailed);
  EXPECT_EQ(dir.Names(), (Names{"2024-05-17 Canon.JPG", "01 Ana - Uno.mp3", "x2.mp3"}));

  // The journal names the pattern among the run's options.
  std::vector<KeptRun> runs;
  ASSERT_FALSE(LoadJournals(store, runs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].record.options, "--from-tags=\"%date% %make%\"");

  ASSERT_EQ(Run({"--undo", dir.path()}).status, kExitOk);
  ASSERT_EQ(Run({"--undo", dir.path()}).status, kExitOk);
  EXPECT_EQ(dir.Names(), (Names{"IMG_1.JPG", "x1.mp3", "x2.mp3"}));
}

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
