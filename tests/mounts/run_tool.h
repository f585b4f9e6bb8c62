// SPDX-License-Identifier: MIT
// Runs zavfiles-cli (ZAV_CLI_PROGRAM) as its own process, its output caught
// in temporary files, so a test can signal it or race it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zav::testing {

using Args = std::vector<std::string>;

struct Tool {
  // A tool ended by SIGKILL (9) gives 137. A program that could not be started gives 127, from the
  // _exit after execv.
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out, err;
};

class RunningTool {
 public:
  explicit RunningTool(const Args& args) {
    char out[] = "/tmp/zavout-XXXXXX", err[] = "/tmp/zaverr-XXXXXX";
    const int out_fd = ::mkstemp(out), err_fd = ::mkstemp(err);
    out_ = out;
    err_ = err;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      std::vector<char*> argv = {const_cast<char*>(ZAV_CLI_PROGRAM)};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      ::execv(ZAV_CLI_PROGRAM, argv.data());
      ::_exit(127);
    }
    ::close(out_fd);
    ::close(err_fd);
  }
  // Signal it only before Exited or Wait has reaped the child, since the system may then give the
  // number to another process.
  pid_t pid() const { return pid_; }
  bool Exited() {
    if (done_) return true;
    // With WNOHANG, waitpid returns 0 while the child still runs. Once it returns the pid the
    // child is reaped and its status is kept in `wait_status_` for Wait.
    if (::waitpid(pid_, &wait_status_, WNOHANG) == pid_) done_ = true;
    return done_;
  }
  Tool Wait() {
    if (!done_) ::waitpid(pid_, &wait_status_, 0);
    done_ = true;
    Tool tool;
    tool.status =
        WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : 128 + WTERMSIG(wait_status_);
    // Read only after the child has ended, so its output is complete. The files are deleted next,
    // so call Wait once.
    tool.out = ReadAll(out_);
    tool.err = ReadAll(err_);
    ::unlink(out_.c_str());
    ::unlink(err_.c_str());
    return tool;
  }

 private:
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  pid_t pid_;
  int wait_status_ = 0;
  bool done_ = false;
  std::string out_, err_;
};

inline Tool RunTool(const Args& args) {
  return RunningTool(args).Wait();
}

}  // namespace zav::testing
