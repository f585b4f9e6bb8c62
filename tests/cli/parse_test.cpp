// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli.h"
#include "cli/parse.h"
#include "engine/engine.h"
#include "tests/support/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

// Holds the outcome of one Parse call: `request` is set when the line parses, and `status` when it
// is refused. `err` carries the text written in either case, so the tests print it when an
// assertion on `request` fails.
struct Parsed {
  std::optional<CliRequest> request;  // none when the line is refused
  // Stays -1 for a line that parses, so comparing it with kExitUsage cannot pass unless the parser
  // really gave back a CliExit.
  int status = -1;                    // the exit status of a line refused
  std::string err;
};

// Takes the arguments without the program's name, which goes in front as argv[0] because the
// parser expects a full argument vector. Nothing is run here: the tests that need a whole run go
// through testing::RunCliWith instead.
Parsed Parse(std::vector<std::string> args) {
  std::vector<const char*> argv = {"zavfiles-cli"};
  // `arg` is a reference on purpose: c_str() then points into the strings of `args`, which stay
  // alive and unchanged until the function returns. A copy made in the loop would die at the end
  // of its turn and leave the pointer dangling.
  for (const auto& arg : args) argv.push_back(arg.c_str());
  std::ostringstream err;
  // The count marks the end of the arguments, since no closing null pointer is added to the
  // vector.
  const ParsedLine line = ParseCommandLine(int(argv.size()), argv.data(), err);
  Parsed parsed;
  // get_if gives null for the alternative that is not held, so at most one of these two lines
  // fills its field. The request is copied out because `line` ends with this function.
  if (const auto* request = std::get_if<CliRequest>(&line)) parsed.request = *request;
  if (const auto* refused = std::get_if<CliExit>(&line)) parsed.status = refused->status;
  parsed.err = err.str();
  return parsed;
}

using Kind = RenameOptions::Kind;
using Position = RenameOptions::Position;
using Separator = RenameOptions::Separator;

// The entry of `option` in the help, its wrapped lines joined; "" if none.
std::string HelpEntry(const std::string& help, const std::string& option) {
  std::istringstream lines(help);
  std::string entry;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    // The column where the text starts serves twice: npos means a blank line, and the number
    // itself is the indentation that later tells a wrapped line from a new entry.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
      // A blank line closes the entry but not the search, so a later line that matches would start
      // the entry over.
      inside = false;
      continue;
    }
    const std::string text = line.substr(start);
    // A wrapped line is one indented by 8 columns or more that does not begin with a hyphen.
    // Whatever else follows belongs to the next entry or heading, and the search ends there.
    if (inside && (start < 8 || text.starts_with('-'))) break;
    if (inside) {
      // One space replaces the line break and the indentation, so a caption that the help wraps
      // over two lines can still be found as one string.
      entry += ' ' + text;
    } else if (text.starts_with(option) &&
               (text.size() == option.size() || text[option.size()] == ' ')) {
      // The name has to be followed by a space or the end of the line. Without that, looking for
      // "--insert" could stop at "--insert-kind=number|text", whose beginning is the same.
      inside = true;
      entry = text;
    }
  }
  return entry;
}

// One row of the table below: the words to parse and the change they must make. `expect` is handed
// default options and sets just the fields that the words should touch.
struct OptionCase {
  std::vector<std::string> args;  // the directory "d" is added at the end
  std::function<void(RenameOptions&)> expect;
};

TEST(ParseCommandLineTest, EveryOptionReachesItsField) {
  // Rows with an empty function name a value that is already the default, such as "--insert-kind
  // number". Others pin down how values are read: after "=" a text may begin with hyphens or hold
  // another "=", so "--find-text=a=b" gives "a=b", and of a repeated option the last value wins,
  // so "--base-name=a --base-name b" gives "b".
  const OptionCase cases[] = {
      {{}, [](RenameOptions&) {}},
      // The run, not the parser, adds the running number.
      {{"--rename-all"}, [](RenameOptions& o) { o.RenameAll = true; }},
      {{"--base-name", " Disc 1 "}, [](RenameOptions& o) { o.BaseName = " Disc 1 "; }},
      {{"--base-name="}, [](RenameOptions& o) { o.BaseName = ""; }},
      {{"--underscores-to-spaces"}, [](RenameOptions& o) { o.UnderscoresToSpaces = true; }},
      {{"--hyphens-to-spaces"}, [](RenameOptions& o) { o.HyphensToSpaces = true; }},
      {{"--substitute"}, [](RenameOptions& o) { o.Substitute = true; }},
      {{"--find-text=-"}, [](RenameOptions& o) { o.FindText = "-"; }},
      {{"--find-text=--swap"}, [](RenameOptions& o) { o.FindText = "--swap"; }},
      {{"--find-text=a=b"}, [](RenameOptions& o) { o.FindText = "a=b"; }},
      {{"--replace-text", "  "}, [](RenameOptions& o) { o.ReplaceText = "  "; }},
      {{"--replace-text="}, [](RenameOptions& o) { o.ReplaceText = ""; }},
      {{"--nd-to-upper"}, [](RenameOptions& o) { o.NdToUpper = true; }},
      {{"--roman-to-upper"}, [](RenameOptions& o) { o.RomanToUpper = true; }},
      {{"--word-initials"}, [](RenameOptions& o) { o.WordInitials = true; }},
      {{"--upper-in-parentheses"}, [](RenameOptions& o) { o.UpperInParentheses = true; }},
      {{"--collapse-spaces"}, [](RenameOptions& o) { o.CollapseSpaces = true; }},
      {{"--insert"}, [](RenameOptions& o) { o.Insert = true; }},
      {{"--insert-kind", "number"}, [](RenameOptions&) {}},
      {{"--insert-kind=text"}, [](RenameOptions& o) { o.InsertKind = Kind::kText; }},
      {{"--insert-text", "x- "}, [](RenameOptions& o) { o.InsertText = "x- "; }},
      {{"--insert-text=-x"}, [](RenameOptions& o) { o.InsertText = "-x"; }},
      {{"--insert-position", "start"}, [](RenameOptions&) {}},
      {{"--insert-position", "end"}, [](RenameOptions& o) { o.InsertPosition = Position::kEnd; }},
      {{"--separator-kind", "space"}, [](RenameOptions&) {}},
      {{"--separator-kind", "space-hyphen-space"},
       [](RenameOptions& o) { o.SeparatorKind = Separator::kSpaceHyphenSpace; }},
      {{"--separator-kind", "custom"},
       [](RenameOptions& o) { o.SeparatorKind = Separator::kCustom; }},
      {{"--custom-separator", " _ "}, [](RenameOptions& o) { o.CustomSeparator = " _ "; }},
      {{"--include-extension"}, [](RenameOptions& o) { o.IncludeExtension = true; }},
      {{"--swap"}, [](RenameOptions& o) { o.Swap = true; }},
      {{"--swap-separator="}, [](RenameOptions& o) { o.SwapSeparator = ""; }},
      {{"--swap-separator=--"}, [](RenameOptions& o) { o.SwapSeparator = "--"; }},
      {{"--lower-case", "--lower-case"}, [](RenameOptions& o) { o.LowerCase = true; }},
      {{"--base-name=a", "--base-name", "b"}, [](RenameOptions& o) { o.BaseName = "b"; }},
      {{"--lower-case"}, [](RenameOptions& o) { o.LowerCase = true; }},
      {{"--first-upper"}, [](RenameOptions& o) { o.FirstUpper = true; }},
  };
  for (const auto& c : cases) {
    std::string line;
    // The brackets show where each argument begins and ends, so that blanks and empty arguments
    // can be seen in a failure, as in "[--base-name][ Disc 1 ]".
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    // With the directory last, a flag that wrongly took a value would swallow "d", and the checks
    // on the request or its directory would fail.
    args.push_back("d");
    const Parsed parsed = Parse(args);
    // This has to be an ASSERT: the next line dereferences the optional, which is undefined when
    // it is empty.
    ASSERT_TRUE(parsed.request) << parsed.err;
    const auto* run = std::get_if<CliRun>(&*parsed.request);
    ASSERT_NE(run, nullptr);
    RenameOptions expected;
    c.expect(expected);
    // The whole structure is compared, not just the field of the row, so an option that also
    // writes to another field is caught.
    EXPECT_EQ(run->options, expected);
    EXPECT_EQ(run->directory, "d");
    EXPECT_FALSE(run->dry_run);
    EXPECT_FALSE(run->quiet);
  }
}

TEST(ParseCommandLineTest, RunFlagsAndDirectory) {
  // "-nq" is two short flags in one word, and "--" ends the options, which is what lets a
  // directory's name begin with a hyphen.
  Parsed parsed = Parse({"-nq", "--", "-odd dir"});
  ASSERT_TRUE(parsed.request) << parsed.err;
  const auto* run = std::get_if<CliRun>(&*parsed.request);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->dry_run);
  EXPECT_TRUE(run->quiet);
  EXPECT_EQ(run->directory, "-odd dir");

  // The long forms must set the same two flags as the cluster above, and the blank at the end of
  // "dir " must survive as part of the name.
  parsed = Parse({"--dry-run", "--quiet", "dir "});
  ASSERT_TRUE(parsed.request) << parsed.err;
  // Looked up again, because the assignment to `parsed` replaced the request that `run` pointed
  // into.
  run = std::get_if<CliRun>(&*parsed.request);
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->dry_run && run->quiet);
  EXPECT_EQ(run->directory, "dir ");
}

// --undo and --history are modes of the one command line: each accepted form
// gives its own request, with the flags it takes wherever they stand.
TEST(ParseCommandLineTest, UndoAndHistoryRequests) {
  // A null directory doubles as the mark of a --history row, whose two flags are then not looked
  // at.
  const struct {
    std::vector<std::string> args;
    const char* directory;  // nullptr: --history
    bool dry_run;
    bool quiet;
  } cases[] = {
      {{"--undo", "d"}, "d", false, false},
      {{"d", "--undo"}, "d", false, false},
      {{"--undo", "-nq", "d"}, "d", true, true},
      {{"-q", "--undo", "--dry-run", "d"}, "d", true, true},
      {{"--undo", "--", "-odd dir"}, "-odd dir", false, false},
      {{"--history"}, nullptr, false, false},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    const Parsed parsed = Parse(c.args);
    ASSERT_TRUE(parsed.request) << parsed.err;
    // Only the kind of request is checked for --history; going on would demand a CliUndo of it.
    if (c.directory == nullptr) {
      EXPECT_TRUE(std::holds_alternative<CliHistory>(*parsed.request));
      continue;
    }
    const auto* undo = std::get_if<CliUndo>(&*parsed.request);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->directory, c.directory);
    EXPECT_EQ(undo->dry_run, c.dry_run);
    EXPECT_EQ(undo->quiet, c.quiet);
  }
}

// Slips on the command line: each is refused with exit status 2 and a message
// that starts as every message of the tool does (and carries the hint that
// gets it right), and none renames anything.
TEST(ParseCommandLineTest, SlipsExitWithTwoAndRenameNothing) {
  testing::TempDir dir;
  // "a_b" is the bait: most rows ask for --underscores-to-spaces, so a run that went ahead in
  // spite of the slip would turn it into "a b". The file called "-n" gives the --names-from row a
  // second operand whose name looks like an option.
  dir.AddFiles({"a_b", "-n"});
  const std::string d = dir.path();
  const struct {
    std::vector<std::string> args;
    const char* hint;  // a part of the message that tells how to fix it
  } cases[] = {
      {{"--underscores-to-spaces"}, "DIRECTORY"},
      {{"--underscores-to-spaces", d, d}, "Not an ordinary file"},
      {{"--underscores-to-spaces", d + "/a_b", d + "/a_b"}, "given twice"},
      {{"--names-from=-", d + "/a_b", d + "/-n"}, "one DIRECTORY"},
      {{"--underscores-to-spaces", "--no-such-option", d}, "--no-such-option"},
      {{"--underscores-to-spaces", "--lower-cas", d}, "did you mean --lower-case?"},
      {{"--underscores-to-spaces", "--lowercase", d}, "did you mean --lower-case?"},
      {{"--underscores-to-spaces", "-lower-case", d}, "did you mean --lower-case?"},
      {{"--underscores-to-spaces", "--dryrun", d}, "did you mean --dry-run?"},
      {{"--underscores-to-spaces", "-x", d}, "-x"},
      {{"--underscores-to-spaces", "--insert-kind", "Text", d}, "number, text"},
      {{"--underscores-to-spaces", "--separator-kind", "2", d}, "custom"},
      {{"--underscores-to-spaces", "--find-text"}, "--find-text"},
      {{"--underscores-to-spaces", "--replace-text", "-n", d}, "--replace-text=-n"},
      {{"--underscores-to-spaces", "--find-text", "--dry-run", d}, "--find-text=--dry-run"},
      {{"--underscores-to-spaces", "--swap-separator", "-", d}, "--swap-separator=-"},
      {{"--underscores-to-spaces", "--swap=yes", d}, "--swap"},
      {{"--underscores-to-spaces", "--rename-all", "--insert-kind", "text", d}, "--rename-all"},
      {{"--completions", "tcsh"}, "bash"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    // The whole command is run here, not just the parser, because some slips come to light only
    // after the line is parsed. "--completions tcsh", for one, passes the parser, as
    // EdgesOfTheLine shows.
    const testing::CliResult r = testing::RunCliWith(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    // The refusal belongs on the error stream alone, so that a script reading the output gets
    // nothing.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("zavfiles-cli: ")) << r.err;
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
    // The directory is shared by all the rows, so it is compared after each of them; a rename is
    // then reported under the row that caused it.
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a_b", "-n"}));
  }
}

// Lines at the edges of the walk, each with its outcome: a refusal's first
// line, or the request. They run in this order, so that a walk cut short
// (by a help inside a cluster, or an error) is seen to leave nothing behind.
TEST(ParseCommandLineTest, EdgesOfTheLine) {
  // A run request of which `holds` is true.
  const auto a_run = [](std::function<bool(const CliRun&)> holds) {
    // `holds` is captured by value, since the returned function outlives this call and is kept in
    // the table; a reference would dangle.
    return [holds](const CliRequest& request) {
      const auto* run = std::get_if<CliRun>(&request);
      // The null test comes first, so a request of another kind fails the check instead of being
      // dereferenced.
      return run && holds(*run);
    };
  };
  const struct {
    std::vector<std::string> args;
    std::string refused;  // "" when the line parses
    // Rows that expect a refusal leave this empty, and calling an empty std::function throws. A
    // row whose `refused` is "" must therefore give a check here.
    std::function<bool(const CliRequest&)> request = {};
  } cases[] = {
      // A cluster holding "=" is named whole: "-n" itself is an option.
      {{"-n=x", "d"}, "unknown option -n=x"},
      {{"d", "-qn="}, "unknown option -qn="},
      // No long option is taken from its beginning alone.
      {{"--dry", "d"}, "unknown option --dry; did you mean --dry-run?"},
      {{"--hist"}, "unknown option --hist; did you mean --history?"},
      {{"--lower-c=x", "d"}, "unknown option --lower-c; did you mean --lower-case?"},
      {{"--find-t", "x", "d"}, "unknown option --find-t; did you mean --find-text?"},
      {{"d", "--insert-k"}, "unknown option --insert-k; did you mean --insert-kind?"},
      {{"--ins", "d"}, "unknown option --ins; did you mean --insert?"},
      {{"--swap-", "d"}, "unknown option --swap-; did you mean --swap?"},
      // Help inside a cluster ends the line there; the next line starts afresh.
      {{"-nh", "--bogus"},
       "",
       [](const CliRequest& r) { return std::holds_alternative<CliHelp>(r); }},
      {{"-q", "d"}, "", a_run([](const CliRun& r) { return r.quiet && !r.dry_run; })},
      {{"-nqx", "d"}, "unknown option -nqx"},
      {{"d", "--dry-run"}, "", a_run([](const CliRun& r) { return r.dry_run && !r.quiet; })},
      {{"--completions", "tcsh", "--bogus"},
       "",
       [](const CliRequest& r) {
         // The parser stops at --completions and its value: "--bogus" behind it goes unnoticed,
         // and the shell's name is handed on as typed, even one that the run will refuse.
         const auto* completions = std::get_if<CliCompletions>(&r);
         return completions && completions->shell == "tcsh";
       }},
      // Zeros before a number are no part of it, however many.
      {{"--number-start=0000000000000000000001", "d"}, "", a_run([](const CliRun& r) {
         // A parser that limited the count of digits, or took the zeros as a sign of overflow,
         // would refuse this line, though its value is just 1.
         return r.options.NumberStart == 1;
       })},
      {{"--number-width", "00000000000000000000064", "d"}, "", a_run([](const CliRun& r) {
         // 64 is the greatest width taken, and the zeros in front must not change that. The next
         // row is one past it: "065" is read as 65 and refused, with the message quoting the
         // digits as they were typed.
         return r.options.NumberWidth == 64;
       })},
      {{"--number-width=065", "d"},
       "--number-width takes a whole number from 0 to 64 or auto, not \"065\""},
      // An empty DIRECTORY beside --save-preset is a directory given, not none.
      {{"--save-preset=p", ""}, "", a_run([](const CliRun& r) { return r.directory == ""; })},
      {{"--save-preset=p"}, "", a_run([](const CliRun& r) { return !r.directory; })},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    const Parsed parsed = Parse(c.args);
    if (c.refused.empty()) {
      ASSERT_TRUE(parsed.request) << parsed.err;
      EXPECT_TRUE(c.request(*parsed.request));
    } else {
      EXPECT_FALSE(parsed.request);
      EXPECT_EQ(parsed.status, kExitUsage);
      // Just the first line of the message is compared, exactly; anything after the line break is
      // left open. If there were no line break, find would give npos and substr would take the
      // whole text.
      EXPECT_EQ(parsed.err.substr(0, parsed.err.find('\n')), "zavfiles-cli: " + c.refused);
    }
  }
}

// getopt_long would stop at the first operand under POSIXLY_CORRECT; the
// options after the directory still count.
TEST(ParseCommandLineTest, OptionsAfterTheDirectoryCountWhateverTheEnvironment) {
  const char* const before = std::getenv("POSIXLY_CORRECT");
  // The value is copied before setenv runs, because setenv may change or free the string that
  // getenv pointed to. From here on `before` serves only to tell whether the variable was set at
  // all.
  const std::string saved = before ? before : "";
  // The last argument asks for an existing value to be overwritten; with 0 a value already set
  // would stay.
  ASSERT_EQ(::setenv("POSIXLY_CORRECT", "1", 1), 0);
  const Parsed parsed = Parse({"d", "--lower-case", "-n"});
  // The environment is put back before the first ASSERT that looks at the result. A failed ASSERT
  // leaves the test at once, and the variable would stay set for the tests that follow in this
  // process.
  if (before) {
    ::setenv("POSIXLY_CORRECT", saved.c_str(), 1);
  } else {
    ::unsetenv("POSIXLY_CORRECT");
  }
  ASSERT_TRUE(parsed.request) << parsed.err;
  const auto* run = std::get_if<CliRun>(&*parsed.request);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->directory, "d");
  EXPECT_TRUE(run->options.LowerCase);
  EXPECT_TRUE(run->dry_run);
}

// An option that cannot act without another is reported, and the run goes on.
TEST(ParseCommandLineTest, OptionsWithoutEffectAreReported) {
  // Rows for the same option come with and without what it needs. "--insert --insert-text x" still
  // warns, because the kind to insert is a number by default; adding "--insert-kind text" silences
  // it. In the same way --custom-separator needs both a custom separator kind and something that
  // inserts one, be it --insert or --rename-all.
  const struct {
    std::vector<std::string> args;
    const char* warned;  // the option reported, or "" for none
  } cases[] = {
      {{"--find-text", "x"}, "--find-text"},
      {{"--replace-text="}, "--replace-text"},
      {{"--substitute", "--find-text", "x", "--replace-text", "y"}, ""},
      {{"--insert-text", "x"}, "--insert-text"},
      {{"--insert", "--insert-text", "x"}, "--insert-text"},
      {{"--insert", "--insert-kind", "text", "--insert-text", "x"}, ""},
      {{"--custom-separator", "_"}, "--custom-separator"},
      {{"--insert", "--custom-separator", "_"}, "--custom-separator"},
      {{"--insert", "--separator-kind", "custom", "--custom-separator", "_"}, ""},
      {{"--include-extension", "--insert"}, "--include-extension"},
      {{"--swap-separator", "_"}, "--swap-separator"},
      {{"--base-name", "Disc"}, "--base-name"},
      {{"--rename-all", "--base-name", "Disc", "--separator-kind=custom", "--custom-separator=_"},
       ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    // A fresh directory for each row, as these runs really rename: the second row would otherwise
    // find "a b" and have nothing left to do.
    testing::TempDir dir;
    dir.AddFiles({"a_b"});
    std::vector<std::string> args = c.args;
    // Gives every run some work of its own, so that "a_b" is renamed even when the option under
    // test does nothing.
    args.push_back("--underscores-to-spaces");
    args.push_back(dir.path());
    const testing::CliResult r = testing::RunCliWith(args);
    EXPECT_EQ(r.status, kExitOk);
    if (*c.warned) {
      // The space after the name makes the match end there, so a warning about a longer option
      // with the same beginning does not pass.
      EXPECT_TRUE(r.err.starts_with("zavfiles-cli: warning: " + std::string(c.warned) + " "))
          << r.err;
      // One line break means one warning: no second option of the line may be reported as well.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(dir.Names(), (std::set<std::string>{"a_b"}));  // the run went on
  }
}

// Splits `text` as a shell splits words: spaces part them, "..." quotes with
// \" and \\ escaped inside.
std::vector<std::string> ShellWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // `any` records that the current word had quotes, which tells an empty word from a mere run of
  // spaces: `a "" b` gives three words, the middle one empty, while two spaces between a and b
  // give two words.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes the character after a backslash is taken as it stands, and ++i steps over it
    // so that an escaped quote does not end the quoting. Outside quotes, or as the last character,
    // a backslash is an ordinary one.
    if (quoted && c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else if (c == '"') {
      // Quotes may open in the middle of a word and do not split it, so `--find-text="x y"` comes
      // out as the single word `--find-text=x y`.
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !word.empty()) words.push_back(std::move(word));
      // The string was moved from, which leaves its content unspecified, so it has to be cleared
      // before the next word is gathered.
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  // The last word has no space behind it to push it in the loop.
  if (any || !word.empty()) words.push_back(std::move(word));
  return words;
}

// The journal and the history word a run's options as zavfiles-cli takes
// them: given back to it, they ask for the same run.
TEST(ParseCommandLineTest, TheOptionsAsDescribedAskForTheSameRun) {
  std::vector<RenameOptions> cases(1);  // the defaults
  for (const OptionInfo& option : kOptionTable) {
    // Starts from the defaults for each option, so that a case differs from them just in this
    // option and the flags it needs.
    RenameOptions o;
    // Every option this one needs, on, so that it takes effect.
    for (const std::string_view need : ShellWords(option.needs)) {
      // `needs` is a text in which option names stand among other words; those without the two
      // hyphens are passed over. The views point into the vector that the loop itself keeps alive.
      if (need.substr(0, 2) != "--") continue;
      for (const OptionInfo& other : kOptionTable)
        if (other.spelling == need.substr(2) && other.type == OptionInfo::Type::kFlag)
          o.*other.flag = true;
    }
    // A row of the table carries a pointer to the RenameOptions member it sets, and the type tells
    // which of those pointers to use. Some types push extra cases inside the switch; the last
    // state of `o` is pushed after it.
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        o.*option.flag = true;
        break;
      case OptionInfo::Type::kText:
        // Quotes, a backslash and a blank at the end are what the quoting of the description could
        // lose or split.
        o.*option.text = "say \"hi\" \\ to_all ";
        break;
      case OptionInfo::Type::kList:
        (o.*option.list).push_back("*.mp3");
        // The list is tested with one entry here and, through the push after the switch, with two.
        // The second entry holds quotes, a dollar sign and backquotes, which must come back as
        // plain characters.
        cases.push_back(o);
        (o.*option.list).push_back("it's \"$HOME\" `x`");
        break;
      case OptionInfo::Type::kRange:
        // Two ranges are tried: one that starts below zero and ends at the maximum, then one whose
        // first number is the maximum and whose second is 1.
        o.*option.range = {-2, option.max};
        cases.push_back(o);
        o.*option.range = {std::int64_t(option.max), 1};
        break;
      case OptionInfo::Type::kNumber:
        o.*option.number = option.max;
        cases.push_back(o);
        // Where the option has an automatic setting, that is tried beside the maximum; for the
        // others an ordinary number takes its place.
        o.*option.number = option.automatic.empty() ? 7 : RenameOptions::kAutoWidth;
        break;
      case OptionInfo::Type::kChoice:
        // Choices are set by their index, in the order of the table. The last one is pushed once
        // more after the switch, which does no harm.
        for (std::size_t value = 0; value < option.choices.size(); ++value) {
          option.set_choice(o, int(value));
          cases.push_back(o);
        }
        break;
    }
    cases.push_back(o);
  }
  // One more case with all the flags and texts set together, so that the options are also
  // described side by side.
  RenameOptions everything;
  for (const OptionInfo& option : kOptionTable) {
    if (option.type == OptionInfo::Type::kFlag) everything.*option.flag = true;
    if (option.type == OptionInfo::Type::kText) everything.*option.text = "a \"b\"\\";
  }
  // A pattern as a run takes it (a lone "\" at its end is no pattern).
  everything.FindText = "a \"b\"\\\\";
  // The three choices are set by hand, away from their defaults. The custom separator and the
  // inserted text take effect only under the matching kind.
  everything.SeparatorKind = Separator::kCustom;
  everything.InsertKind = Kind::kText;
  everything.InsertPosition = Position::kEnd;
  cases.push_back(everything);

  for (const RenameOptions& o : cases) {
    const std::string described = DescribeOptions(EffectiveOptions(o));
    SCOPED_TRACE(described);
    // ShellWords plays the part of the shell, so the words reach the parser as they would from a
    // typed command.
    std::vector<std::string> args = ShellWords(described);
    args.push_back("dir");
    const Parsed parsed = Parse(args);
    ASSERT_TRUE(parsed.request) << parsed.err;
    // Read back word by word, as the history window shows them.
    std::vector<std::string> read;
    // The same text goes through a second reader, which must split it into the same words as
    // ShellWords did. Each is put together again as "--name" for a flag or "--name=value" for the
    // rest.
    for (const DescribedOption& word : ReadDescribedOptions(described)) {
      ASSERT_NE(word.option, nullptr) << word.value;
      read.push_back("--" + std::string(word.option->spelling) +
                     (word.option->type == OptionInfo::Type::kFlag ? "" : "=" + word.value));
    }
    // The last argument is the directory added above, which is no part of the description.
    EXPECT_EQ(read, std::vector<std::string>(args.begin(), args.end() - 1));
    const RenameOptions back = EffectiveOptions(std::get<CliRun>(*parsed.request).options);
    // The options are compared one by one instead of as a whole structure, since a field without
    // effect is left out of the comparison and may differ. An option with no `effective` function
    // is compared in every case.
    for (const OptionInfo& option : kOptionTable) {
      SCOPED_TRACE(option.spelling);
      // What takes no effect need not come back.
      if (option.effective && !option.effective(EffectiveOptions(o))) continue;
      EXPECT_EQ(OptionValue(option, back), OptionValue(option, EffectiveOptions(o)));
    }
  }
}

// A word of another version's options, which names no option of the table,
// comes back whole, and the words around it as ever.
TEST(ParseCommandLineTest, DescribedOptionsOfAnotherVersionAreReadBackWordByWord) {
  // Gives the address of the table's own row, for comparison with the pointers that
  // ReadDescribedOptions returns. The loop variable must stay a reference, or the address would be
  // that of a copy.
  const auto row = [](std::string_view spelling) -> const OptionInfo* {
    for (const OptionInfo& option : kOptionTable)
      if (option.spelling == spelling) return &option;
    return nullptr;
  };
  // The text has two spaces before "plain"; together they part the words once, so four words are
  // expected and no empty one.
  const std::vector<DescribedOption> read =
      ReadDescribedOptions("--gone-option=\"a \\\"b\" --lower-case  plain --find-text=\"x y\"");
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].option, nullptr);
  // A word that matches no option keeps its name and "=" in the value, with the quoting undone.
  // For a known option the value is just what follows "=", as with "x y" below.
  EXPECT_EQ(read[0].value, "--gone-option=a \"b");
  EXPECT_EQ(read[1].option, row("lower-case"));
  EXPECT_EQ(read[1].value, "");
  EXPECT_EQ(read[2].option, nullptr);
  EXPECT_EQ(read[2].value, "plain");
  EXPECT_EQ(read[3].option, row("find-text"));
  EXPECT_EQ(read[3].value, "x y");
}

TEST(ParseCommandLineTest, HelpNamesEachOptionWithTheWindowsCaption) {
  const testing::CliResult parsed = testing::RunCliWith({"--help"});
  EXPECT_EQ(parsed.status, kExitOk);
  // The first text is the option as the help spells it, with its value; the second is a part of
  // its entry, often the caption of the window's control. HelpEntry has already joined the wrapped
  // lines, so a caption may be given here in one piece.
  const std::pair<const char*, const char*> options[] = {
      {"--rename-all", "\"Rinomina tutto in\""},
      {"--base-name=TEXT", "beside \"Rinomina tutto in\""},
      {"--underscores-to-spaces", "\"Cambia '_' in spazi\""},
      {"--hyphens-to-spaces", "\"Cambia '-' in spazi\""},
      {"--substitute", "\"Sostituisci\""},
      {"--find-text=TEXT", "after \"Sostituisci\""},
      {"--replace-text=TEXT", "after \"con\""},
      {"--nd-to-upper", "\"Converti nd in nD\""},
      {"--roman-to-upper", "\"Maiuscola numeri romani\""},
      {"--word-initials", "\"Maiuscola l'iniziale di ogni parola\""},
      {"--upper-in-parentheses", "\"Maiuscola parole tra parentesi\""},
      {"--collapse-spaces", "\"Elimina doppi spazi\""},
      {"--insert", "\"Inserisci\""},
      {"--insert-kind=number|text", "\" Stringa da inserire \": \"Numero d'ordine\""},
      {"--insert-text=TEXT", "of \" Stringa da inserire \""},
      {"--insert-position=start|end",
       "\" Posizione \": \"Inizio\" (start, the default) or \"Fine\""},
      {"--separator-kind=space|space-hyphen-space|custom",
       "\"Separatore\": \"Spazio\" (space, the default), \"Spazio-Spazio\""},
      {"--custom-separator=TEXT", "of \"Separatore\""},
      {"--include-extension", "\"Considera anche l'estensione\""},
      {"--swap", "\"Inverti separazione da\""},
      {"--swap-separator=TEXT", "beside \"Inverti separazione da\""},
      {"--lower-case", "\"Converti in minuscole\""},
      {"--first-upper", "\"Maiuscola iniziale\""},
      {"-n, --dry-run", "Rename nothing"},
      {"-q, --quiet", "Print nothing"},
      {"--undo", "Take back the last run on DIRECTORY"},
      {"--run=N", "take back the run numbered N in the history"},
      {"--history", "List the runs recorded"},
  };
  for (const auto& [option, caption] : options) {
    SCOPED_TRACE(option);
    const std::string entry = HelpEntry(parsed.out, option);
    // An empty entry means the option was not found at all, which is reported as such before its
    // caption is looked for.
    ASSERT_NE(entry, "");
    EXPECT_NE(entry.find(caption), std::string::npos) << entry;
  }
  // Driven by the table, so an option added there but left out of the help fails here, even if
  // nobody extends the list above.
  for (const OptionInfo& option : kOptionTable) {
    SCOPED_TRACE(option.field);
    EXPECT_NE(parsed.out.find("--" + std::string(option.spelling)), std::string::npos);
  }
  std::istringstream lines(parsed.out);
  // The help must fit a terminal of 80 columns; the size counts bytes, which equals columns for
  // plain ASCII.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(ParseCommandLineTest, VersionIsPrinted) {
  const testing::CliResult parsed = testing::RunCliWith({"--version"});
  EXPECT_EQ(parsed.status, kExitOk);
  // Neighbouring string literals are joined at compile time, so ZAV_VERSION has to be a macro that
  // expands to a string literal.
  EXPECT_EQ(parsed.out, "zavfiles-cli " ZAV_VERSION "\n");
}

}  // namespace
}  // namespace zav
