// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/support/cli_runner.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::CliResult;
using testing::FaultyFileSystem;
using testing::RunCliWith;
using testing::Snapshot;
using testing::TempDir;
using Names = std::set<std::string>;

// The files are added with b first, yet A_song.mp3 is expected first: the output follows a sorted
// listing and not the order of creation. plain.txt has no underscore, so it gets no line of its
// own but still counts in the total, which makes 2/3.
TEST(RunCliTest, RenamesPrintsEachRenameAndTheCounter) {
  TempDir dir;
  dir.AddFiles({"b_song.mp3", "A_song.mp3", "plain.txt"});
  const CliResult r = RunCliWith({"--underscores-to-spaces", dir.path()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out,
            "\"A_song.mp3\" -> \"A song.mp3\"\n"
            "\"b_song.mp3\" -> \"b song.mp3\"\n"
            "2/3 renamed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Names(), (Names{"A song.mp3", "b song.mp3", "plain.txt"}));
}

// Two failures of different kinds in one run. a-b and a_b both want the name "a b"; a-b comes
// first and takes it, so a_b finds it in use, while c_d meets an injected error. The run goes on
// past each failure, keeps the successes and the counter on standard output and sends the reasons
// to standard error.
TEST(RunCliTest, FailedRenamesGoToStandardErrorAndExitOne) {
  TempDir dir;
  dir.AddFiles({"a-b", "a_b", "c_d"});
  FaultyFileSystem fs;
  // Keyed by the old name. a_b needs no entry, since its collision comes out of the run itself.
  fs.rename_errors["c_d"] = std::make_error_code(std::errc::permission_denied);
  CliEnvironment environment;
  environment.file_system = &fs;
  const CliResult r =
      RunCliWith({"--underscores-to-spaces", "--hyphens-to-spaces", dir.path()}, environment);
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_EQ(r.out, "\"a-b\" -> \"a b\"\n1/3 renamed, 2 failed\n");
  EXPECT_EQ(r.err,
            "zavfiles-cli: cannot rename \"a_b\" to \"a b\": File exists\n"
            "zavfiles-cli: cannot rename \"c_d\" to \"c d\": Permission denied\n");
  EXPECT_EQ(dir.Names(), (Names{"a b", "a_b", "c_d"}));
}

// A directory that does not exist, an empty argument and a listing that breaks off must look alike
// to a caller: the same status, nothing on standard output, and one line in which only the
// directory and the reason differ.
TEST(RunCliTest, UnreadableDirectoryExitsTwoRenamingNothing) {
  TempDir dir;
  dir.AddFiles({"a_b", "not_a_directory"});
  FaultyFileSystem list_fails;
  list_fails.list_error = std::make_error_code(std::errc::io_error);
  struct Case {
    const char* what;
    std::string directory;
    // Null where the directory text alone brings the failure. The last case names a directory that
    // exists, so it needs the injected listing error.
    FileSystem* fs;
    const char* reason;
  } cases[] = {
      {"missing", dir / "missing", nullptr, "No such file or directory"},
      {"empty text", "", nullptr, "No such file or directory"},
      {"listing fails", dir.path(), &list_fails, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CliEnvironment environment;
    environment.file_system = c.fs;
    const CliResult r = RunCliWith({"--underscores-to-spaces", c.directory}, environment);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zavfiles-cli: cannot read directory \"" + c.directory + "\": " + c.reason + "\n");
    EXPECT_EQ(dir.Names(), (Names{"a_b", "not_a_directory"}));
  }
}

// The preview and the run get the same arguments over the same files, so the two outputs can be
// held against each other. The total is 4 although six entries are made: the directory sub and the
// hidden .hidden_e are left out of both.
TEST(RunCliTest, DryRunShowsThePlanRenamesNothingAndTheRunFollowsIt) {
  TempDir dir;
  dir.AddDirectory("sub");
  dir.AddFiles({"a-b", "a_b", "c_d", "sub_x", ".hidden_e"});
  const std::vector<std::string> args = {"--underscores-to-spaces", "--hyphens-to-spaces",
                                         dir.path()};
  std::vector<std::string> dry_args = args;
  dry_args.insert(dry_args.begin(), "--dry-run");
  const auto before = Snapshot(dir.path());

  const CliResult preview = RunCliWith(dry_args);
  // A failure that is only foretold sets the same exit status as one that happens, so a script can
  // test a plan by its status.
  EXPECT_EQ(preview.status, kExitSomeFailed);
  EXPECT_EQ(preview.out,
            "\"a-b\" -> \"a b\"\n"
            "\"a_b\" -> \"a b\"  (would fail: File exists)\n"
            "\"c_d\" -> \"c d\"\n"
            "\"sub_x\" -> \"sub x\"\n"
            "3/4 would be renamed, 1 would fail (dry run: nothing was renamed)\n");
  // In a dry run the expected failure is a part of the plan and stands on standard output. The run
  // below reports the same collision on standard error instead.
  EXPECT_EQ(preview.err, "");
  EXPECT_EQ(Snapshot(dir.path()), before);

  const CliResult run = RunCliWith(args);
  EXPECT_EQ(run.status, kExitSomeFailed);
  EXPECT_EQ(run.out,
            "\"a-b\" -> \"a b\"\n"
            "\"c_d\" -> \"c d\"\n"
            "\"sub_x\" -> \"sub x\"\n"
            "3/4 renamed, 1 failed\n");
  EXPECT_EQ(run.err, "zavfiles-cli: cannot rename \"a_b\" to \"a b\": File exists\n");
}

// Both passes use one directory. The dry run comes first and leaves the files as they were, so the
// second pass starts from the same three names. Quiet drops the counter as well as the renames;
// what is left is the collision of a_b with the name a-b takes.
TEST(RunCliTest, QuietPrintsOnlyFailures) {
  TempDir dir;
  dir.AddFiles({"a-b", "a_b", "c_d"});
  const std::vector<std::string> options = {"--underscores-to-spaces", "--hyphens-to-spaces"};
  for (const char* mode : {"--dry-run", "--quiet"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"-q", mode};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.path());
    const CliResult r = RunCliWith(args);
    EXPECT_EQ(r.status, kExitSomeFailed);
    EXPECT_EQ(r.out, "");
    // mode is a char pointer, so one side is made a std::string to compare the text and not the
    // addresses.
    const std::string verb = mode == std::string("--dry-run") ? "would not" : "cannot";
    EXPECT_EQ(r.err, "zavfiles-cli: " + verb + " rename \"a_b\" to \"a b\": File exists\n");
  }
  EXPECT_EQ(dir.Names(), (Names{"a b", "a_b", "c d"}));
}

// Printed raw, the first name would break its line and leave "0 renamed" at the start of the next,
// like a counter; the second holds a terminal colour sequence; the third ends in a byte that is
// not valid UTF-8 by itself. The expected output has each as a visible escape (the doubled
// backslashes are single ones in the text).
TEST(RunCliTest, NamesThatCouldForgeLinesAreEscaped) {
  TempDir dir;
  dir.AddFiles({"evil_\n0 renamed", "red_\x1b[31m", "latin_\xe9"});
  const CliResult r = RunCliWith({"--underscores-to-spaces", dir.path()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out,
            "\"evil_\\n0 renamed\" -> \"evil \\n0 renamed\"\n"
            "\"latin_\\xe9\" -> \"latin \\xe9\"\n"
            "\"red_\\x1b[31m\" -> \"red \\x1b[31m\"\n"
            "3/3 renamed\n");
  // Only the printed form is escaped: the names on disk keep their raw bytes, with the underscore
  // alone replaced.
  EXPECT_EQ(dir.Names(), (Names{"evil \n0 renamed", "latin \xe9", "red \x1b[31m"}));
}

TEST(RunCliTest, EmptyDirectoryAndUnchangedNames) {
  TempDir dir;
  EXPECT_EQ(RunCliWith({dir.path()}).out, "0/0 renamed\n");
  dir.AddFiles({"a", "b"});
  // The slash at the end of the directory is accepted, and a run that finds nothing to change is a
  // success.
  const CliResult r = RunCliWith({"--underscores-to-spaces", dir.path() + "/"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "0/2 renamed\n");
}

// The delay is set to zero so that the bar may show at once, and 300 names that all change give it
// something to count. The second call alters the terminal flag alone, so its silence is due to
// that flag and not to the delay.
TEST(RunCliTest, ProgressBarOnlyOnATerminal) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("f_" + std::to_string(i));
  dir.AddFiles(names);
  CliEnvironment environment;
  environment.progress_delay = std::chrono::milliseconds(0);
  environment.progress_terminal = true;
  const CliResult shown =
      RunCliWith({"--dry-run", "--underscores-to-spaces", dir.path()}, environment);
  EXPECT_NE(shown.err.find("%"), std::string::npos);
  // The sequence is four bytes long: carriage return, escape, bracket, K. Its last occurrence at
  // size minus 4 means that the text ends with it; in 100 bytes it would start at 96.
  EXPECT_EQ(shown.err.rfind("\r\x1b[K"), shown.err.size() - 4);  // cleared at the end
  // A newline would leave an old state of the bar standing on the terminal. Nothing else may write
  // one here, as no rename in this plan fails.
  EXPECT_EQ(shown.err.find('\n'), std::string::npos);

  environment.progress_terminal = false;
  EXPECT_EQ(RunCliWith({"--dry-run", "--underscores-to-spaces", dir.path()}, environment).err, "");
}

// main() itself: the real streams and the exit status of the process.
TEST(RunCliTest, TheProgramExitsWithTheStatus) {
  TempDir dir;
  dir.AddFiles({"a b", "a_b", "c_d"});
  const std::string program = ZAV_CLI_PROGRAM;
  // The output file lies in the directory being renamed. The shell creates it before the program
  // starts, so it is listed too: with "a b", a_b and c_d it makes the 4 in the counter below.
  const std::string out = dir / "out.txt";
  // Journals go to a directory of their own, so they neither appear among the files nor mix with
  // those of the user running the tests.
  TempDir state;
  auto run = [&](const std::string& args) {
    // std::system returns a wait status, which must be unpacked to get the exit status. A program
    // ended by a signal gives -1, which equals no expected status.
    const int status = std::system(
        ("XDG_STATE_HOME='" + state.path() + "' " + program + " " + args + " >'" + out + "' 2>&1")
            .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--bogus '" + dir.path() + "'"), kExitUsage);
  // The slash operator binds tighter than the plus, so the closing quote is part of the text
  // joined to the directory, and the opening quote is put in front afterwards.
  EXPECT_EQ(run("'" + dir / "missing'"), kExitUsage);
  EXPECT_EQ(run("--underscores-to-spaces '" + dir.path() + "'"), kExitSomeFailed);
  // Both streams in one file: each failure where it happened in the run.
  EXPECT_EQ(dir.Read("out.txt"),
            "zavfiles-cli: cannot rename \"a_b\" to \"a b\": File exists\n"
            "\"c_d\" -> \"c d\"\n"
            "1/4 renamed, 1 failed\n");
  auto names = state.Names("zavfiles");
  // Other files may lie beside the journals, so only those with the journal ending are counted.
  // One is expected although the program ran three times: the two usage errors recorded nothing.
  std::erase_if(names, [](const std::string& name) { return !name.ends_with(".journal"); });
  EXPECT_EQ(names.size(), 1u) << "the run is journalled";
  EXPECT_EQ(run("--undo '" + dir.path() + "'"), kExitOk);
  EXPECT_EQ(run("--version"), kExitOk);
}

// Each new step of the name from the command line, over real files.
TEST(RunCliTest, TheNameStepsRenameAsTheirOptionsSay) {
  const struct {
    std::vector<std::string> options;
    // Two worked rows: --remove-chars=-3,3 starts at the third character from the end of
    // "song_001", the extension not counted, and removes 001, leaving song_.mp3. With start 1 and
    // width 3, a.jpg gets 001 and b.png 002, in the order of their names.
    Names files, want;
  } cases[] = {
      {{"--substitute", "--regex", "--find-text=^(\\d+) - (.*)$", "--replace-text=$2 ($1)"},
       {"01 - Intro.mp3", "notes.txt"},
       {"Intro.mp3 (01)", "notes.txt"}},
      {{"--substitute", "--regex", "--find-text=(?<n>\\d+)", "--replace-text=[${n}]"},
       {"a1b22.txt"},
       {"a[1]b[22].txt"}},
      {{"--portable", "--portable-replacement=-"},
       {"a?b.txt", "CON.txt", "end. "},
       {"a-b.txt", "CON_.txt", "end"}},
      {{"--transliterate"}, {"Ærøskøbing Café.txt"}, {"AEroskobing Cafe.txt"}},
      {{"--title-case", "--unicode-case"}, {"ÉTÉ À PARIS.TXT"}, {"Été À Paris.txt"}},
      {{"--rename-all", "--keep-extension", "--base-name=Holiday", "--insert-position=end",
        "--number-start=1", "--number-width=3"},
       {"a.jpg", "b.png"},
       {"Holiday 001.jpg", "Holiday 002.png"}},
      {{"--extension-case=lower"}, {"IMG.JPG"}, {"IMG.jpg"}},
      {{"--remove-chars=-3,3"}, {"song_001.mp3"}, {"song_.mp3"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.AddFiles(std::vector<std::string>(c.files.begin(), c.files.end()));
    std::vector<std::string> args = c.options;
    // The first option labels the case, so each row needs at least one.
    SCOPED_TRACE(args.front());
    args.push_back(dir.path());
    const CliResult r = RunCliWith(args);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(dir.Names(), c.want) << r.out << r.err;
  }
}

// A pattern or replacement that cannot be used, or a range that is none,
// is refused before anything is renamed, saying what and where.
TEST(RunCliTest, ABadPatternOrRangeIsRefusedBeforeAnyRename) {
  // Offsets count from 0 within the text of the option: "a(b" lacks its parenthesis at its end,
  // offset 3, and in "x$2" the dollar stands at 1. For --remove-chars the start may not be 0,
  // carry a plus sign or be as low as -1001, and the count may be neither left out nor negative.
  const struct {
    std::vector<std::string> options;
    std::string said;
  } cases[] = {
      {{"--substitute", "--regex", "--find-text=a(b"},
       "--find-text: not a regular expression: missing closing parenthesis at offset 3"},
      {{"--substitute", "--regex", "--find-text=(a)", "--replace-text=x$2"},
       "--replace-text: no group 2 in the pattern (it has 1) at offset 1"},
      {{"--substitute", "--regex", "--find-text=a", "--replace-text=${b}"},
       "--replace-text: no group is named \"b\" at offset 0"},
      {{"--remove-chars=0,1"}, "--remove-chars takes START,COUNT"},
      {{"--remove-chars=1"}, "--remove-chars takes START,COUNT"},
      {{"--remove-chars=+1,1"}, "--remove-chars takes START,COUNT"},
      {{"--remove-chars=1,-1"}, "--remove-chars takes START,COUNT"},
      {{"--remove-chars=-1001,1"}, "--remove-chars takes START,COUNT"},
      {{"--extension-case=title"}, "--extension-case is one of keep, lower, upper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    dir.AddFiles({"ab.txt", "a(b.txt"});
    std::vector<std::string> args = c.options;
    args.push_back("--underscores-to-spaces");
    args.push_back(dir.path());
    const CliResult r = RunCliWith(args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // Not even a counter is printed, which sets a refusal apart from a run that renamed nothing.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.Names(), (Names{"ab.txt", "a(b.txt"}));
  }
  // Without --regex the same text is only a text; without --substitute the
  // pattern is no step and nothing to refuse.
  TempDir dir;
  dir.AddFiles({"a(b.txt"});
  // Taken as plain text, "a(" is found at the start of "a(b.txt" and replaced by x, which gives
  // xb.txt.
  EXPECT_EQ(RunCliWith({"--substitute", "--find-text=a(", "--replace-text=x", dir.path()}).status,
            kExitOk);
  EXPECT_EQ(dir.Names(), (Names{"xb.txt"}));
  // An option without effect brings a warning on standard error and leaves the exit status at
  // success.
  const CliResult warned = RunCliWith({"--regex", "--find-text=(", dir.path()});
  EXPECT_EQ(warned.status, kExitOk);
  EXPECT_NE(warned.err.find("--regex has no effect without --substitute"), std::string::npos);
}

}  // namespace
}  // namespace zav
