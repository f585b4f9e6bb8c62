// SPDX-License-Identifier: MIT
// The floor for bench/cli_vs_others.sh: the least a program can do to turn
// every "_" of a directory's file names into a space, in the tool's order.
//
//   rename_loop make DIR COUNT   creates DIR holding COUNT empty files
//   rename_loop run DIR          lists DIR, sorts the names as the listing
//                                does, and renames each with renameat2
//   rename_loop names DIR        the same, making each new name but renaming
//                                nothing: the floor for a dry run
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/run/directory_listing.h"

namespace {

// One "_" per name, so every tool of the comparison can do the same renaming.
std::string SampleName(long i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Some Artist - Track_%06ld.mp3", i);
  return buffer;
}

int Make(const char* dir, long count) {
  if (::mkdir(dir, 0755) != 0) {
    std::perror(dir);
    return 1;
  }
  const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long i = 0; i < count; ++i) {
    const int fd =
        ::openat(dir_fd, SampleName(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("create");
      return 1;
    }
    ::close(fd);
  }
  ::close(dir_fd);
  return 0;
}

// `rename` false: the new names are made and counted, nothing is renamed.
int Run(const char* dir, bool rename) {
  const int dir_fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = dir_fd < 0 ? nullptr : ::fdopendir(::dup(dir_fd));
  if (!stream) {
    std::perror(dir);
    return 1;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream))
    if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  ::closedir(stream);
  std::sort(names.begin(), names.end(), zav::ListingLess);

  std::string new_name;
  int failed = 0;
  std::size_t changed = 0;
  for (const std::string& name : names) {
    new_name = name;
    std::replace(new_name.begin(), new_name.end(), '_', ' ');
    if (new_name == name) continue;
    ++changed;
    if (rename &&
        ::renameat2(dir_fd, name.c_str(), dir_fd, new_name.c_str(), RENAME_NOREPLACE) != 0)
      ++failed;
  }
  ::close(dir_fd);
  // Printed, so that the names are made whatever the optimiser sees.
  if (!rename) std::printf("%zu names would change\n", changed);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) return Run(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "names") == 0) return Run(argv[2], false);
  std::fprintf(stderr, "usage: rename_loop make DIR COUNT | rename_loop run|names DIR\n");
  return 2;
}
