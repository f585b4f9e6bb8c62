// SPDX-License-Identifier: MIT
// Loaded with LD_PRELOAD into a zavfiles-cli making a golden journal, stops
// its run at a chosen moment, the same each time:
//   ZAV_GOLDEN_RENAME=N, ZAV_GOLDEN_SIGNAL=KILL or INT: the signal comes
//     just before the run's Nth rename of a file (a journal's own renames
//     not counted);
//   ZAV_GOLDEN_SLICE=N, ZAV_GOLDEN_WHOLE=PATH: the Nth slice written after
//     the journal was made is cut as a crash in its write would cut it
//     (its first line and half the rest reach the journal, then SIGKILL);
//     the whole slice is kept in PATH for golden_journal_tool. A slice is
//     planned on a thread of its own while the renames of the one before go
//     on: with ZAV_GOLDEN_RENAMED=M the cut waits until M files are renamed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string_view>

namespace {

long Setting(const char* name) {
  const char* value = getenv(name);
  return value ? atol(value) : 0;
}

bool IsJournalName(std::string_view name) {
  return name.substr(0, 4) == "run-" && name.size() > 8 &&
         name.substr(name.size() - 8) == ".journal";
}

std::atomic<long> renames{0};

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) {
  static const long at = Setting("ZAV_GOLDEN_RENAME");
  if (!IsJournalName(to) && ++renames == at) {
    const char* signal = getenv("ZAV_GOLDEN_SIGNAL");
    raise(signal && strcmp(signal, "INT") == 0 ? SIGINT : SIGKILL);
  }
  using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);
  return Real<RenameAt2>("renameat2")(from_dir, from, to_dir, to, flags);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write real = Real<Write>("write");
  static long slices = 0;
  static const long at = Setting("ZAV_GOLDEN_SLICE");
  const std::string_view bytes(static_cast<const char*>(buffer), size);
  if (at > 0 && bytes.substr(0, 6) == "slice " && ++slices == at) {
    const long renamed = Setting("ZAV_GOLDEN_RENAMED");
    for (int waited = 0; renames < renamed; ++waited) {
      if (waited == 60000) abort();
      usleep(1000);
    }
    const int whole = open(getenv("ZAV_GOLDEN_WHOLE"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (whole < 0 || real(whole, buffer, size) != ssize_t(size)) abort();
    close(whole);
    const std::size_t line = bytes.find('\n') + 1;
    const std::size_t cut = line + (size - line) / 2;
    if (real(fd, buffer, cut) != ssize_t(cut)) abort();
    raise(SIGKILL);
  }
  return real(fd, buffer, size);
}
