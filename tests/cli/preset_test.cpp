// SPDX-License-Identifier: MIT
// --preset, --save-preset and --list-presets: the program itself, its
// presets in a temporary XDG_CONFIG_HOME, step by step as a user goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "engine/engine.h"
#include "tests/support/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::CliResult;
using testing::RunCliWith;
using testing::TempDir;
using Names = std::set<std::string>;

// Runs zavfiles-cli with `args` (shell words; "DIR" stands for `dir`) in an
// environment whose presets and journals are in `home`.
CliResult Program(const TempDir& home, const std::string& args, const TempDir& dir) {
  std::string line = args;
  // The path goes in single quotes, so the shell takes it as one word even if it holds a space.
  for (std::size_t at; (at = line.find("DIR")) != std::string::npos;)
    line.replace(at, 3, "'" + dir.path() + "'");
  // The two variables are set for this one command, so the test's own environment stays as it is.
  // Both output streams go to files in `home`, which are read back below.
  const std::string command = "XDG_CONFIG_HOME='" + home / "config" + "' XDG_STATE_HOME='" +
                              home / "state" + "' " ZAV_CLI_PROGRAM " " + line + " >'" +
                              home / "out" + "' 2>'" + home / "err" + "'";
  // std::system returns a wait status, not the exit status, so it has to be taken apart. -1 stands
  // for a command that did not exit normally and equals none of the statuses expected here.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, home.Read("out"), home.Read("err")};
}

TEST(PresetCommandLineTest, SavedListedUsedAndRefused) {
  TempDir home, dir;
  dir.AddFiles({"A_1.MP3", "b_2.mp3", "draft_3.mp3", "notes_x.txt"});
  const Names untouched = dir.Names();
  // The steps build on one another and must keep their order: the first saves the preset that
  // later ones use, and each finds the files as the last one left them. The step that expects "2/2
  // renamed" shows the filters at work: "*.mp3" without regard to case takes A_1.MP3 and b_2.mp3,
  // while "draft*" keeps draft_3.mp3 out. An --include on the line replaces the preset's own, so
  // that run touches just notes_x.txt.
  const struct Step {
    const char* what;
    std::string args;
    int status;
    const char* out;  // a part of the standard output ("" for none)
    const char* err;  // a part of the standard error ("" for none)
    Names names;      // the directory afterwards
  } steps[] = {
      {"saved without a DIRECTORY: saved only",
       "--lower-case --underscores-to-spaces --include='*.mp3' --filter-ignore-case "
       "--exclude='draft*' --save-preset=weekly",
       kExitOk, "saved preset \"weekly\"", "", untouched},
      {"listed", "--list-presets", kExitOk, "weekly\n", "", untouched},
      {"a dry run with it renames nothing", "-n --preset=weekly DIR", kExitOk,
       "\"A_1.MP3\" -> \"a 1.mp3\"", "", untouched},
      {"the options given win over the preset's: another --include",
       "--preset=weekly --include='*.txt' DIR", kExitOk, "\"notes_x.txt\" -> \"notes x.txt\"", "",
       Names{"A_1.MP3", "b_2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"run with it", "--preset=weekly DIR", kExitOk, "2/2 renamed", "",
       Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"saved beside a DIRECTORY: saved, then the run as asked (here a dry one)",
       "--preset=weekly --first-upper --save-preset=upper -n DIR", kExitOk,
       "\"a 1.mp3\" -> \"A 1.mp3\"", "", Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"both listed, in order", "--list-presets", kExitOk, "upper\nweekly\n", "",
       Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"a preset never saved", "--preset=monthly DIR", kExitUsage, "", "no preset \"monthly\"",
       Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"a name with \"/\"", "--save-preset=../escape --lower-case DIR", kExitUsage, "",
       "cannot name a preset", Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"a listing takes nothing else", "--list-presets DIR", kExitUsage, "", "--list-presets",
       Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
      {"an undo takes no preset", "--undo --preset=weekly DIR", kExitUsage, "", "--preset",
       Names{"a 1.mp3", "b 2.mp3", "draft_3.mp3", "notes x.txt"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const CliResult r = Program(home, step.args, dir);
    EXPECT_EQ(r.status, step.status) << r.err;
    EXPECT_NE(r.out.find(step.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(step.err), std::string::npos) << r.err;
    // Checked after each step, so a dry run or a refusal that renamed something fails under its
    // own name.
    EXPECT_EQ(dir.Names(), step.names);
  }
  // Just the two presets saved on purpose are there; the refused "../escape" left nothing in the
  // folder.
  EXPECT_EQ(home.Names("config/zavfiles"), (Names{"upper.preset", "weekly.preset"}));
  // "upper" was saved from "weekly" with --first-upper added, so its file must hold the option
  // from the line. The line breaks on both sides make this match a whole line.
  EXPECT_NE(home.Read("config/zavfiles/upper.preset").find("\nfirst-upper = on\n"),
            std::string::npos);
}

// A damaged preset, or one in a folder others could change, renames nothing.
TEST(PresetCommandLineTest, ADamagedOrUntrustedPresetRenamesNothing) {
  TempDir home, dir;
  dir.AddFiles({"a_1"});
  // Saved by the program itself, so that the folder exists and holds one good preset before
  // anything is spoilt.
  ASSERT_EQ(Program(home, "--underscores-to-spaces --save-preset=p", dir).status, kExitOk);
  const std::string folder = home / "config/zavfiles";
  const std::string damaged =
      "zavfiles-preset 1\nunderscores-to-spaces = on\nnumber-prefix = \"x\"\nend\n";
  home.AddFile("config/zavfiles/newer.preset", &damaged);

  CliResult r = Program(home, "--preset=newer DIR", dir);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("newer.preset\", line 3: no option is spelled so"), std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Names(), Names{"a_1"});

  // Mode 0777 lets group and others write in the folder. The files in it are unchanged, so the
  // refusals below come from the folder alone.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  // Using, listing and saving are all refused, although "p" worked as a preset before the change
  // of mode.
  for (const char* args : {"--preset=p DIR", "--list-presets", "--lower-case --save-preset=q"}) {
    SCOPED_TRACE(args);
    r = Program(home, args, dir);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find("\"" + folder), std::string::npos) << "which folder: " << r.err;
    EXPECT_NE(r.err.find(": Other users can write in the folder\n"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), Names{"a_1"});
  }
  // "q" is missing from the folder, so the refused save wrote nothing.
  EXPECT_EQ(home.Names("config/zavfiles"), (Names{"newer.preset", "p.preset"}));
}

// An option that needs another is judged with the preset beneath it.
TEST(PresetCommandLineTest, WarningsAndRefusalsSeeThePreset) {
  TempDir folder, dir;
  dir.AddFiles({"x"});
  // The test owns the store and the environment gets a bare pointer to it, so the store has to
  // outlive the runs. These runs go through RunCliWith, so the store is handed over directly and
  // no environment variable is needed.
  const auto store = MakePosixPresetStore(folder / "zavfiles");
  RenameOptions numbered;
  numbered.Insert = true;
  // SavePreset returns something that tests false on success, hence the ASSERT_FALSE.
  ASSERT_FALSE(SavePreset(*store, "numbered", numbered));
  RenameOptions all;
  all.RenameAll = true;
  ASSERT_FALSE(SavePreset(*store, "all", all));
  CliEnvironment environment;
  environment.presets = store.get();

  // The first two rows differ just in the preset: "numbered" turns --insert on, which gives
  // --number-start its effect and removes the warning. In the third, --rename-all comes from the
  // preset and still clashes with --insert-kind on the line.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // "" for nothing said
  } cases[] = {
      {{"-n", "--preset=numbered", "--number-start=5", dir.path()}, kExitOk, ""},
      {{"-n", "--number-start=5", dir.path()}, kExitOk, "--number-start has no effect"},
      {{"-n", "--preset=all", "--insert-kind=text", dir.path()}, kExitUsage, "--rename-all"},
      {{"-n", "--preset=numbered", "--preset=all", dir.path()}, kExitUsage, "given once"},
  };
  for (const auto& c : cases) {
    // The third argument names the row in a failure, so each row needs at least three.
    SCOPED_TRACE(c.args[2]);
    const CliResult r = RunCliWith(c.args, environment);
    EXPECT_EQ(r.status, c.status);
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // The run takes the preset's number at the start.
  const CliResult r =
      RunCliWith({"-n", "--preset=numbered", "--number-start=5", dir.path()}, environment);
  // The 5 comes from the line, the insertion from the preset, and the place and the space after it
  // from the defaults: "x" becomes "5 x".
  EXPECT_NE(r.out.find("\"x\" -> \"5 x\""), std::string::npos) << r.out;
}

// An empty DIRECTORY beside --save-preset names a directory that cannot be
// read, as an empty one does on any run: never a line that only saves.
TEST(PresetCommandLineTest, AnEmptyDirectoryBesideASaveIsNoneThatCanBeRead) {
  TempDir folder;
  const auto store = MakePosixPresetStore(folder / "zavfiles");
  CliEnvironment environment;
  environment.presets = store.get();
  // The empty string is a real last argument, so the line has a DIRECTORY and asks for a run as
  // well as a save.
  const CliResult r = RunCliWith({"--lower-case", "--save-preset=p", ""}, environment);
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("zavfiles-cli: cannot read directory \"\": ")) << r.err;
  // The same line without --save-preset must give the very same message, which shows that the save
  // does not change how an empty DIRECTORY is treated.
  EXPECT_EQ(RunCliWith({"--lower-case", ""}).err, r.err);
}

}  // namespace
}  // namespace zav
