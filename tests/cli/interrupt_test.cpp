// SPDX-License-Identifier: MIT
// The built program cut short in the middle of a long run: by a signal, or by
// the reader of its output going away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::TempDir;

constexpr int kFiles = 10000;

std::string OldName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f_%06d", i);
  return name;
}

std::string NewName(int i) {
  std::string name = OldName(i);
  name[1] = ' ';
  return name;
}

// The listing a run prints for file i.
std::string Line(int i) {
  return "\"" + OldName(i) + "\" -> \"" + NewName(i) + "\"";
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the read end of its standard output, when that is a pipe
};

// Starts zavfiles-cli on `dir` with standard output to `out_file`, or to a
// pipe when that is empty, and standard error to `err_file`.
Child Start(const std::string& dir, const std::string& out_file, const std::string& err_file) {
  int pipe_ends[2] = {-1, -1};
  if (out_file.empty() && ::pipe(pipe_ends) != 0) return {};
  // Opened here, so that the files exist, empty, once the child is started.
  const int out = out_file.empty() ? pipe_ends[1]
                                   : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
    const char* const program = ZAV_CLI_PROGRAM;
    ::execl(program, program, "--underscores-to-spaces", dir.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  return {pid, pipe_ends[0]};
}

std::string ReadSome(int fd) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

std::string ReadAll(int fd) {
  std::string all;
  for (std::string part; !(part = ReadSome(fd)).empty();) all += part;
  return all;
}

TEST(InterruptTest, EveryRenameDoneIsListedAndTheTreeStaysWhole) {
  const struct {
    const char* what;
    int signal;  // 0: the reader closes the output pipe instead
    bool to_pipe;
    int status;
  } cases[] = {
      {"SIGINT, output to a file", SIGINT, false, 130},
      {"SIGINT, output to a pipe", SIGINT, true, 130},
      {"SIGTERM, output to a file", SIGTERM, false, 143},
      {"SIGTERM, output to a pipe", SIGTERM, true, 143},
      {"SIGHUP, output to a file", SIGHUP, false, 129},
      {"SIGHUP, output to a pipe", SIGHUP, true, 129},
      {"output pipe closed", 0, true, kExitOutputCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    work.AddDirectory("d");
    const std::string dir = work / "d";
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = dir + "/" + OldName(i);
      ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
    }
    const std::string out_file = c.to_pipe ? "" : work / "out.txt";
    const Child child = Start(dir, out_file, work / "err.txt");
    ASSERT_GT(child.pid, 0);

    // Cut the run short once it has shown that it is under way.
    std::string out;
    if (c.to_pipe) {
      out = ReadSome(child.out);
    } else {
      for (int wait = 0; wait < 10000 && work.Read("out.txt").empty(); ++wait) ::usleep(1000);
    }
    if (c.signal != 0) {
      ::kill(child.pid, c.signal);
      if (c.to_pipe) out += ReadAll(child.out);
    }
    if (c.to_pipe) ::close(child.out);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << work.Read("err.txt");
    if (!c.to_pipe) out = work.Read("out.txt");

    // Each file is there once, under its old name or its new one.
    const std::set<std::string> names = work.Names("d");
    std::set<std::string> listed;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1)
      listed.insert(out.substr(start, end - start));
    int renamed = 0;
    for (int i = 0; i < kFiles; ++i) {
      const bool is_new = names.count(NewName(i)) == 1;
      ASSERT_NE(is_new, names.count(OldName(i)) == 1) << OldName(i);
      renamed += is_new;
      // With the whole output read, it lists exactly the files renamed.
      if (c.signal != 0) {
        ASSERT_EQ(is_new, listed.count(Line(i)) == 1) << OldName(i);
      }
    }
    EXPECT_EQ(names.size(), std::size_t(kFiles));
    if (c.signal != 0) {
      EXPECT_LT(renamed, kFiles) << "the run ended before the signal came";
      EXPECT_NE(out.find("interrupted by"), std::string::npos) << out.substr(out.size() - 200);
    } else {
      EXPECT_EQ(renamed, kFiles) << "a closed output must not stop the run";
    }
    EXPECT_NE(work.Read("err.txt"), "");
  }
}

}  // namespace
}  // namespace zav
