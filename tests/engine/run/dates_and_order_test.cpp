// SPDX-License-Identifier: MIT
// The file's own dates and the running number in a tag pattern, and the
// orders a run can take its files in: over real files whose times the tests
// set, in a time zone the tests choose, with the system calls faked where a
// file system would have to be (one keeping no birth times, a failing stat).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/names/option_table.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::TempDir;

// The local time zone for as long as it lives: a POSIX TZ string, which the C
// library reads without the zone files.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* was = std::getenv("TZ")) was_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (was_)
      ::setenv("TZ", was_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> was_;
};

// 2024-07-14 10:20:30 UTC, a Sunday in summer time.
constexpr std::time_t kSummer = 1720952430;

void SetModified(const std::string& path, std::time_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void WriteSized(const std::string& path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// The kernel's calls, with the birth times taken out of every statx (a file
// system that keeps none) and one file's statx failing with `error`; the
// statx calls of each name counted.
class FakedStat final : public SystemCalls {
 public:
  bool births = true;
  std::string failing;
  int error = EIO;

  int StatxAt(int dir, const char* name, unsigned mask, struct statx* st) override {
    {
      const std::lock_guard lock(mutex_);
      ++calls_[name];
    }
    if (name == failing) {
      errno = error;
      return -1;
    }
    const int result = SystemCalls::StatxAt(dir, name, mask, st);
    if (result == 0 && !births) st->stx_mask &= ~unsigned(STATX_BTIME);
    return result;
  }
  // The statx calls made of `name`.
  int Calls(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return calls_[name];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> calls_;
};

std::vector<std::string> RunOver(FileSystem& fs, const TempDir& dir, const RenameOptions& options) {
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  const RunSummary summary = ConvertDirectory(fs, listing, options, dir.path(), recorder);
  EXPECT_FALSE(summary.error) << summary.error.message();
  return recorder.Outcomes();
}

// The new name the run gives the one file of `dir`, or ": " and its refusal.
std::string OneName(FileSystem& fs, const TempDir& dir, const RenameOptions& options) {
  const std::vector<std::string> outcomes = RunOver(fs, dir, options);
  if (outcomes.size() != 1) return "<" + std::to_string(outcomes.size()) + " outcomes>";
  return outcomes[0].substr(outcomes[0].find(" > ") + 3);
}

TEST(FileDatesTest, EachDateAndFormatIsWrittenInLocalTimeAndTheDryRunSaysTheSame) {
  struct Case {
    const char* zone;
    const char* file;  // what the one file is: "song.txt", "photo.jpg", "zero.jpg"
    const char* pattern;
    const char* want;
  } const cases[] = {
      {"UTC0", "song.txt", "%modified%", "2024-07-14.txt"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "song.txt", "%modified:YYYY-MM-DD hh.mm.ss%",
       "2024-07-14 12.20.30.txt"},
      // Ten hours behind UTC: the day before.
      {"HST10", "song.txt", "%modified:YYYYMMDD_hhmmss%", "20240714_002030.txt"},
      {"XYZ+12", "song.txt", "%modified:DD.MM.YY%", "13.07.24.txt"},
      // Every other character kept, a lone Y and M among them.
      {"UTC0", "song.txt", "%modified:Y M D h m s: YYYY%", "Y M D h m s: 2024.txt"},
      {"UTC0", "song.txt", "%modified:hh%h%modified:mm%", "10h20.txt"},
      {"UTC0", "song.txt", "Trip %modified:YYYY% %%", "Trip 2024 %.txt"},
      // EXIF's date as the camera wrote it: no zone to convert.
      {"HST10", "photo.jpg", "%taken:YYYY-MM-DD hh.mm%", "2023-03-04 05.06.jpg"},
      {"UTC0", "zero.jpg", "%taken%", "2022-02-02.jpg"},
      // No EXIF date: the modified time, in local time.
      {"HST10", "song.txt", "%taken:YYYY-MM-DD hh%", "2024-07-14 00.txt"},
      {"UTC0", "none.jpg", "%taken%", "2024-07-14.jpg"},
      {"UTC0", "damaged.jpg", "%taken%", "2024-07-14.jpg"},
      // A pattern of tags and dates: a file without the tags is refused.
      {"UTC0", "song.txt", "%title% %modified%",
       ": not a music or photo file whose tags can be read"},
      {"UTC0", "photo.jpg", "%make% %modified:YYYY% %taken:YYYY%", "Canon 2024 2023.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.file + " " + c.pattern);
    const LocalZone zone(c.zone);
    TempDir dir;
    const std::string file = dir / c.file;
    const std::string_view name = c.file;
    if (name == "photo.jpg") testing::WriteJpeg(file, "2023:03:04 05:06:07", "Canon", "EOS");
    if (name == "zero.jpg")
      testing::WritePhoto(file, testing::Photo::kJpeg, "0000:00:00 00:00:00", "", "",
                          "2022:02:02 02:02:02");
    if (name == "none.jpg") testing::WriteJpeg(file, "", "Canon", "");
    if (name == "damaged.jpg") {
      testing::WriteJpeg(file, "2023:03:04 05:06:07", "Canon", "EOS");
      const std::string bytes = dir.Read(c.file).substr(0, 40);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    if (name == "song.txt") WriteSized(file, 10);
    SetModified(file, kSummer);
    RenameOptions options;
    options.FromTags = c.pattern;
    EXPECT_EQ(OneName(DryRunFileSystem(), dir, options), c.want);
    EXPECT_EQ(OneName(PosixFileSystem(), dir, options), c.want);
  }
}

// %created% is the birth time where the file system keeps one; elsewhere the
// file is refused, and so is a file whose times cannot be read.
TEST(FileDatesTest, TheCreationTimeIsTheBirthTimeOrTheFileIsRefused) {
  const LocalZone zone("UTC0");
  RenameOptions options;
  options.FromTags = "%created:YYYY-MM-DD hh.mm.ss% (%modified%)";
  FakedStat calls;
  const std::unique_ptr<FileSystem> fs = MakePosixFileSystem(calls);
  // What the run gives a fresh "a.txt" changed at kSummer, and what it
  // would be named by its birth time, where the file system keeps one.
  std::string born;
  const auto name = [&](FileSystem& over) {
    TempDir dir;
    dir.AddFile("a.txt");
    SetModified(dir / "a.txt", kSummer);
    struct statx st {};
    EXPECT_EQ(::statx(AT_FDCWD, (dir / "a.txt").c_str(), 0, STATX_BTIME, &st), 0);
    born.clear();
    if (st.stx_mask & STATX_BTIME) {
      const std::time_t seconds = st.stx_btime.tv_sec;
      struct tm utc {};
      EXPECT_TRUE(::gmtime_r(&seconds, &utc));
      char text[64];
      std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S (2024-07-14).txt", &utc);
      born = text;
    }
    return OneName(over, dir, options);
  };
  for (FileSystem* over : {fs.get(), &DryRunFileSystem()}) {
    const std::string named = name(*over);
    if (!born.empty()) {
      EXPECT_EQ(named, born);
    }
  }
  calls.births = false;
  EXPECT_EQ(name(*fs), ": its file system keeps no creation time");
  calls.failing = "a.txt";
  EXPECT_EQ(name(*fs), ": Input/output error");
  options.FromTags = "%taken%";
  EXPECT_EQ(name(*fs), ": Input/output error");
  options.FromTags = "%n%";
  EXPECT_EQ(name(*fs), "0.txt") << "the number needs no stat";
}

TEST(FileDatesTest, TheRunningNumberTakesItsStartStepAndWidthFromTheRun) {
  struct Case {
    const char* pattern;
    std::uint64_t start, step, width;
    bool insert;
    std::vector<std::string> want;
  } const cases[] = {
      {"%n%", 0, 1, 0, false, {"a.txt > 0.txt", "b.txt > 1.txt", "c.txt > 2.txt"}},
      {"Trip %n:3%",
       1,
       1,
       0,
       false,
       {"a.txt > Trip 001.txt", "b.txt > Trip 002.txt", "c.txt > Trip 003.txt"}},
      {"%n%",
       8,
       2,
       RenameOptions::kAutoWidth,
       false,
       {"a.txt > 08.txt", "b.txt > 10.txt", "c.txt > 12.txt"}},
      // The pattern's own width before the run's.
      {"%n:1%-%n%",
       5,
       5,
       3,
       false,
       {"a.txt > 5-005.txt", "b.txt > 10-010.txt", "c.txt > 15-015.txt"}},
      // A number longer than the width is written whole.
      {"%n:1%", 9, 1, 0, false, {"a.txt > 9.txt", "b.txt > 10.txt", "c.txt > 11.txt"}},
      // The number inserted is the same number.
      {"x%n%", 1, 1, 0, true, {"a.txt > 1 x1.txt", "b.txt > 2 x2.txt", "c.txt > 3 x3.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir dir;
    dir.AddFiles({"c.txt", "a.txt", "b.txt"});
    RenameOptions options;
    options.FromTags = c.pattern;
    options.NumberStart = c.start;
    options.NumberStep = c.step;
    options.NumberWidth = c.width;
    options.Insert = c.insert;
    EXPECT_EQ(RunOver(DryRunFileSystem(), dir, options), c.want);
    EXPECT_EQ(RunOver(PosixFileSystem(), dir, options), c.want);
  }
}

// Six files whose sizes, times and dates taken each order them otherwise,
// with ties: each order numbers them as it says, ties kept in name order.
TEST(RunOrderTest, EachOrderNumbersTheFilesByItsKeyTiesByName) {
  const LocalZone zone("UTC0");
  struct File {
    const char* name;
    std::size_t size;        // for files without EXIF data
    std::time_t modified;    // seconds after kSummer
    const char* taken = "";  // EXIF DateTimeOriginal, for a JPEG
  } const files[] = {
      {"b10.txt", 30, 50},
      {"b9.txt", 10, 20},
      {"a.jpg", 0, 0, "2024:07:14 10:20:40"},   // taken 10 s after kSummer
      {"c.jpg", 0, 90, "0000:00:00 00:00:00"},  // unknown: the modified time
      {"d.txt", 10, 20},                        // ties b9.txt in size and time
      {"e.jpg", 0, 5, "2020:01:01 00:00:00"},
  };
  TempDir dir;
  for (const File& f : files) {
    if (std::string_view(f.name).ends_with(".jpg"))
      testing::WritePhoto(dir / f.name, testing::Photo::kJpeg, f.taken, "", "");
    else
      WriteSized(dir / f.name, f.size);
    SetModified(dir / f.name, kSummer + f.modified);
  }
  using Order = RenameOptions::Order;
  const auto size_of = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir / name).c_str(), &st), 0);
    return st.st_size;
  };
  // The JPEGs' sizes, whatever the library wrote, ordered among the rest.
  std::multimap<std::pair<off_t, std::string>, std::string> by_size;
  for (const File& f : files) by_size.emplace(std::pair(size_of(f.name), f.name), f.name);
  std::vector<std::string> sized;
  for (const auto& [key, name] : by_size) sized.push_back(name);
  const struct {
    Order order;
    bool natural;
    std::vector<std::string> want;
  } cases[] = {
      {Order::kName, false, {"a.jpg", "b10.txt", "b9.txt", "c.jpg", "d.txt", "e.jpg"}},
      {Order::kNatural, false, {"a.jpg", "b9.txt", "b10.txt", "c.jpg", "d.txt", "e.jpg"}},
      {Order::kName, true, {"a.jpg", "b9.txt", "b10.txt", "c.jpg", "d.txt", "e.jpg"}},
      {Order::kModified, false, {"a.jpg", "e.jpg", "b9.txt", "d.txt", "b10.txt", "c.jpg"}},
      {Order::kSize, false, sized},
      {Order::kTaken, false, {"e.jpg", "a.jpg", "b9.txt", "d.txt", "b10.txt", "c.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(option_table_detail::kOrders[int(c.order)].spelling) +
                 (c.natural ? " natural" : ""));
    RenameOptions options;
    options.OrderBy = c.order;
    options.NaturalOrder = c.natural;
    options.Insert = true;
    options.NumberStart = 1;
    std::vector<std::string> want;
    for (std::size_t i = 0; i < c.want.size(); ++i)
      want.push_back(c.want[i] + " > " + std::to_string(i + 1) + " " + c.want[i]);
    EXPECT_EQ(RunOver(DryRunFileSystem(), dir, options), want);
  }
  // Sizes that tie keep the names' natural order when it is asked for.
  TempDir ties;
  for (const char* name : {"t10", "t9", "t1"}) WriteSized(ties / name, 4);
  RenameOptions options;
  options.OrderBy = Order::kSize;
  options.NaturalOrder = true;
  options.Insert = true;
  EXPECT_EQ(RunOver(DryRunFileSystem(), ties, options),
            (std::vector<std::string>{"t1 > 0 t1", "t9 > 1 t9", "t10 > 2 t10"}));
}

// The key of each file is read once, only when the order needs it; a file
// whose key cannot be read comes last, among the others of its kind in name
// order, and is renamed as the others are.
TEST(RunOrderTest, KeysAreReadOnceAndOnlyWhenAskedAndAnUnreadableOneComesLast) {
  TempDir dir;
  const char* const names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) {
    WriteSized(dir / names[i], std::size_t(4 - i));
    SetModified(dir / names[i], kSummer - i);
  }
  RenameOptions options;
  options.Insert = true;
  for (const auto order : {RenameOptions::Order::kName, RenameOptions::Order::kNatural,
                           RenameOptions::Order::kModified, RenameOptions::Order::kSize}) {
    FakedStat calls;
    const std::unique_ptr<FileSystem> fs = MakePosixFileSystem(calls);
    options.OrderBy = order;
    TempDir copy;
    for (const char* name : names) WriteSized(copy / name, 1);
    RunOver(*fs, copy, options);
    const bool keyed =
        order == RenameOptions::Order::kModified || order == RenameOptions::Order::kSize;
    for (const char* name : names) EXPECT_EQ(calls.Calls(name), keyed ? 1 : 0) << name;
  }
  FakedStat calls;
  calls.failing = "b";
  const std::unique_ptr<FileSystem> fs = MakePosixFileSystem(calls);
  options.OrderBy = RenameOptions::Order::kSize;
  EXPECT_EQ(RunOver(*fs, dir, options),
            (std::vector<std::string>{"d > 0 d", "c > 1 c", "a > 2 a", "b > 3 b"}));
}

}  // namespace
}  // namespace zav
