// SPDX-License-Identifier: MIT
// zavfiles-cli --names-from and --edit: the names of a list or an editor,
// each wrong line named with nothing renamed, and the editor a test script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/typed.h"
#include "tests/support/cli_runner.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::CliResult;
using testing::MemoryJournalStore;
using testing::RunCliWith;
using testing::Snapshot;
using testing::TempDir;
using Names = std::set<std::string>;

// Runs the command line inside the test process, with a journal kept in memory and environment
// variables taken from a map, so that a test picks its editor and its TMPDIR without touching the
// real environment. A test fills `dir`, puts its list or editor script in `scratch`, and compares
// the status, the output and a Snapshot of `dir` from before the run. The journal store lasts as
// long as the fixture, so a rename and a later --undo in one test share it. The splitting of an
// editor command is tested apart, without the fixture.
class NamesFromTest : public ::testing::Test {
 protected:
  NamesFromTest() {
    environment.journal = &store;
    // The map is searched at each call, so a variable set between two runs counts for the second.
    // A name that is not there gives null, as getenv does.
    environment.variable = [this](const char* name) -> const char* {
      const auto it = variables.find(name);
      return it == variables.end() ? nullptr : it->second.c_str();
    };
    // The names' file of --edit then lands in `scratch`, where Leftovers finds it, and not in
    // `dir`, where it would change the Snapshot.
    variables["TMPDIR"] = scratch.path();
  }
  CliResult Run(const std::vector<std::string>& args) { return RunCliWith(args, environment); }
  // A list written to a file of the scratch folder.
  std::string List(const std::string& text) {
    // The counter is shared with Editor and never reset, so no file of one test overwrites
    // another: a list and then an editor are "list1" and "editor2".
    const std::string path = scratch / ("list" + std::to_string(++lists));
    // Binary mode keeps "\r\n" and a missing last newline just as the test wrote them. The unnamed
    // stream closes at the end of the statement, so the list is whole before a run reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // An editor: a shell script of the scratch folder run on the names' file ("$1").
  std::string Editor(const std::string& body) {
    const std::string path = scratch / ("editor" + std::to_string(++lists));
    // The unnamed stream is closed here, before the script is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The temporary files the editor left in the scratch folder.
  std::set<std::string> Leftovers() const {
    std::set<std::string> left;
    // The prefix tells the names' files from the lists, scripts and copies that the tests put in
    // the same folder.
    for (const std::string& name : scratch.Names())
      if (name.starts_with("zavfiles-names-")) left.insert(name);
    return left;
  }

  TempDir dir, scratch;
  MemoryJournalStore store;
  CliEnvironment environment;
  std::map<std::string, std::string> variables;
  int lists = 0;
};

TEST_F(NamesFromTest, AListRenamesInRunOrderAndIsUndoneExactly) {
  dir.AddFiles({"01.mp3", "02.mp3", "03.mp3", "notes.txt"});
  const auto before = Snapshot(dir.path());
  // Line by line, 01 becomes 02, 02 becomes 03 and 03 becomes 01: a cycle, in which each new name
  // is still held by another file. The "\r" endings must not become part of the names, and the
  // last line counts without a newline. The --include leaves notes.txt out, so three lines match
  // three files.
  const std::string list = List("02.mp3\r\n03.mp3\r\n01.mp3");
  CliResult r = Run({"-n", "--include=*.mp3", "--names-from=" + list, dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // Once 01.mp3 is set aside under a temporary name, 03.mp3 can take its place, then 02.mp3 takes
  // the freed "03.mp3", and "02.mp3" is free at last.
  EXPECT_EQ(r.out,
            "\"03.mp3\" -> \"01.mp3\"\n\"02.mp3\" -> \"03.mp3\"\n"
            "\"01.mp3\" -> \"02.mp3\"  (through a temporary name)\n"
            "3/3 would be renamed (dry run: nothing was renamed)\n");
  EXPECT_EQ(Snapshot(dir.path()), before);
  r = Run({"--include=*.mp3", "--names-from=" + list, dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // Each file's content is the name it was made with, which shows which file ended up where.
  EXPECT_EQ(dir.Read("02.mp3"), "01.mp3");
  EXPECT_EQ(dir.Read("01.mp3"), "03.mp3");
  r = Run({"--undo", dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(NamesFromTest, OldAndNewNamesFromStandardInputRenameJustThoseFiles) {
  dir.AddFiles({"a_1", "b_2", "c_3"});
  // The TAB makes the line a pair of old and new name, so one line is enough for three files; the
  // other two still count in "1/3".
  std::istringstream input("b_2\tsecond\n");
  environment.input = &input;
  const CliResult r = Run({"--names-from=-", dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "\"b_2\" -> \"second\"\n1/3 renamed\n");
  EXPECT_EQ(dir.Names(), (Names{"a_1", "c_3", "second"}));
}

TEST_F(NamesFromTest, EachWrongLineIsNamedAndNothingIsRenamed) {
  // Four files, so that the four lines of the first case are the right number and just the lines
  // themselves are at fault.
  dir.AddFiles({"a", "b", "c", "d"});
  const auto before = Snapshot(dir.path());
  const struct {
    const char* what;
    std::string list;
    // What follows the quoted path of the list in the first message; each "@" stands for the
    // program's name and that path in the later ones.
    std::string err;
  } cases[] = {
      {"a blank line, a slash, a duplicate", "w\n\nx/y\nw\n",
       ", line 2: New name is empty: \"\"\n"
       "@, line 3: New name holds a \"/\" (a name given by hand stays in the folder): \"x/y\"\n"
       "@, line 4: Another file is given the same new name, as on line 1: \"w\"\n"},
      {"too few lines", "w\nx\n",
       ": The list has fewer names than the run has files (2 lines for 4 files)\n"},
      {"too many lines", "w\nx\ny\nz\nv",
       ": The list has more names than the run has files (5 lines for 4 files)\n"},
      {"a TSV naming a file that is not there, a file twice, a line without a TAB",
       "a\tx\nmissing\ty\na\tz\nno tab\n",
       ", line 2: No file of the run has this name: \"missing\"\n"
       "@, line 3: The same file is given a new name twice, as on line 1: \"a\"\n"
       "@, line 4: The line is not an old name, a TAB and the new name (it holds no TAB, or more "
       "than one): \"no tab\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = List(c.list);
    // A dry run and a real one must refuse the list with the same words and status.
    for (const bool dry_run : {true, false}) {
      std::vector<std::string> args = {"--names-from=" + list, dir.path()};
      if (dry_run) args.insert(args.begin(), "-n");
      const CliResult r = Run(args);
      EXPECT_EQ(r.status, kExitUsage);
      EXPECT_EQ(r.out, "");
      std::string err = "zavfiles-cli: \"" + list + "\"" + c.err;
      for (std::size_t at; (at = err.find('@')) != std::string::npos;)
        err.replace(at, 1, "zavfiles-cli: \"" + list + "\"");
      EXPECT_EQ(r.err, err + "zavfiles-cli: nothing was renamed\n");
      EXPECT_EQ(Snapshot(dir.path()), before);
    }
  }
}

TEST_F(NamesFromTest, TheLineIsJudgedBeforeAnyFileIsRead) {
  dir.AddFiles({"a"});
  // No file "x" or "y" is made, so a complaint about the options, and not about a missing file,
  // shows that the options are checked first.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"both",
       {"--names-from=x", "--edit", dir.path()},
       "--names-from and --edit go one at a time"},
      {"twice", {"--names-from=x", "--names-from=y", dir.path()}, "--names-from is given once"},
      {"empty",
       {"--names-from=", dir.path()},
       "--names-from needs a FILE, or \"-\" for standard input"},
      {"a preset saved, no directory",
       {"--save-preset=p", "--edit"},
       "--edit needs the DIRECTORY whose files it names"},
      {"with an undo",
       {"--undo", "--names-from=x", dir.path()},
       "--undo takes no step option, not --names-from: it gives back the names the run's "
       "journal recorded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    // Just the first line is compared, whatever follows it on standard error.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "zavfiles-cli: " + c.err);
  }
  // These options are in order, so the run gets as far as opening the list, and a list that cannot
  // be opened ends with the usage status too.
  const CliResult r = Run({"--names-from=" + (scratch / "missing"), dir.path()});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.err, "zavfiles-cli: cannot read the names from \"" + (scratch / "missing") +
                       "\": No such file or directory\n");
}

TEST_F(NamesFromTest, TheEditorChangesTheNamesTheOptionsGive) {
  dir.AddFiles({"a_1", "b_2", "c_3"});
  const auto before = Snapshot(dir.path());
  // The file as the editor gets it: the options' names, a line each, in a
  // file of the user's own, mode 0600, in TMPDIR.
  const std::string seen = scratch / "seen";
  // The script copies the names' file before changing it, then adds its mode to the copy, hence
  // the "600" after the three names expected below. The sed comes last, so the copy holds "b 2"
  // and the run gets "two".
  variables["EDITOR"] = Editor("cp \"$1\" '" + seen + "'; stat -c %a \"$1\" >> '" + seen +
                               "'; sed -i 's/^b 2$/two/' \"$1\"");
  // A dry run opens the editor too, and its listing shows the edited names.
  CliResult r = Run({"-n", "--edit", "--underscores-to-spaces", dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "\"a_1\" -> \"a 1\"\n\"b_2\" -> \"two\"\n\"c_3\" -> \"c 3\"\n"
            "3/3 would be renamed (dry run: nothing was renamed)\n");
  std::ifstream seen_file(seen);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(seen_file), {}), "a 1\nb 2\nc 3\n600\n");
  EXPECT_EQ(Snapshot(dir.path()), before);
  EXPECT_EQ(Leftovers(), std::set<std::string>());

  // VISUAL before EDITOR, its words split as a shell splits them.
  variables["VISUAL"] = "sed -i 's/^c 3$/three/'";
  r = Run({"--edit", "--underscores-to-spaces", dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2", "three"}));
  EXPECT_EQ(Leftovers(), std::set<std::string>());
  r = Run({"--undo", dir.path()});
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(NamesFromTest, AnEditorThatFailsOrSavesNothingRenamesNothingAndSaysSo) {
  dir.AddFiles({"a_1", "b_2", "c_3"});
  const auto before = Snapshot(dir.path());
  const struct {
    const char* what;
    std::string editor;
    int status;
    std::string err;  // its first line
    // True just for the edit that was saved but does not fit the files: "sed -i 2d" leaves two
    // lines for three files, and the user's work is kept to be mended. A failed editor's file is
    // removed even though it was changed.
    bool kept;        // the names' file stays for --names-from
  } cases[] = {
      {"saves nothing", "true", kExitOk,
       "zavfiles-cli: the names were not saved; nothing was renamed", false},
      {"exits non-zero", Editor("echo x > \"$1\"; exit 3"), kExitUsage,
       "zavfiles-cli: the editor \"@\" exited with status 3; nothing was renamed", false},
      {"removes a line", "sed -i 2d", kExitUsage,
       "zavfiles-cli: \"#\": The list has fewer names than the run has files (2 lines for 3 files)",
       true},
      {"is not there", scratch / "no-such-editor", kExitUsage,
       "zavfiles-cli: cannot run the editor \"@\": No such file or directory; nothing was renamed",
       false},
      {"leaves a quote open", "vi 'x", kExitUsage,
       "zavfiles-cli: cannot run the editor \"vi 'x\": a quote is left open, or nothing is "
       "named; nothing was renamed",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    variables["VISUAL"] = c.editor;
    const CliResult r = Run({"--edit", "--underscores-to-spaces", dir.path()});
    EXPECT_EQ(r.status, c.status);
    std::string err = c.err;
    // "@" stands for the editor's command and "#" for the kept file, whose path is known only
    // after the run, from what is left in the folder.
    if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, c.editor);
    const std::set<std::string> left = Leftovers();
    if (const auto at = err.find('#'); at != std::string::npos && !left.empty())
      err.replace(at, 1, scratch / *left.begin());
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), err);
    EXPECT_EQ(left.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      const std::string kept = scratch / *left.begin();
      EXPECT_NE(r.err.find("; the names are kept in \"" + kept + "\", and --names-from=\"" + kept +
                           "\" reads them again\n"),
                std::string::npos)
          << r.err;
      // Otherwise the next case would find this file among its own leftovers.
      std::filesystem::remove(kept);
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST(SplitCommandTest, SplitsAsAShellWithoutExpandingAnything) {
  const struct {
    const char* text;
    // No value means a quote left open or a backslash with nothing after it; an empty text is no
    // error here and gives an empty list. A pair of quotes with nothing inside still makes a word,
    // so "x ''" gives two.
    std::optional<std::vector<std::string>> words;
  } cases[] = {
      {"vi", std::vector<std::string>{"vi"}},
      {"  code  --wait ", std::vector<std::string>{"code", "--wait"}},
      {"'my editor' -f", std::vector<std::string>{"my editor", "-f"}},
      {"\"a \\\"b\\\"\" c\\ d", std::vector<std::string>{"a \"b\"", "c d"}},
      {"emacs -nw $HOME ~ *", std::vector<std::string>{"emacs", "-nw", "$HOME", "~", "*"}},
      {"x ''", std::vector<std::string>{"x", ""}},
      {"", std::vector<std::string>{}},
      {"vi 'open", std::nullopt},
      {"vi \"open", std::nullopt},
      {"vi \\", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitCommand(c.text), c.words);
  }
}

}  // namespace
}  // namespace zav
