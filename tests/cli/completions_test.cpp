// SPDX-License-Identifier: MIT
// The shell completions the build writes: each shell loads its file and
// completes an option and a choice's value from it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Runs bash, zsh and fish in turn, each with a script that loads its completion file and asks for
// completions, and looks for the expected lines in what it printed. RunShell carries every command
// through /bin/sh, so scripts and paths pass through Quoted first. A temporary configuration
// folder with one preset feeds the completion of --preset's value.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Errors are merged into the output so that a failure can show them. The status stays -1 when the
// pipe cannot be opened or the command did not exit normally.
ShellRun RunShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  // Reads to the end before pclose, so a command with much output is not cut off or left waiting
  // on a full pipe.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// `text` inside single quotes for /bin/sh.
std::string Quoted(const std::string& text) {
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds \'
  // and opens it again: a'b becomes 'a'\''b'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TEST(CompletionsTest, EachShellLoadsThemAndCompletes) {
  const std::string dir = ZAV_COMPLETIONS_DIR;
  // The bash script calls the completion function by hand: for "try zavfiles-cli --lower-c" there
  // are two words and COMP_CWORD is 1, the word being completed. "--insert-kind = t" is given as
  // three words because bash splits at the equals sign.
  const struct {
    const char* shell;
    std::string script;
    std::vector<std::string> expected;  // lines the completion must give
  } cases[] = {
      {"bash",
       "source " + dir +
           "/zavfiles-cli\n"
           "complete -p zavfiles-cli\n"
           "try() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _zavfiles_cli;"
           " printf '%s\\n' \"${COMPREPLY[@]}\"; }\n"
           "try zavfiles-cli --lower-c\n"
           "try zavfiles-cli -n --separator-kind c\n"
           "try zavfiles-cli --insert-kind = t\n"
           "try zavfiles-cli --und\n"
           "try zavfiles-cli --hist\n"
           "try zavfiles-cli --preset w\n",
       {"complete -o filenames -F _zavfiles_cli zavfiles-cli", "--lower-case", "custom", "text",
        "--undo", "--history", "weekly tracks"}},
      {"zsh",
       // An interactive zsh on a pseudo-terminal, its completion system
       // finding the function through fpath as it does once installed; a
       // completion that never comes ends in the timeout.
       "zmodload zsh/zpty\n"
       "try() {\n"
       "  zpty z zsh -f -i\n"
       "  zpty -w z 'fpath=(" +
           dir +
           " $fpath); autoload -U compinit && compinit -u -D'\n"
           "  zpty -wn z \"zavfiles-cli $1\"$'\\t'\n"
           "  zpty -r z out \"*$2*\" && print -r -- \"completed $2\"\n"
           "  zpty -d z\n"
           "}\n"
           "try --lower-c lower-case\n"
           "try --insert-kind=t kind=text\n"
           "try --und undo\n"
           "try --preset=w 'preset=weekly'\n",
       {"completed lower-case", "completed kind=text", "completed undo",
        "completed preset=weekly"}},
      {"fish",
       "source " + dir +
           "/zavfiles-cli.fish\n"
           "complete -C 'zavfiles-cli --lower-c' | string split -f1 \\t\n"
           "complete -C 'zavfiles-cli --insert-kind=' | string split -f1 \\t\n"
           "complete -C 'zavfiles-cli --hist' | string split -f1 \\t\n"
           "complete -C 'zavfiles-cli --preset=w' | string split -f1 \\t\n",
       {"--lower-case", "--insert-kind=number", "--insert-kind=text", "--history",
        "--preset=weekly tracks"}},
  };
  // The presets the program lists, for --preset's value.
  zav::testing::TempDir config;
  config.AddDirectory("zavfiles");
  // Set outright, whatever the umask: a preset folder others can write in has an error of its own.
  ASSERT_EQ(::chmod((config / "zavfiles").c_str(), 0700), 0);
  config.AddFile("zavfiles/weekly tracks.preset");
  // The folder of the built program goes first in PATH, so that a completion script calling
  // zavfiles-cli finds this one.
  const std::string program = ZAV_CLI_PROGRAM;
  const std::string environment = "XDG_CONFIG_HOME=" + Quoted(config.path()) +
                                  " PATH=" + Quoted(program.substr(0, program.rfind('/'))) +
                                  ":\"$PATH\" ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    // A missing shell fails the test instead of skipping it, and the other shells are still tried.
    if (RunShell(std::string("command -v ") + c.shell).status != 0) {
      ADD_FAILURE() << c.shell << " is not installed: scripts/setup.sh installs it";
      continue;
    }
    // Keeps the user's own startup files from changing the result.
    const std::string options = std::string(c.shell) == "bash"  ? " --norc --noprofile"
                                : std::string(c.shell) == "zsh" ? " -f"
                                                                : " --no-config";
    // timeout exits with 124 when the minute is over, which the status check then reports.
    const ShellRun run = RunShell(environment + "timeout 60 " + std::string(c.shell) + options +
                                  " -c " + Quoted(c.script));
    EXPECT_EQ(run.status, 0) << run.out;
    // The newlines on both sides demand a whole line, so "text" is not found inside a longer word;
    // the one put in front of the output lets its first line match too.
    for (const std::string& line : c.expected)
      EXPECT_NE(("\n" + run.out).find("\n" + line + "\n"), std::string::npos)
          << "missing " << line << " in:\n"
          << run.out;
  }
}

}  // namespace
