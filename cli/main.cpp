// zavfiles-cli: the ZAV Files run from a shell.
#include <unistd.h>

#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Someone watching reads each rename as it happens; a pipe or file gets big blocks.
  if (::isatty(STDOUT_FILENO)) std::cout << std::unitbuf;
  zav::CliEnvironment environment;
  // The bar is drawn only where nobody reads the per-file lines as they come.
  environment.progress_terminal = ::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO);
  return zav::RunCli(argc, argv, std::cout, std::cerr, environment);
}
