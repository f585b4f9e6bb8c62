// SPDX-License-Identifier: MIT
// The history of many large runs: reading it as --history and the history
// window do, and finding whether the oldest run can be taken back, which
// reads the plans of every later run on its directory. bench/history_memory.sh
// runs each step under GNU time for its peak memory.
//
//   history_bench make STATE DIR [JOURNALS [FILES]]
//       writes JOURNALS journals (default 50) of FILES planned files each
//       (default 1,000,000) in STATE/zavfiles, as runs on DIR write them:
//       slices of 128 files and twice as many each time up to 16,384, every
//       run renaming files of its own, then closed
//   history_bench history STATE   reads the history (LoadJournals)
//   history_bench whole STATE     reads every journal whole, as the history
//                                 read them before
//   history_bench check STATE DIR RUN
//       finds whether run RUN on DIR can be taken back now, over the dry-run
//       file system (FindChosenUndo): nothing is renamed
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/journal/plan_writer.h"
#include "engine/journal/run_journal.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Paths as a user's are: absolute.
std::string Absolute(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  std::string absolute = resolved ? resolved : path;
  std::free(resolved);
  return absolute;
}

std::unique_ptr<zav::JournalStore> StoreIn(const std::string& state) {
  return zav::MakePosixJournalStore(Absolute(state) + "/zavfiles");
}

int Make(const std::string& state, const std::string& given, std::size_t journals,
         std::size_t files) {
  const std::string dir = Absolute(given);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    std::perror(dir.c_str());
    return 1;
  }
  const zav::FileIdentity id{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  const auto store = StoreIn(state);
  char old_name[64], new_name[64];
  for (std::size_t run = 1; run <= journals; ++run) {
    zav::RunJournal journal(*store, journals);
    zav::PlanWriter plan(dir, id, "--underscores-to-spaces");
    std::string bytes = plan.Header();
    std::size_t stretch = 128, written = 0;
    bool begun = false;
    for (std::size_t i = 0; i < files; ++i) {
      std::snprintf(old_name, sizeof old_name, "%02zu Track_%07zu.mp3", run, i);
      std::snprintf(new_name, sizeof new_name, "%02zu Track %07zu.mp3", run, i);
      // Every run renames files of its own: the check reads every plan whole.
      const zav::FileIdentity file{
          id.device, run * 1'000'000'000ULL + i, {1765800000 + std::int64_t(i), 0, true}};
      plan.Add(i, file, old_name, new_name);
      if (plan.Files() < stretch && i + 1 < files) continue;
      const std::size_t count = plan.Files();
      plan.EndSlice(bytes);
      const std::error_code error =
          begun ? journal.Extend(bytes, count) : journal.Begin(bytes, count, dir, id);
      if (error) {
        std::fprintf(stderr, "journal %zu: %s\n", run, error.message().c_str());
        return 1;
      }
      begun = true;
      written += count;
      bytes.clear();
      stretch = std::min<std::size_t>(stretch * 2, 16384);
    }
    if (const std::error_code error = journal.Finish(written, false)) {
      std::fprintf(stderr, "journal %zu: %s\n", run, error.message().c_str());
      return 1;
    }
  }
  return 0;
}

int History(const std::string& state, bool whole) {
  const auto store = StoreIn(state);
  const Clock::time_point start = Clock::now();
  std::size_t runs = 0, planned = 0, damaged = 0;
  if (whole) {
    std::vector<std::string> names;
    if (zav::ListJournals(*store, names)) return 1;
    std::string bytes;
    for (const std::string& name : names) {
      zav::RunRecord record;
      const bool read = !store->Read(name, bytes) && !zav::DecodeJournal(std::move(bytes), record);
      damaged += !read;
      planned += record.plan.Count();
      ++runs;
    }
  } else {
    std::vector<zav::KeptRun> kept;
    if (zav::LoadJournals(*store, kept)) return 1;
    for (const zav::KeptRun& run : kept) {
      damaged += bool(run.error);
      planned += run.record.plan.Count();
      ++runs;
    }
  }
  std::printf("%zu runs, %zu files planned, %zu damaged: %.1f ms\n", runs, planned, damaged,
              MillisecondsSince(start));
  return damaged == 0 ? 0 : 1;
}

int Check(const std::string& state, const std::string& given, std::uint64_t run) {
  const std::string dir = Absolute(given);
  const auto store = StoreIn(state);
  const Clock::time_point start = Clock::now();
  zav::UndoTarget target;
  const std::error_code error =
      zav::FindChosenUndo(zav::DryRunFileSystem(), *store, zav::JournalName(run), dir, target);
  std::printf("run %llu: %s, %zu later in the way: %.1f ms\n", static_cast<unsigned long long>(run),
              error ? error.message().c_str() : "may go", target.later.size(),
              MillisecondsSince(start));
  return error ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "make" && argc >= 4)
    return Make(argv[2], argv[3], argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 50,
                argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1'000'000);
  if (verb == "history" && argc == 3) return History(argv[2], false);
  if (verb == "whole" && argc == 3) return History(argv[2], true);
  if (verb == "check" && argc == 5)
    return Check(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  std::fprintf(stderr,
               "usage: history_bench make STATE DIR [JOURNALS [FILES]] | history STATE | whole "
               "STATE | check STATE DIR RUN\n");
  return 2;
}
