// SPDX-License-Identifier: MIT
// zavfiles-cli --undo and --history, in-process over real directories.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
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
using testing::TreeSnapshot;
using Names = std::set<std::string>;

// The commands of a test share one journal store in memory, so what one of them records the next
// can undo or list. The store is declared before the environment that points to it and so outlives
// it.
class UndoCliTest : public ::testing::Test {
 protected:
  UndoCliTest() { environment.journal = &store; }
  CliResult Run(const std::vector<std::string>& args) { return RunCliWith(args, environment); }

  TempDir dir;
  MemoryJournalStore store;
  CliEnvironment environment;
};

TEST_F(UndoCliTest, ARunIsShownUndoneAndListed) {
  dir.AddFiles({"a_1", "b_2", "c"});
  ASSERT_EQ(Run({"--underscores-to-spaces", dir.path()}).status, kExitOk);

  // The renames are taken back in reverse, the last one first: b before a. The total is 2 and not
  // 3, since c was not changed by the run and so has nothing to give back.
  CliResult r = Run({"--undo", "--dry-run", dir.path()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "Would take back the last run on \"" + dir.path() +
                       "/\"\n"
                       "\"b 2\" -> \"b_2\"\n\"a 1\" -> \"a_1\"\n"
                       "2/2 would be given back their old names (dry run: nothing was renamed)\n");
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2", "c"}));

  r = Run({"--undo", dir.path()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "Taking back the last run on \"" + dir.path() +
                       "/\"\n"
                       "\"b 2\" -> \"b_2\"\n\"a 1\" -> \"a_1\"\n2/2 given back their old names\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2", "c"}));

  // The only run is already undone, so this is a refusal with the usage status, not a success with
  // nothing done.
  r = Run({"--undo", dir.path()});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.err, "zavfiles-cli: cannot undo in \"" + dir.path() +
                       "\": No run on this directory can be undone\n");

  r = Run({"--history"});
  EXPECT_EQ(r.status, kExitOk);
  // An undone run stays in the history, marked as such, with its folder, its options and its
  // count.
  EXPECT_NE(r.out.find("  \"" + dir.path() + "\"  --underscores-to-spaces  2 renamed  undone\n"),
            std::string::npos)
      << r.out;
}

// A run that renamed nothing (its one change refused) between two that did,
// or after them: the undo passes it by and takes back the last run that
// renamed something; the history says there is nothing to undo in it.
TEST_F(UndoCliTest, ARunThatRenamedNothingIsPassedBy) {
  // c_3 cannot become "c 3" because that file is there from the start. Each run therefore has one
  // failure; the first also renames two files, the second none.
  dir.AddFiles({"a_1", "b_2", "c_3", "c 3"});
  ASSERT_EQ(Run({"--underscores-to-spaces", dir.path()}).status, kExitSomeFailed);
  ASSERT_EQ(Run({"--underscores-to-spaces", dir.path()}).status, kExitSomeFailed)
      << "the same command again: c_3 is refused once more, nothing renamed";
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2", "c 3", "c_3"}));
  CliResult r = Run({"--history"});
  EXPECT_NE(r.out.find("0 renamed, 1 failed  nothing to undo\n"), std::string::npos) << r.out;

  r = Run({"--undo", dir.path()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // The 3 counts the changes the run had planned, with the refused c_3 among them, and 2 the files
  // given back. The undo is still a success, as all that was renamed has its old name again.
  EXPECT_NE(r.out.find("2/3 given back their old names"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2", "c 3", "c_3"}));
  EXPECT_EQ(Run({"--undo", dir.path()}).status, kExitUsage) << "nothing left to take back";
}

// Any run of the history is taken back by its number, or refused with the
// later runs in its way named, nothing renamed. Each step is a command
// line ({d} and {e} the two folders) with its exit status and what its
// output holds, or a change made to the journals.
TEST(HistoryCliTest, AnyRunIsTakenBackByItsNumberOrRefusedWithTheRunsInTheWay) {
  struct Step {
    std::vector<std::string> args;
    int status = kExitOk;
    // Both are searched for as parts of the output. An empty text is found in any string, at
    // position 0, so a step that leaves one blank checks nothing on that stream.
    std::string out = {}, err = {};
    std::string absent = {};  // from the output
    // When set, it is called with the store in place of a command, and the other members of the
    // step are not looked at.
    std::function<void(MemoryJournalStore&)> change = {};
  };
  // A digit of its time changed: its header, which the history reads, is damaged.
  const auto damage = [](MemoryJournalStore& store) {
    std::string& bytes = store.files.at(JournalName(2));
    // The searched text is six characters long, so adding 6 lands on the first digit of the time.
    // The newline in front ties the match to the start of a line.
    const std::size_t time = bytes.find("\ntime ") + 6;
    // A 1 becomes 2 and anything else becomes 1, so the byte is sure to change and the field still
    // looks like a number.
    bytes[time] = bytes[time] == '1' ? '2' : '1';
  };
  const std::string journal_2 = "\"/state/zavfiles/run-00000000000000000002.journal\"";
  const struct {
    const char* name;
    std::vector<std::string> d_files, e_files;
    // Steps depend on those before them, and runs are numbered from 1 in the order they are made.
    // In the first case run 2 can go first because runs 1 and 3 touched other files; a plain undo
    // then takes 3, passes over 2 and takes 1. In the second, A_1 became "A 1" in run 1 and "a 1"
    // in run 2, so run 1 has to wait for run 2.
    std::vector<Step> steps;
    Names end;
  } cases[] = {
      {"three runs on different files: the middle one",
       {"a_1", "b-2", "C"},
       {},
       {{{"-q", "--underscores-to-spaces", "{d}"}},
        {{"-q", "--hyphens-to-spaces", "{d}"}},
        {{"-q", "--lower-case", "{d}"}},
        {{"--undo", "-n", "--run=2", "{d}"},
         kExitOk,
         "Would take back run 2 on \"{d}/\"\n\"b 2\" -> \"b-2\"\n1/1 would be given back"},
        {{"--undo", "--run=2", "{d}"},
         kExitOk,
         "Taking back run 2 on \"{d}/\"\n\"b 2\" -> \"b-2\"\n1/1 given back their old names\n"},
        {{"--history", "{d}"}, kExitOk, "  \"{d}\"  --hyphens-to-spaces  1 renamed  undone\n3  "},
        {{"--undo", "{d}"}, kExitOk, "\"c\" -> \"C\""},
        {{"--undo", "{d}"}, kExitOk, "\"a 1\" -> \"a_1\""}},
       {"a_1", "b-2", "C"}},
      {"two runs on the same files: the older refused until the newer is undone",
       {"A_1"},
       {},
       {{{"-q", "--underscores-to-spaces", "{d}"}},
        {{"-q", "--lower-case", "{d}"}},
        {{"--undo", "--run=1", "{d}"},
         kExitUsage,
         "",
         "zavfiles-cli: cannot undo run 1 in \"{d}\": A later run on the directory stands in the "
         "way: nothing was renamed\n"
         "zavfiles-cli: run 2 renamed some of the same files or names: take it back first "
         "(--undo --run=2 \"{d}\")\n"},
        {{"--undo", "-n", "--run=1", "{d}"}, kExitUsage, "", "run 2 renamed some of the same"},
        {{"--undo", "--run=2", "{d}"}, kExitOk, "\"a 1\" -> \"A 1\""},
        {{"--undo", "--run=1", "{d}"}, kExitOk, "\"A 1\" -> \"A_1\""}},
       {"A_1"}},
      {"two runs on two folders",
       {"a_1"},
       {"b_2"},
       {{{"-q", "--underscores-to-spaces", "{d}"}},
        {{"-q", "--underscores-to-spaces", "{e}"}},
        {{"--undo", "--run=2", "{d}"},
         kExitUsage,
         "",
         "cannot undo run 2 in \"{d}\": The run was made on another directory"},
        {{"--undo", "--run=1", "{d}"}, kExitOk, "\"a 1\" -> \"a_1\""},
        {{"--history", "{e}"}, kExitOk, "2  ", "", "\"{d}\""}},
       {"a_1"}},
      {"a damaged journal among them",
       {"a_1", "b-2"},
       {"c_3"},
       {{{"-q", "--underscores-to-spaces", "{d}"}},
        {{"-q", "--hyphens-to-spaces", "{d}"}},
        {{"-q", "--underscores-to-spaces", "{e}"}},
        {{}, kExitOk, "", "", "", damage},
        {{"--history"},
         kExitOk,
         "--underscores-to-spaces  1 renamed\n2  ?                    " + journal_2 +
             "  The journal of the run is damaged\n3  "},
        {{"--history", "{d}"}, kExitOk, "2  ?  ", "", "\"{e}\""},
        {{"--undo", "--run=1", "{d}"},
         kExitUsage,
         "",
         "zavfiles-cli: run 2 stands in the way: The journal of the run is damaged (" + journal_2 +
             ")\n"},
        {{"--undo", "--run=3", "{e}"}, kExitOk, "\"c 3\" -> \"c_3\""}},
       {"a 1", "b 2"}},
      {"a run that renamed nothing",
       {"a_1", "b_2", "b 2"},
       {},
       {{{"-q", "--underscores-to-spaces", "{d}"}, kExitSomeFailed},
        {{"-q", "--underscores-to-spaces", "{d}"}, kExitSomeFailed},
        {{"--history"}, kExitOk, "2  ", "", "2  ?"},
        {{"--history"}, kExitOk, "--underscores-to-spaces  0 renamed, 1 failed  nothing to undo\n"},
        {{"--undo", "--run=2", "{d}"},
         kExitUsage,
         "",
         "cannot undo run 2 in \"{d}\": The run renamed no file: there is nothing to undo"},
        {{"--undo", "--run=1", "{d}"}, kExitOk, "\"a 1\" -> \"a_1\""}},
       {"a_1", "b_2", "b 2"}},
  };
  // In the damaged case nobody can tell which folder run 2 belongs to. It is therefore listed in
  // the history of a single folder too, and it blocks the undo of run 1, which came before it, but
  // not that of run 3, which came after.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d, e;
    d.AddFiles(c.d_files);
    e.AddFiles(c.e_files);
    // A new store for each case, so its numbering starts again and no run of an earlier case can
    // stand in the way.
    MemoryJournalStore store;
    CliEnvironment environment;
    environment.journal = &store;
    // Puts the real folders in place of the marks, wherever they occur, in a copy of the text; the
    // 3 in the replacement is the length of a mark. It serves the arguments and the expected texts
    // alike, since the temporary paths are known only when the test runs.
    const auto fill = [&](std::string text) {
      for (const auto& [mark, path] : {std::pair("{d}", d.path()), std::pair("{e}", e.path())})
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
          text.replace(at, 3, path);
      return text;
    };
    for (const Step& step : c.steps) {
      std::vector<std::string> args;
      for (const std::string& arg : step.args) args.push_back(fill(arg));
      std::string line;
      for (const auto& arg : args) line += "[" + arg + "]";
      SCOPED_TRACE(line);
      if (step.change) {
        step.change(store);
        continue;
      }
      const CliResult r = RunCliWith(args, environment);
      EXPECT_EQ(r.status, step.status) << r.err;
      EXPECT_NE(r.out.find(fill(step.out)), std::string::npos) << r.out;
      EXPECT_NE(r.err.find(fill(step.err)), std::string::npos) << r.err;
      // Needs this guard because an empty text would be found in any output and fail the check.
      if (!step.absent.empty()) {
        EXPECT_EQ(r.out.find(fill(step.absent)), std::string::npos) << r.out;
      }
    }
    // Only the first folder is compared at the end; the second is checked by way of the output of
    // its steps.
    EXPECT_EQ(d.Names(), c.end);
  }
}

// A signal stops the undo after the file in hand: the files given back
// stay back, the exit status names the signal, and undo again finishes.
TEST_F(UndoCliTest, AnInterruptedUndoSaysSoAndTheNextFinishesIt) {
  dir.AddFiles({"a_1", "b_2", "c_3"});
  ASSERT_EQ(Run({"--underscores-to-spaces", dir.path()}).status, kExitOk);
  // This is the type the C standard lets a signal handler write. No signal is raised here: the
  // test sets the value itself, and does so before the undo starts, so that it stops before its
  // first file.
  volatile std::sig_atomic_t stop = SIGTERM;
  environment.stop_signal = &stop;
  CliResult r = Run({"--undo", dir.path()});
  // The status is a base plus the number of the signal, so a caller can tell which one ended the
  // undo.
  EXPECT_EQ(r.status, kExitSignalBase + SIGTERM);
  // The signal came before the first file: none is given back.
  EXPECT_EQ(r.out,
            "Taking back the last run on \"" + dir.path() +
                "/\"\n"
                "0/0 given back their old names (interrupted by SIGTERM after 0 of 3 files)\n");
  EXPECT_EQ(r.err,
            "zavfiles-cli: interrupted by SIGTERM after 0 of 3 files; undo again to give back the "
            "rest\n");
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2", "c 3"}));
  r = Run({"--history"});
  // The undo that did nothing is recorded as begun, with all 3 files left. The run remains open to
  // another undo.
  EXPECT_NE(r.out.find("3 renamed  partly undone (0 given back, 3 left)\n"), std::string::npos)
      << r.out;

  // environment still points to this variable, so clearing it is enough for the next command to
  // run to its end.
  stop = 0;
  r = Run({"--undo", dir.path()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "Taking back the last run on \"" + dir.path() +
                       "/\"\n"
                       "\"c 3\" -> \"c_3\"\n\"b 2\" -> \"b_2\"\n\"a 1\" -> \"a_1\"\n"
                       "3/3 given back their old names\n");
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2", "c_3"}));
}

// Three separate matters in sequence: a file whose old name is taken, a journal that was altered,
// and command lines that are refused. The second builds on the names the first leaves behind.
TEST_F(UndoCliTest, FilesLeftDamagedJournalsAndBadCommandLines) {
  dir.AddFiles({"a_1", "b_2"});
  ASSERT_EQ(Run({"--underscores-to-spaces", dir.path()}).status, kExitOk);
  // Made after the run, so the journal knows nothing of it. The undo must notice the file itself
  // and leave "a 1" alone rather than replace the new a_1.
  dir.AddFile("a_1");  // the old name is taken again
  CliResult r = Run({"--undo", "-n", dir.path()});
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_NE(r.out.find("\"a 1\" -> \"a_1\"  (would be left: The old name is taken by another "
                       "file)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  r = Run({"--undo", dir.path()});
  EXPECT_EQ(r.status, kExitSomeFailed);
  EXPECT_EQ(r.err,
            "zavfiles-cli: left \"a 1\" (was \"a_1\"): The old name is taken by another file\n");
  // One file being left does not hold up the other: b_2 has its old name again.
  EXPECT_EQ(dir.Names(), (Names{"a 1", "a_1", "b_2"}));

  dir.AddFile("c_3");
  // Here a_1 fails, as "a 1" is still there, while b_2 and c_3 are renamed. That gives a second,
  // newer journal whose plan holds the name c_3.
  ASSERT_EQ(Run({"--underscores-to-spaces", dir.path()}).status, kExitSomeFailed);
  // The map is ordered by journal name, and the numbers in those names are padded with zeros, so
  // the last entry is the newest run. The reference lets the next line alter the stored bytes in
  // place.
  std::string& newest = store.files.rbegin()->second;
  newest[newest.find("c_3")] = 'x';  // one byte of the plan altered
  r = Run({"--undo", dir.path()});
  // A journal that does not check out stops the undo before its first rename, even for b_2, whose
  // own entry was not touched. Nor does the undo turn to the older run instead.
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("The journal of the run is damaged"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was renamed"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), (Names{"a 1", "a_1", "b 2", "c 3"}));

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--undo"},
                                               {"--undo", "a", "b"},
                                               {"--history", "a"},
                                               {"--undo", "--history", "a"},
                                               {"--undo", "--insert", "a"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(args).status, kExitUsage);
  }
}

// Keeping a journal is not a condition for renaming: when it cannot be created the files are
// renamed all the same and the status is success. The line on standard error is what tells the
// user that no undo will be possible.
TEST_F(UndoCliTest, ARunThatCannotBeRecordedStillRunsAndSaysSo) {
  dir.AddFiles({"a_1"});
  store.create_error = std::make_error_code(std::errc::no_space_on_device);
  const CliResult r = Run({"--underscores-to-spaces", dir.path()});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.err,
            "zavfiles-cli: this run cannot be undone: its journal could not be written in "
            "\"/state/zavfiles\": No space left on device\n");
  EXPECT_EQ(dir.Names(), (Names{"a 1"}));
  // The error is still set in the store, so any attempt of the dry run to create a journal would
  // show up as a warning.
  EXPECT_EQ(Run({"--dry-run", "--hyphens-to-spaces", dir.path()}).err, "")
      << "a dry run needs no journal";
}

// Slips on an undo's command line. The newest run recorded is on another
// directory, so that an undo that lost its directory would take that run back
// (the newest run anywhere): each slip must exit 2 and touch neither the
// directories nor the journals.
TEST(UndoCommandLineTest, SlipsTakeNothingBack) {
  // Both folders and the journals lie under one root, so a single snapshot covers the files and
  // the records at once.
  TempDir root;
  root.AddDirectory("mine");
  root.AddDirectory("other");
  const std::string mine = root / "mine", other = root / "other";
  root.AddFiles({"mine/a_1", "other/b_2"});
  // A store on real files, unlike the one in memory used elsewhere here, so that a changed journal
  // shows in the snapshot. store owns it and must live as long as the environment that is given
  // the bare pointer.
  const auto store = MakePosixJournalStore(root / "state");
  CliEnvironment environment;
  environment.journal = store.get();
  ASSERT_EQ(RunCliWith({"--underscores-to-spaces", mine}, environment).status, kExitOk);
  // Must come after the run on mine: it makes the folder other hold the newest run, the one that a
  // lost directory argument would take back.
  ASSERT_EQ(RunCliWith({"--underscores-to-spaces", other}, environment).status, kExitOk);
  const TreeSnapshot before = Snapshot(root.path());

  // Some slips are close to valid lines. --lowercase is no option, whereas --lower-case is one but
  // does not go with --undo. The run number of twenty nines is larger than 64 bits can hold. An
  // empty directory argument is refused and not taken as the current directory.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--lowercase", "--undo"}, kExitUsage},
      {{"-x", "--undo"}, kExitUsage},
      {{"--undo", "-x"}, kExitUsage},
      {{"--undo", ""}, kExitUsage},
      {{"--undo", "--", ""}, kExitUsage},
      {{"--undo"}, kExitUsage},
      {{"--dry-run", "--undo"}, kExitUsage},
      {{"--undo", mine, "--lowercase"}, kExitUsage},
      {{"--undo", mine, "--lower-case"}, kExitUsage},
      {{"--lower-case", "--undo", mine}, kExitUsage},
      {{"--undo", "-nx", mine}, kExitUsage},
      {{"--undo=" + mine}, kExitUsage},
      {{"--undo", mine, other}, kExitUsage},
      {{"--undo", "--history", mine}, kExitUsage},
      {{"--history", "--undo"}, kExitUsage},
      {{"--history", mine, other}, kExitUsage},
      {{"--history", ""}, kExitUsage},
      {{"--history", "-n"}, kExitUsage},
      {{"--history", "--lower-case"}, kExitUsage},
      {{"--history", "--run=1"}, kExitUsage},
      {{"--run=1", mine}, kExitUsage},
      {{"--undo", "--run=x", mine}, kExitUsage},
      {{"--undo", "--run=-1", mine}, kExitUsage},
      {{"--undo", "--run=", mine}, kExitUsage},
      {{"--undo", "--run=99999999999999999999", mine}, kExitUsage},
      {{"--undo", "--run=1", "--run=1", mine}, kExitUsage},
      {{"--undo", "--run", mine}, kExitUsage},
      {{"--undo", "--run=1", "--lower-case", mine}, kExitUsage},
      {{"--list-presets", "--run=1"}, kExitUsage},
      // Accepted: previews that rename nothing and print nothing.
      {{"--undo", "-nq", mine}, kExitOk},
      {{"-q", "--undo", "--dry-run", mine}, kExitOk},
      {{"--undo", "--run=1", "-nq", mine}, kExitOk},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    const CliResult r = RunCliWith(c.args, environment);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Holds for the accepted lines as well, because each of them asks for quiet and for a dry run.
    EXPECT_EQ(r.out, "");
    if (c.status == kExitUsage) {
      EXPECT_TRUE(r.err.starts_with("zavfiles-cli: ")) << r.err;
    }
    // Compared after each case, not once at the end, so that a change is reported under the
    // command line that caused it.
    EXPECT_EQ(Snapshot(root.path()), before);
  }
}

// An undo or the history whose output is lost exits as a run does: the
// caller must not take a listing it never got for a whole one.
TEST_F(UndoCliTest, LostOutputExitsAsARunDoes) {
  dir.AddFiles({"a_1", "b_2"});
  // Calls RunCli directly, because the streams must be prepared by the test. argv holds pointers
  // into the strings of args, which stay alive during the call.
  auto run_output_closed = [&](const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"zavfiles-cli"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    // With this bit set beforehand each write to the stream fails, as if its reader had gone.
    out.setstate(std::ios::badbit);
    return RunCli(int(argv.size()), argv.data(), out, err, environment);
  };
  // Lost output changes the status but does not stop the work: the files are renamed, as the next
  // check shows. Stopping halfway would leave the folder half done with nobody told.
  EXPECT_EQ(run_output_closed({"--underscores-to-spaces", dir.path()}), kExitOutputCut);
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2"}));
  EXPECT_EQ(run_output_closed({"--history"}), kExitOutputCut);
  EXPECT_EQ(run_output_closed({"--undo", "-n", dir.path()}), kExitOutputCut);
  EXPECT_EQ(dir.Names(), (Names{"a 1", "b 2"}));
  EXPECT_EQ(run_output_closed({"--undo", dir.path()}), kExitOutputCut);
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2"})) << "the undo itself goes to the end";

  // The program itself, its standard output a full device.
  TempDir state;
  // The same through main() with the real streams. On Linux each write to /dev/full fails for lack
  // of space, and with a buffered stream that may come out only at the flush, so the status has to
  // allow for it. The commands form a sequence: the run makes the journal that the history lists
  // and the undo takes back.
  auto program = [&](const std::string& args) {
    const int status = std::system(("XDG_STATE_HOME='" + state.path() + "' " ZAV_CLI_PROGRAM " " +
                                    args + " >/dev/full 2>/dev/null")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The path goes through a shell, so it is quoted to stay one argument.
  const std::string quoted = "'" + dir.path() + "'";
  EXPECT_EQ(program("--underscores-to-spaces " + quoted), kExitOutputCut);
  EXPECT_EQ(program("--history"), kExitOutputCut);
  EXPECT_EQ(program("--undo -n " + quoted), kExitOutputCut);
  EXPECT_EQ(program("--undo " + quoted), kExitOutputCut);
  EXPECT_EQ(dir.Names(), (Names{"a_1", "b_2"}));
}

// Files of two folders given on the line: one run, each file named with
// its folder on standard error when it fails, and listed under its folder;
// --undo on one folder takes back that folder's part, the other's after.
TEST_F(UndoCliTest, FilesOfTwoFoldersAreOneRunUndoneAFolderAtATime) {
  dir.AddDirectory("A");
  dir.AddDirectory("B");
  // "b 1" is there for the end of the test. The first run passes it by, since the number it
  // inserts makes b_1 into "1 b 1".
  dir.AddFiles({"A/a_1", "A/a_2", "B/b_1", "B/b 1"});
  const TreeSnapshot before = Snapshot(dir.path());
  const std::string a = dir / "A", b = dir / "B";
  // The files are given out of order on purpose: the numbers follow the command line, so b_1 gets
  // 1, a_2 gets 2 and a_1 gets 3. The count goes on from one folder to the next.
  const CliResult run = Run({"--underscores-to-spaces", "--insert", "--number-start=1", b + "/b_1",
                             a + "/a_2", a + "/a_1"});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.out, "In \"" + b + "/\":\n\"b_1\" -> \"1 b 1\"\nIn \"" + a +
                         "/\":\n\"a_2\" -> \"2 a 2\"\n\"a_1\" -> \"3 a 1\"\n3/3 renamed\n");
  EXPECT_EQ(dir.Names("A"), (Names{"2 a 2", "3 a 1"}));
  const CliResult history = Run({"--history", a});
  // Asked about one folder, the history still says that the run reached into another.
  EXPECT_NE(history.out.find("and 1 more folders"), std::string::npos) << history.out;

  const CliResult undo_a = Run({"--undo", a});
  EXPECT_EQ(undo_a.status, kExitOk) << undo_a.err;
  EXPECT_EQ(dir.Names("A"), (Names{"a_1", "a_2"}));
  // The part of the run in B is untouched by the undo in A and can still be taken back.
  EXPECT_EQ(dir.Names("B"), (Names{"1 b 1", "b 1"}));
  const CliResult undo_b = Run({"--undo", b});
  EXPECT_EQ(undo_b.status, kExitOk) << undo_b.err;
  // After both undos the tree is as before the run, so the two parts together make up the whole of
  // it.
  EXPECT_EQ(Snapshot(dir.path()), before);

  // A file that cannot take its name is named with its folder.
  const CliResult failed = Run({"--underscores-to-spaces", b + "/b_1", a + "/a_1"});
  EXPECT_EQ(dir.Names("B"), (Names{"b_1", "b 1"})) << failed.out;
  EXPECT_EQ(failed.status, kExitSomeFailed);
  // With files of more than one folder a bare old name would not say which file is meant, so the
  // message gives its full path. The new name stays bare, as the file would not leave its folder.
  EXPECT_NE(failed.err.find("cannot rename \"" + b + "/b_1\" to \"b 1\": File exists"),
            std::string::npos)
      << failed.err;
}

}  // namespace
}  // namespace zav
