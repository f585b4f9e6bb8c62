// SPDX-License-Identifier: MIT
// zavfiles-cli: the ZAV Files run from a shell.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli.h"
#include "language.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void AskToStop(int signal) {
  stop_signal = signal;
}

// SIGINT, SIGTERM and SIGHUP let the rename in hand finish and end the run
// there, with everything done printed; a second one acts at once. A closed
// output makes writes fail instead of killing the run.
void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalHandlers();
  zav::UseCommandLineLanguage(
      zav::ChooseLanguage([](const char* name) -> const char* { return std::getenv(name); }));
  std::ios::sync_with_stdio(false);
  // Someone watching reads each rename as it happens; a pipe or file gets big blocks.
  if (::isatty(STDOUT_FILENO)) std::cout << std::unitbuf;
  zav::CliEnvironment environment;
  // The bar is drawn only where nobody reads the per-file lines as they come.
  environment.progress_terminal = ::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO);
  environment.stop_signal = &stop_signal;
  const auto journal = zav::MakePosixJournalStore(zav::DefaultJournalFolder());
  environment.journal = journal.get();
  const auto presets = zav::MakePosixPresetStore(zav::DefaultPresetFolder());
  environment.presets = presets.get();
  environment.input = &std::cin;
  return zav::RunCli(argc, argv, std::cout, std::cerr, environment);
}
