// SPDX-License-Identifier: MIT
// zavfiles-cli on real mounts: tmpfs, ext4, xfs, btrfs, bindfs (no
// no-replace rename), FAT through fusefat (case-insensitive, no links) and
// foldfs (case-insensitive, with hooks that pause, fail or race a chosen
// operation). On each, randomised runs keep every file's contents exactly
// once, change nothing outside, hide nothing and report what they did, and
// the dry run and the preview window's foretell the real run; another process replacing old names
// during the run loses nothing; a run killed or stopped at any moment is undone exactly. On foldfs,
// a signal at every step of a change of case and another client taking the new name at every step
// hide nothing, and a run lists the directory the same number of times for 10 files as for 200.
// On foldfs made a share where every call is a round trip, the dry run and the preview make no
// call a file.
//
//   ZAV_RANDOM_SEED=S         the randomised runs run the one case with seed S
//   ZAV_MOUNT_SOAK_SECONDS=T  MountSoak.FuseMounts runs all of it for T seconds
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "tests/mounts/mounts.h"
#include "tests/mounts/run_tool.h"
#include "tests/support/cli_runner.h"
#include "tests/support/listing_order.h"
#include "tests/support/substitute_options.h"
#include "tests/support/tree.h"

namespace zav::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What a run says it did with each changed name: the new name and, when it
// failed (or would fail), the reason.
struct Outcome {
  std::string new_name, reason;
  bool operator==(const Outcome&) const = default;
};
using Report = std::map<std::string, Outcome>;  // by old name

// The names these tests make need no escapes, so the quotes are the bounds.
Report Parse(const Tool& tool) {
  static const std::regex done(
      R"re(^"([^"]*)" -> "([^"]*)"(  \(through a temporary name\))?(  \(would fail: (.*)\))?$)re");
  static const std::regex failed(
      R"re(^zavfiles-cli: cannot rename "([^"]*)" to "([^"]*)": (.*)$)re");
  Report report;
  std::smatch m;
  for (const std::string* text : {&tool.out, &tool.err}) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, m, done)) {
        report[m[1]] = {m[2], m[5]};
      } else if (std::regex_match(line, m, failed)) {
        report[m[1]] = {m[2], m[3]};
      }
    }
  }
  return report;
}

std::string Describe(const Report& report) {
  std::string text;
  for (const auto& [old_name, o] : report)
    text += "  \"" + old_name + "\" -> \"" + o.new_name + "\" " +
            (o.reason.empty() ? "renamed" : o.reason) + "\n";
  return text;
}

// ---- The tree --------------------------------------------------------------

using Tree = TreeSnapshot;

std::string Describe(const Tree& tree) {
  std::string text;
  for (const auto& [path, what] : tree) text += "  " + path + ": " + what + "\n";
  return text;
}

std::multiset<std::string> Contents(const Tree& tree) {
  std::multiset<std::string> contents;
  for (const auto& [path, what] : tree)
    if (what != "<dir>") contents.insert(what);
  return contents;
}

std::set<std::string> Hidden(const Tree& tree) {
  std::set<std::string> hidden;
  for (const auto& [path, what] : tree) {
    const std::size_t slash = path.rfind('/');
    if (path[slash == std::string::npos ? 0 : slash + 1] == '.') hidden.insert(path);
  }
  return hidden;
}

using zav::testing::Folded;

// Where `tree` puts the path `wanted`: on a case-insensitive file system the
// directories on the way keep the spelling they have.
std::string Spelled(const Tree& tree, const std::string& wanted, bool case_insensitive) {
  if (!case_insensitive) return wanted;
  std::string path;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = wanted.find('/', start);
    std::string part = wanted.substr(start, slash - start);
    if (slash == std::string::npos) return path + part;
    for (const auto& [p, what] : tree)
      if (what == "<dir>" && Folded(p) == Folded(path + part)) part = p.substr(path.size());
    path += part + "/";
    start = slash + 1;
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool WriteFile(const std::string& path, const std::string& data, int flags = O_EXCL) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
  return ::close(fd) == 0 && ok;
}

// Failed assertions so far in this program: a check compares the count before
// and after, so that a soak goes on past one failure and counts them all.
int Failures() {
  struct Counter final : ::testing::EmptyTestEventListener {
    int failures = 0;
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
      failures += result.failed();
    }
  };
  static Counter* counter = [] {
    auto* c = new Counter;  // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(c);
    return c;
  }();
  return counter->failures;
}

// ---- Randomised runs ---------------------------------------------------------

using Rng = std::mt19937_64;
std::size_t Below(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}
bool Chance(Rng& rng, double p) {
  return std::bernoulli_distribution(p)(rng);
}
template <typename T>
const T& Pick(Rng& rng, const std::vector<T>& from) {
  return from[Below(rng, from.size())];
}

// Names in the characters every one of these file systems keeps as given,
// drawn so that many differ only in case or meet after a conversion.
std::string RandomName(Rng& rng, const std::vector<std::string>& earlier) {
  static const std::vector<std::string> tokens = {
      "a",    "A",      "b", "B", "song",  "Song",  "SONG", "ii", "II",  "2d",
      "live", "(live)", "x", "X", "Track", "track", "01",   "02", "sub", "ab"};
  static const std::vector<std::string> separators = {"", "_", "-", " ", " - ", "__"};
  static const std::vector<std::string> extensions = {"", ".mp3", ".MP3", ".txt", ".Txt"};
  std::string name;
  if (!earlier.empty() && Chance(rng, 0.2)) {
    name = Pick(rng, earlier);
    for (char& c : name)
      if (Chance(rng, 0.5)) c = (c >= 'a' && c <= 'z') ? char(c - 32) : Folded({c})[0];
    return name;
  }
  const std::size_t parts = 1 + Below(rng, 3);
  for (std::size_t i = 0; i < parts; ++i) {
    if (i > 0) name += Pick(rng, separators);
    name += Pick(rng, tokens);
  }
  return name + Pick(rng, extensions);
}

// Options drawn from the option table, as zavfiles-cli spells them: every
// option a run can take, new ones included, with values that lead into
// "sub", start a name with a dot or take names from tags these files lack.
Args RandomOptions(Rng& rng) {
  static const std::map<std::string_view, std::vector<std::string>> texts = {
      {"base-name", {"Track", "T"}},
      {"find-text", {"a", "A", "_", " ", "-", "x", "song"}},
      {"replace-text", {"", "A", "a", "_", ".", "sub/", "SUB/", "x"}},
      {"insert-text", {"x", "X", "A"}},
      {"from-tags", {"%title%", "%track:2% %artist%"}}};
  static const std::vector<std::string> patterns = {"*.mp3", "*_*", "?*", "[a-m]*", "*.TXT"};
  // --rename-all numbers the files: no inserted text beside it. Names from
  // tags refuse every file here: keep them rare.
  const bool rename_all = Chance(rng, 0.05);
  Args args;
  for (const OptionInfo& option : kOptionTable) {
    const std::string name = "--" + std::string(option.spelling);
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        if (option.spelling == "rename-all" ? rename_all : Chance(rng, 0.3)) args.push_back(name);
        break;
      case OptionInfo::Type::kChoice:
        if (option.spelling == "insert-kind" && rename_all) break;
        if (Chance(rng, 0.3))
          args.push_back(name + "=" +
                         std::string(option.choices[Below(rng, option.choices.size())].spelling));
        break;
      case OptionInfo::Type::kNumber:
        if (Chance(rng, 0.15)) {
          std::vector<std::string> values = {"0", "1", "3", "12"};
          if (!option.automatic.empty()) values.emplace_back(option.automatic);
          args.push_back(name + "=" + Pick(rng, values));
        }
        break;
      case OptionInfo::Type::kList:
        if (Chance(rng, 0.15)) args.push_back(name + "=" + Pick(rng, patterns));
        break;
      case OptionInfo::Type::kRange:
        if (Chance(rng, 0.15))
          args.push_back(name + "=" + Pick(rng, std::vector<std::string>{"1,1", "-1,2", "3,20"}));
        break;
      case OptionInfo::Type::kText: {
        const auto values = texts.find(option.spelling);
        const double chance = option.spelling == "from-tags" ? 0.03 : 0.5;
        if (Chance(rng, chance))
          args.push_back(name + "=" +
                         (values != texts.end() ? Pick(rng, values->second) : std::string("x")));
        break;
      }
    }
  }
  return args;
}

// A case directory: "d" to run on, "outside" beside it.
void BuildTree(Rng& rng, const std::string& root, const MountTraits& traits) {
  ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/outside").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(root + "/outside/sentinel", "outside"));
  ASSERT_TRUE(WriteFile(root + "/d/.hidden", "hidden"));
  // Tracked here: a file may be named "sub" too.
  const bool sub = Chance(rng, 0.6);
  if (sub) {
    ASSERT_EQ(::mkdir((root + "/d/sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(root + "/d/sub/inner", "inner"));
  }
  if (traits.special_files && Chance(rng, 0.3)) {
    ASSERT_EQ(::symlink("inner", (root + "/d/lf").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/d/fifo").c_str(), 0644), 0);
  }
  const std::size_t files = Below(rng, traits.slow ? 12 : 40);
  std::vector<std::string> made;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = RandomName(rng, made);
    const std::string path = root + "/d/" + name;
    if (Exists(path)) continue;  // on a case-insensitive one, another spelling
    if (traits.hard_links && !made.empty() && Chance(rng, 0.1)) {
      if (::link((root + "/d/" + Pick(rng, made)).c_str(), path.c_str()) == 0) made.push_back(name);
      continue;
    }
    ASSERT_TRUE(WriteFile(path, "file " + std::to_string(i)))
        << name << ": " << std::strerror(errno);
    made.push_back(name);
    if (Chance(rng, 0.1) && sub && !Exists(root + "/d/sub/" + name)) {
      ASSERT_TRUE(WriteFile(root + "/d/sub/" + name, "sub file " + std::to_string(i)))
          << "sub/" << name << ": " << std::strerror(errno);
    }
  }
}

// What the preview window shows of a run: the engine over the dry run that
// keeps what it learnt of the directory from one change of the options to
// the next, as the preview holds it.
Report Previewed(DryRunCache& preview, const Args& options, const std::string& dir) {
  struct Recorder final : ProgressObserver {
    Report report;
    void Renamed(std::size_t, std::string_view from, std::string_view to) override {
      report[std::string(from)] = {std::string(to), ""};
    }
    void RenameFailed(std::size_t, std::string_view from, std::string_view to,
                      std::error_code reason) override {
      report[std::string(from)] = {std::string(to), reason.message()};
    }
  } recorder;
  Args args = options;
  args.push_back(dir);
  DirectoryListing listing;
  EXPECT_FALSE(ConvertDirectory(preview, listing, ParsedOptions(args), dir, recorder).error);
  return recorder.report;
}

// A dry run and the preview's, then the real run with the same options,
// checked; false when something failed. `preview` is told after the run
// that the directory changed, as the preview window's watch tells it.
bool CheckRun(Rng& rng, const std::string& root, const MountTraits& traits, DryRunCache& preview) {
  const int failures = Failures();
  const Args options = RandomOptions(rng);
  Args args = options;
  args.push_back(root + "/d");
  const Tree before = Snapshot(root);
  Args dry_args = args;
  dry_args.insert(dry_args.begin(), "-n");
  const Tool dry = RunTool(dry_args);
  // Another set of options first, so that the preview answers from what it
  // learnt before; drawn apart, so the cases stay those of the seed.
  Rng other(options.size());
  (void)Previewed(preview, RandomOptions(other), root + "/d");
  const Report previewed = Previewed(preview, options, root + "/d");
  EXPECT_EQ(Snapshot(root), before) << "the dry run changed the tree";
  const Tool real = RunTool(args);
  const Tree after = Snapshot(root);
  const Report report = Parse(real);

  EXPECT_LE(real.status, 1) << real.err;
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(Describe(Parse(dry)), Describe(report)) << "the dry run foretold another run";
  EXPECT_EQ(Describe(previewed), Describe(report)) << "the preview showed another run";
  preview.Forget();
  EXPECT_EQ(Contents(after), Contents(before)) << "a file's contents were lost or doubled";
  EXPECT_EQ(Hidden(after), Hidden(before)) << "a name was hidden";
  // The tree is what the reported renames make of the one before. The report
  // is by old name, not in run order, and a chain frees a name before another
  // file takes it: every renamed file leaves its old name first, then takes
  // its new one.
  Tree expected = before;
  std::vector<Tree::node_type> moved;
  for (const auto& [old_name, outcome] : report) {
    if (!outcome.reason.empty()) continue;
    auto node = expected.extract("d/" + old_name);
    EXPECT_FALSE(node.empty()) << "reported renamed, but not there before: " << old_name;
    if (node.empty()) continue;
    node.key() = "d/" + outcome.new_name;
    moved.push_back(std::move(node));
  }
  for (auto& node : moved) {
    node.key() = Spelled(expected, node.key(), traits.case_insensitive);
    const std::string name = node.key();
    EXPECT_TRUE(expected.insert(std::move(node)).inserted)
        << "two files reported under one name: " << name;
  }
  EXPECT_EQ(Describe(after), Describe(expected)) << "the tree is not what the report says";

  if (Failures() == failures) return true;
  std::cerr << "options:";
  for (const auto& arg : options) std::cerr << " '" << arg << "'";
  std::cerr << "\nbefore:\n"
            << Describe(before) << "report:\n"
            << Describe(report) << "output:\n"
            << real.out << real.err;
  return false;
}

// One random tree on the mount and two runs over it; false when it failed.
bool RunRandomCase(const std::string& mount, MountKind kind, std::uint64_t seed) {
  Rng rng(seed);
  MountDir dir(mount);
  const int failures = Failures();
  BuildTree(rng, dir.path(), Traits(kind));
  if (Failures() != failures) {
    std::cerr << "Failing case on " << Traits(kind).name << ": seed " << seed
              << ", building the tree\n";
    return false;
  }
  const std::unique_ptr<DryRunCache> preview = MakeDryRunCache();
  for (int run = 1; run <= 2; ++run) {
    if (!CheckRun(rng, dir.path(), Traits(kind), *preview)) {
      std::cerr << "Failing case on " << Traits(kind).name << ": seed " << seed << ", run " << run
                << '\n';
      return false;
    }
  }
  return true;
}

// ---- Another process replaces the old names --------------------------------

// The run renames f_0000 ... to "f 0000" ...; the moment each new name
// appears (inotify), another process saves a fresh file over the old name, as
// an editor does, renaming a file it wrote beforehand (".s_0000") over it.
// Nothing that process saved may be lost, and no contents may be doubled.
void RaceReplacer(const std::string& mount, int files) {
  MountDir dir(mount);
  const std::string d = dir / "d";
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  auto name = [&](const char* format, int i) {
    char text[16];
    std::snprintf(text, sizeof text, format, i);
    return d + "/" + text;
  };
  for (int i = 0; i < files; ++i) {
    ASSERT_TRUE(WriteFile(name("f_%04d", i), "original " + std::to_string(i)));
    ASSERT_TRUE(WriteFile(name(".s_%04d", i), "saved " + std::to_string(i)));
  }
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, d.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::atomic<bool> finished{false};
  std::vector<char> saved(files, 0);
  std::thread saver([&] {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd poller{watch, POLLIN, 0};
    while (!finished) {
      if (::poll(&poller, 1, 10) <= 0) continue;
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        int i = -1;
        if (event->len == 0 || std::sscanf(event->name, "f %d", &i) != 1 || i < 0 || i >= files)
          continue;
        if (!saved[i] && ::rename(name(".s_%04d", i).c_str(), name("f_%04d", i).c_str()) == 0)
          saved[i] = 1;
      }
    }
  });
  const Tool tool = RunTool({"--underscores-to-spaces", "-q", d});
  finished = true;
  saver.join();
  ::close(watch);
  EXPECT_LE(tool.status, 1) << tool.err;
  for (int i = 0; i < files; ++i)
    if (!saved[i]) ::unlink(name(".s_%04d", i).c_str());

  const Tree after = Snapshot(d);
  const std::multiset<std::string> contents = Contents(after);
  int lost = 0, saves = 0;
  for (int i = 0; i < files; ++i) {
    EXPECT_LE(contents.count("original " + std::to_string(i)), 1u) << i;
    if (!saved[i]) continue;
    ++saves;
    const auto n = contents.count("saved " + std::to_string(i));
    lost += n == 0;
    EXPECT_LE(n, 1u) << "saved " << i << " doubled";
  }
  EXPECT_EQ(lost, 0) << lost << " of " << saves << " files saved by the other process were lost";
  EXPECT_TRUE(Hidden(after).empty()) << "names left hidden:\n" << Describe(after);
}

// ---- A run killed or stopped, then undone -----------------------------------

// The journals of the runs of one test, in a folder of their own.
class StateHome {
 public:
  StateHome() {
    char state[] = "/tmp/zavstate-XXXXXX";
    if (!::mkdtemp(state)) throw std::runtime_error("mkdtemp failed");
    path_ = state;
    if (const char* saved = std::getenv("XDG_STATE_HOME")) saved_ = saved;
    ::setenv("XDG_STATE_HOME", path_.c_str(), 1);
  }
  ~StateHome() {
    if (saved_)
      ::setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
    std::filesystem::remove_all(path_);
  }
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

// What the undos after a run said, run until none is left to take back.
struct Undone {
  std::string err;
  bool cannot = false;         // a run was found that cannot be undone here
  std::set<std::string> left;  // names the undo reported a file of the run left under
};

Undone UndoUntilNoneIsLeft(const std::string& d) {
  // Named where the run cannot be undone, or as a file left there.
  static const std::regex left(
      R"re(^zavfiles-cli: (a file of the run is left under |left )"(zavfiles-unfinished-[^"]*)".*$)re");
  Undone undone;
  for (int tries = 0; tries < 5; ++tries) {
    const Tool undo = RunTool({"--undo", "-q", d});
    undone.err += undo.err;
    if (undo.err.find("No run") != std::string::npos) return undone;
    const bool cannot = undo.err.find("new inode numbers") != std::string::npos;
    EXPECT_TRUE(undo.status <= 1 || cannot) << undo.err;
    undone.cannot |= cannot;
    std::istringstream lines(undo.err);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_match(line, m, left)) undone.left.insert(m[2]);
  }
  ADD_FAILURE() << "the undos never ended:\n" << undone.err;
  return undone;
}

// The tree after a run on a file system that renumbers its files, and its
// undos (which move nothing): every file that was there is there, under
// its old or its new name or a name the undo reported, and beyond the
// entries of before there is only a second name the undo reported.
void ExpectAllThereAndEveryExtraNameReported(const Tree& before, const Tree& after,
                                             const Undone& undone) {
  std::multiset<std::string> contents = Contents(after);
  std::size_t extra = 0;
  for (const auto& [name, what] : after) {
    if (name.rfind("zavfiles-unfinished-", 0) != 0) continue;
    EXPECT_TRUE(undone.left.count(name)) << name << " was left unreported:\n" << undone.err;
    // A second link of a file under another name too.
    if (contents.count(what) > Contents(before).count(what)) {
      contents.erase(contents.find(what));
      ++extra;
    }
  }
  EXPECT_EQ(contents, Contents(before)) << Describe(after);
  EXPECT_EQ(after.size(), before.size() + extra) << Describe(after);
  EXPECT_TRUE(Hidden(after).empty()) << Describe(after);
}

// A directory of `files` files, half with underscores, half whose only
// change is their case (a change of case alone goes through a fresh name on
// a case-insensitive file system), run with a real journal and stopped at
// several moments, each time then undone: the tree must be the one of
// before, names and contents. The first round runs whole and gives the
// moments; the rounds stop the run with SIGINT, SIGTERM or SIGHUP, which
// wait for the steps of one rename, and with SIGKILL, which may fall between
// two steps of a rename path: on the link path (no `no_replace`) oftener. On
// FAT a SIGKILL can leave an empty placeholder of the run under a new name,
// which nothing tells from another's file: there SIGHUP stands for it. Where
// the file system renumbers renamed files the run says it cannot be undone,
// the undo moves nothing, and each round starts from a fresh directory: no
// file may be lost, and every name beyond those of before must be reported.
// With enough files the run plans its journal on a second thread and the
// undo looks ahead on one.
void KillAndUndo(const std::string& mount, const MountTraits& traits, int files) {
  std::optional<MountDir> dir;
  std::string d;
  Tree before;
  auto fresh = [&] {
    dir.reset();
    dir.emplace(mount);
    d = *dir / "d";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    for (int i = 0; i < files; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, i % 2 ? "Song_%04d.mp3" : "SONG%04d.TXT", i);
      ASSERT_TRUE(WriteFile(d + "/" + text, std::string("file ") + text));
    }
    before = Snapshot(d);
  };
  fresh();
  const StateHome state;
  const int kill = traits.hard_links || traits.no_replace ? SIGKILL : SIGHUP;
  double whole = 0;
  struct Round {
    double at;  // of a whole run's time
    int signal;
  };
  std::vector<Round> rounds = {{-1, 0},        {0.3, kill}, {0.5, SIGINT}, {0.6, kill},
                               {0.7, SIGTERM}, {0.8, kill}, {0.9, kill}};
  if (!traits.no_replace && traits.hard_links)
    for (const double at : {0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95})
      rounds.push_back({at, SIGKILL});
  for (const Round& round : rounds) {
    SCOPED_TRACE("signal " + std::to_string(round.signal) + " at " + std::to_string(round.at));
    if (!traits.stable_inodes && round.signal) fresh();
    const auto start = Clock::now();
    RunningTool run({"--underscores-to-spaces", "--lower-case", "-q", d});
    if (round.signal) {
      std::this_thread::sleep_for(std::chrono::duration<double>(whole * round.at));
      ::kill(run.pid(), round.signal);
    }
    const Tool ran = run.Wait();
    if (!round.signal) {
      ASSERT_EQ(ran.status, 0) << ran.err;
      whole = std::chrono::duration<double>(Clock::now() - start).count();
      EXPECT_EQ(ran.err.find("this run cannot be undone") != std::string::npos,
                !traits.stable_inodes)
          << ran.err;
    }
    // Stopped before its journal was made, the run renamed nothing.
    const Undone undone = UndoUntilNoneIsLeft(d);
    const Tree after = Snapshot(d);
    if (traits.stable_inodes) {
      ASSERT_EQ(after, before) << "after the undo:\n" << Describe(after) << undone.err;
    } else {
      if (!round.signal) {
        EXPECT_TRUE(undone.cannot) << undone.err;
      }
      ExpectAllThereAndEveryExtraNameReported(before, after, undone);
    }
  }
}

bool CheckKillAndUndo(const std::string& mount, MountKind kind) {
  const int failures = Failures();
  KillAndUndo(mount, Traits(kind), Traits(kind).slow ? 40 : 800);
  return Failures() == failures;
}

bool CheckReplacerRace(const std::string& mount, int files) {
  const int failures = Failures();
  RaceReplacer(mount, files);
  return Failures() == failures;
}

// ---- foldfs: steps of a change of case ---------------------------------------

class FoldControl {
 public:
  explicit FoldControl(const std::string& mount) : path_(mount + "/.control") {}
  void Send(const std::string& line) const {
    ASSERT_TRUE(WriteFile(path_, line + "\n", O_TRUNC)) << line;
  }
  // "paused P changes C lists L created N"
  unsigned long Read(const std::string& field) const {
    std::ifstream in(path_);
    std::string word;
    unsigned long value = 0;
    while (in >> word >> value)
      if (word == field) return value;
    ADD_FAILURE() << "no " << field << " in " << path_;
    return 0;
  }

 private:
  std::string path_;
};

// "ABC.txt" (and "keep.txt", which does not change) lowered by a run.
struct CaseChange {
  explicit CaseChange(const std::string& mount) : dir(mount), d(dir / "d") {
    EXPECT_EQ(::mkdir(d.c_str(), 0755), 0);
    EXPECT_TRUE(WriteFile(d + "/ABC.txt", "the file"));
    EXPECT_TRUE(WriteFile(d + "/keep.txt", "kept"));
  }
  Args LowerCase() const { return {"--lower-case", d}; }

  // The file is under its old or its new name, or under a visible name that
  // `report` gives; nothing else changed and nothing is hidden.
  void ExpectNothingLostOrHidden(const std::string& report, const std::string& intruder = "") {
    const Tree after = Snapshot(d);
    EXPECT_TRUE(Hidden(after).empty()) << Describe(after) << report;
    std::multiset<std::string> expected = {"the file", "kept"};
    if (!intruder.empty()) expected.insert("intruder");
    EXPECT_EQ(Contents(after), expected) << Describe(after) << report;
    EXPECT_EQ(after.count("keep.txt"), 1u);
    for (const auto& [name, what] : after) {
      if (what != "the file" || name == "ABC.txt" || name == "abc.txt") continue;
      EXPECT_NE(report.find(name), std::string::npos)
          << "the file is at \"" << name << "\", which the report does not name:\n"
          << report;
    }
  }

  MountDir dir;
  std::string d;
};

// Pauses the run at its step-th change of the tree, delivers `signal`, lets
// the step go on; false once the run no longer reaches that step.
bool SignalAtStep(const std::string& mount, int signal, int step) {
  const FoldControl control(mount);
  CaseChange change(mount);
  control.Send("pause " + std::to_string(step));
  RunningTool run(change.LowerCase());
  bool reached = false;
  // A run under the sanitizers on a busy machine may take a minute to reach
  // its first change; one that ends first is seen at once.
  for (const auto deadline = Clock::now() + std::chrono::seconds(120);
       !run.Exited() && Clock::now() < deadline;) {
    if (control.Read("paused") != 0) {
      reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (reached) {
    ::kill(run.pid(), signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The pause not reached yet is dropped in the same write that releases one
  // reached: a run slower than the deadline would otherwise pause after the
  // resume, with nobody left to release it.
  control.Send("reset\nresume");
  const Tool tool = run.Wait();
  control.Send("reset");
  SCOPED_TRACE("signal " + std::to_string(signal) + " at step " + std::to_string(step));
  change.ExpectNothingLostOrHidden(tool.out + tool.err);
  return reached;
}

// Another client creates the new name just before the step-th change of the
// tree; false once the run no longer reaches that step.
bool IntruderAtStep(const std::string& mount, int step) {
  const FoldControl control(mount);
  CaseChange change(mount);
  const std::string target = change.d.substr(mount.size()) + "/abc.txt";
  control.Send("create " + std::to_string(step) + " " + target);
  const unsigned long before = control.Read("changes"), created = control.Read("created");
  const Tool tool = RunTool(change.LowerCase());
  const bool reached = control.Read("changes") - before >= unsigned(step);
  const bool intruded = control.Read("created") > created;
  control.Send("reset");
  SCOPED_TRACE("new name taken before step " + std::to_string(step));
  EXPECT_LE(tool.status, 1) << tool.err;
  const std::string report = tool.out + tool.err;
  if (reached) {
    change.ExpectNothingLostOrHidden(report, intruded ? "intruder" : "");
    // Where the run could not give the new name, it says so.
    const Tree after = Snapshot(change.d);
    if (after.count("abc.txt") && after.at("abc.txt") == "intruder") {
      EXPECT_NE(tool.status, 0) << report;
    }
  }
  return reached;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Both stop at the first step that fails; false then.
bool CheckEverySignalStep(const std::string& mount) {
  const int failures = Failures();
  for (const int signal : kSignals) {
    int step = 1;
    while (SignalAtStep(mount, signal, step) && Failures() == failures) ++step;
    if (Failures() != failures) return false;
    EXPECT_GT(step, 1) << "the run never reached a change of the tree";
  }
  return Failures() == failures;
}

bool CheckEveryIntruderStep(const std::string& mount) {
  const int failures = Failures();
  int step = 1;
  while (IntruderAtStep(mount, step) && Failures() == failures) ++step;
  if (Failures() != failures) return false;
  EXPECT_GT(step, 1) << "the run never reached a change of the tree";
  return Failures() == failures;
}

// ---- The link path killed at every step ---------------------------------------

// Pauses `tool` (started by `start`) at the step-th change of the tree and
// kills it there with SIGKILL, the step not made; false when it ended first.
template <typename Start>
bool KillAtStep(const FoldControl& control, int step, Start start) {
  control.Send("pause " + std::to_string(step));
  RunningTool tool = start();
  bool reached = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(120);
       !tool.Exited() && Clock::now() < deadline;) {
    if (control.Read("paused") != 0) {
      reached = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (reached) ::kill(tool.pid(), SIGKILL);
  control.Send("reset\nresume");
  tool.Wait();
  control.Send("reset");
  return reached;
}

// A run by links (to a fresh name, a link to the new name, the fresh name
// removed), and the undo of it, each killed with SIGKILL before each step
// that changes the tree in turn, then undone until no run is left: the
// tree must be the one of before, no entry more. On a file system that
// renumbers linked files the run cannot be undone: nothing may be lost,
// and every name a kill left must be one the undo reports. False when a
// check failed.
bool CheckKillAtEveryLinkStep(const std::string& mount, const MountTraits& traits) {
  const int failures = Failures();
  const FoldControl control(mount);
  const StateHome state;
  // foldfs is told to refuse RENAME_NOREPLACE for the while; noino always does.
  control.Send("noreplace 0");
  struct Restore {
    const FoldControl& control;
    bool no_replace;
    ~Restore() {
      if (no_replace) control.Send("noreplace 1");
    }
  } restore{control, traits.no_replace};
  for (const bool undo_killed : {false, true}) {
    if (undo_killed && !traits.stable_inodes) break;  // its undo moves nothing
    bool reached = true;
    int step = 1;
    for (; reached && Failures() == failures; ++step) {
      SCOPED_TRACE(std::string(undo_killed ? "the undo" : "the run") + " killed before step " +
                   std::to_string(step));
      MountDir dir(mount);
      const std::string d = dir / "d";
      EXPECT_EQ(::mkdir(d.c_str(), 0755), 0);
      for (const std::string name : {"a_1", "b_2", "ABC.txt", "keep"})
        EXPECT_TRUE(WriteFile(d + "/" + name, "file " + name));
      const Tree before = Snapshot(d);
      // Held open, so that the kernel keeps its node: on noino a node it
      // forgets comes back under another number, and a run killed before
      // its journal said that it renumbers would be on another directory.
      const int held = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_GE(held, 0);
      const Args run = {"--underscores-to-spaces", "--lower-case", "-q", d};
      if (undo_killed) {
        const Tool whole = RunTool(run);
        EXPECT_EQ(whole.status, 0) << whole.err;
        reached = KillAtStep(control, step, [&] { return RunningTool({"--undo", "-q", d}); });
      } else {
        reached = KillAtStep(control, step, [&] { return RunningTool(run); });
      }
      const Undone undone = UndoUntilNoneIsLeft(d);
      const Tree after = Snapshot(d);
      ::close(held);
      if (traits.stable_inodes) {
        EXPECT_EQ(Describe(after), Describe(before)) << undone.err;
      } else {
        ExpectAllThereAndEveryExtraNameReported(before, after, undone);
      }
    }
    EXPECT_GT(step, 3) << "the run never reached a change of the tree";
  }
  return Failures() == failures;
}

// ---- The tests ----------------------------------------------------------------

std::string Name(const ::testing::TestParamInfo<MountKind>& info) {
  return Traits(info.param).name;
}

class MountTest : public ::testing::TestWithParam<MountKind> {
 protected:
  void SetUp() override {
    std::string why_not;
    mount = MountPoint(GetParam(), why_not);
    if (mount.empty()) {
      GTEST_SKIP() << why_not;
    }
  }
  std::string mount;
};

TEST_P(MountTest, RandomRunsLoseHideAndDoubleNothingAndTheDryRunForetellsThem) {
  if (const char* seed = std::getenv("ZAV_RANDOM_SEED")) {
    RunRandomCase(mount, GetParam(), std::strtoull(seed, nullptr, 10));
    return;
  }
  const int cases = Traits(GetParam()).slow ? 4 : Traits(GetParam()).fuse ? 12 : 8;
  for (int seed = 1; seed <= cases; ++seed)
    if (!RunRandomCase(mount, GetParam(), seed)) break;
}

TEST_P(MountTest, AnOrdinaryRenameAndAChangeOfCaseBothSucceed) {
  MountDir dir(mount);
  ASSERT_TRUE(WriteFile(dir / "x_y", "x_y"));
  ASSERT_TRUE(WriteFile(dir / "ABC.txt", "ABC.txt"));
  const Tool tool = RunTool({"--underscores-to-spaces", "--lower-case", dir.path()});
  EXPECT_EQ(tool.status, 0) << tool.out << tool.err;
  EXPECT_EQ(Snapshot(dir.path()), (Tree{{"abc.txt", "ABC.txt"}, {"x y", "x_y"}}));
}

// "A X.Txt" gives up its name before "X.Txt" takes it in another case: on a
// case-insensitive file system the dry run must know the name is free by then.
TEST_P(MountTest, TheDryRunKnowsANameFreedEarlierInTheRun) {
  MountDir dir(mount);
  ASSERT_TRUE(WriteFile(dir / "A X.Txt", "1"));
  ASSERT_TRUE(WriteFile(dir / "X.Txt", "2"));
  const Args options = {"--lower-case", "--insert", "--insert-kind", "text", "--insert-text", "A"};
  Args dry = options, real = options;
  dry.insert(dry.end(), {"-n", dir.path()});
  real.push_back(dir.path());
  const Tool foretold = RunTool(dry);
  const Tool done = RunTool(real);
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_EQ(foretold.status, done.status) << foretold.out << foretold.err;
  EXPECT_EQ(Describe(Parse(foretold)), Describe(Parse(done)));
}

// Names from the files' times and the order by time, the dry run first: the
// creation time where the mount keeps birth times (the FUSE mounts keep
// none), else each file refused with its reason, on both runs alike.
TEST_P(MountTest, NamesFromTimesAndTheOrderByTimeAreForetoldByTheDryRun) {
  MountDir dir(mount);
  // Even seconds: FAT keeps modified times to two seconds.
  const std::pair<const char*, std::time_t> files[] = {
      {"c", 1720952430}, {"a", 1720952490}, {"b", 1720952400}};
  for (const auto& [name, seconds] : files) {
    ASSERT_TRUE(WriteFile(dir / name, name));
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0) << name;
  }
  struct statx st {};
  ASSERT_EQ(::statx(AT_FDCWD, (dir / "a").c_str(), 0, STATX_BTIME, &st), 0);
  const bool births = (st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec != 0;
  ::setenv("TZ", "UTC0", 1);  // the tool's local time
  const Args options = {"--order=modified",
                        "--from-tags=%n:2% %modified:YYYYMMDD-hhmmss% %created:YYYY%"};
  Args dry = options, real = options;
  dry.insert(dry.end(), {"-n", dir.path()});
  real.push_back(dir.path());
  const Tool foretold = RunTool(dry);
  const Tool done = RunTool(real);
  ::unsetenv("TZ");
  EXPECT_EQ(foretold.status, done.status) << foretold.out << foretold.err;
  EXPECT_EQ(Describe(Parse(foretold)), Describe(Parse(done)));
  if (births) {
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    EXPECT_NE(done.out.find("\"b\" -> \"00 20240714-102000 "), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("\"a\" -> \"02 20240714-102130 "), std::string::npos) << done.out;
  } else {
    EXPECT_NE(done.status, 0);
    EXPECT_NE(done.err.find("its file system keeps no creation time"), std::string::npos)
        << done.err;
    EXPECT_EQ(Snapshot(dir.path()), (Tree{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
  }
}

int RaceFiles(MountKind kind) {
  return Traits(kind).slow ? 40 : 500;
}

TEST_P(MountTest, AnotherProcessSavingOverTheOldNamesLosesNothing) {
  CheckReplacerRace(mount, RaceFiles(GetParam()));
}

TEST_P(MountTest, ARunKilledOrStoppedAnywhereIsUndoneExactly) {
  CheckKillAndUndo(mount, GetParam());
}

// A numbered folder shifted by one, and a swap whose new names differ from
// the old ones in case alone (on a case-insensitive file system the two
// files' new names are each other's old ones): every file takes its new
// name, the dry run foretells it, and the undo gives the tree back. Where
// renames cannot be undone (libfuse's own inode numbers), only the run.
TEST_P(MountTest, AShiftAndASwapTakeTheNamesTheyFreeAndAreUndone) {
  const StateHome state;
  MountDir dir(mount);
  const std::string shift = dir / "shift", swap = dir / "swap";
  ASSERT_EQ(::mkdir(shift.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(swap.c_str(), 0755), 0);
  const int files = Traits(GetParam()).slow ? 6 : 40;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", i);
    ASSERT_TRUE(WriteFile(shift + "/" + name, name));
  }
  ASSERT_TRUE(WriteFile(swap + "/x - Y.mp3", "one"));
  ASSERT_TRUE(WriteFile(swap + "/y - X.mp3", "two"));
  const Tree shift_before = Snapshot(shift), swap_before = Snapshot(swap);
  const struct {
    std::string dir;
    Args options;
    Tree after;
  } cases[] = {
      {shift,
       {"--rename-all", "--base-name=", "--separator-kind=custom",
        "--custom-separator=", "--number-start=1", "--number-width=5"},
       [&] {
         Tree after;
         for (const auto& [name, contents] : shift_before) {
           char renamed[16];
           std::snprintf(renamed, sizeof renamed, "%05d", std::stoi(name) + 1);
           after[renamed] = contents;
         }
         return after;
       }()},
      {swap, {"--swap"}, {{"Y - x.mp3", "one"}, {"X - y.mp3", "two"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    Args dry = c.options, real = c.options;
    dry.insert(dry.end(), {"-n", c.dir});
    real.push_back(c.dir);
    const Tool foretold = RunTool(dry);
    const Tool done = RunTool(real);
    EXPECT_EQ(done.status, 0) << done.out << done.err;
    EXPECT_EQ(Describe(Parse(foretold)), Describe(Parse(done)));
    EXPECT_EQ(Snapshot(c.dir), c.after) << done.out << done.err;
    if (!Traits(GetParam()).stable_inodes) continue;
    const Tool undo = RunTool({"--undo", "-q", c.dir});
    EXPECT_EQ(undo.status, 0) << undo.err;
  }
  if (!Traits(GetParam()).stable_inodes) return;
  EXPECT_EQ(Snapshot(shift), shift_before);
  EXPECT_EQ(Snapshot(swap), swap_before);
}

// A list of new names by hand: a cycle renamed, foretold by the dry run and
// undone; a name of bytes that are not UTF-8 refused before any rename
// where the file system takes only UTF-8 names (exfat-fuse, on a block
// device), given elsewhere. fusefat cannot be told from another FUSE file
// system: its own refusal comes as a failed rename.
TEST_P(MountTest, AListOfNamesRunsAsForetoldAndBytesOutsideUtf8AreCheckedWhereTheyMatter) {
  const StateHome state;
  MountDir dir(mount);
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(WriteFile(dir / name, name));
  const Tree before = Snapshot(dir.path());
  const std::string list = dir.path() + ".list";
  std::ofstream(list) << "b\nc\na\n";
  const Tool foretold = RunTool({"-n", "--names-from=" + list, dir.path()});
  const Tool done = RunTool({"--names-from=" + list, dir.path()});
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_EQ(Describe(Parse(foretold)), Describe(Parse(done)));
  EXPECT_EQ(Snapshot(dir.path()), (Tree{{"a", "c"}, {"b", "a"}, {"c", "b"}}));
  if (Traits(GetParam()).stable_inodes) {
    EXPECT_EQ(RunTool({"--undo", "-q", dir.path()}).status, 0);
    EXPECT_EQ(Snapshot(dir.path()), before);
  }

  std::ofstream(list) << "a\tcaf\xe9\n";
  const Tree now = Snapshot(dir.path());
  const Tool latin = RunTool({"--names-from=" + list, dir.path()});
  std::filesystem::remove(list);
  switch (GetParam()) {
    case MountKind::kExfat:
      EXPECT_EQ(latin.status, 2) << latin.out << latin.err;
      EXPECT_NE(latin.err.find("New name is not valid UTF-8, and this file system takes only "
                               "UTF-8 names: \"caf\\xe9\""),
                std::string::npos)
          << latin.err;
      EXPECT_EQ(Snapshot(dir.path()), now);
      break;
    case MountKind::kFat:
      EXPECT_EQ(latin.status, 1) << latin.out << latin.err;
      EXPECT_EQ(Snapshot(dir.path()), now);
      break;
    default:
      EXPECT_EQ(latin.status, 0) << latin.out << latin.err;
      EXPECT_EQ(Snapshot(dir.path()).count("caf\xe9"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountTest, ::testing::ValuesIn(AllMountKinds()), Name);

class FoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why_not;
    mount = MountPoint(MountKind::kFold, why_not);
    if (mount.empty()) {
      GTEST_SKIP() << why_not;
    }
  }
  std::string mount;
};

TEST_F(FoldTest, ASignalAtAnyStepOfAChangeOfCaseLeavesTheFileVisible) {
  CheckEverySignalStep(mount);
}

TEST_F(FoldTest, ANewNameTakenAtAnyStepOfAChangeOfCaseLeavesBothFilesVisible) {
  CheckEveryIntruderStep(mount);
}

// An undo asked for while the run still renames (paused by foldfs at its
// fifth rename, in another process) is refused and moves nothing; once the
// run has ended, the undo takes it all back.
TEST_F(FoldTest, AnUndoWhileTheRunStillRenamesIsRefusedAndMovesNothing) {
  const FoldControl control(mount);
  MountDir dir(mount);
  for (int i = 0; i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file_%02d", i);
    ASSERT_TRUE(WriteFile(dir / name, name));
  }
  const StateHome state;
  const Tree before = Snapshot(dir.path());

  control.Send("pause 5");
  RunningTool run({"--underscores-to-spaces", "-q", dir.path()});
  bool paused = false;
  for (const auto deadline = Clock::now() + std::chrono::seconds(120);
       !run.Exited() && Clock::now() < deadline;) {
    if ((paused = control.Read("paused") != 0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(paused) << "the run never reached its fifth rename";
  // The paused rename holds the directory: it cannot be looked at until the
  // run goes on, so what the refused undo moved is seen in the changes count.
  const unsigned long changes = control.Read("changes");
  const Tool refused = RunTool({"--undo", "-q", dir.path()});
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("still renaming"), std::string::npos) << refused.err;
  EXPECT_EQ(control.Read("changes"), changes) << "the refused undo renamed something";
  control.Send("reset\nresume");
  const Tool ran = run.Wait();
  control.Send("reset");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Snapshot(dir.path()).count("file 19"), 1u) << "the run went on to its end";

  const Tool undo = RunTool({"--undo", "-q", dir.path()});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(FoldTest, ASigkillAtAnyStepOfTheLinkPathIsUndoneExactly) {
  CheckKillAtEveryLinkStep(mount, Traits(MountKind::kFold));
}

TEST(NoInoTest, ASigkillAtAnyStepOfTheLinkPathLosesNothingAndEveryNameLeftIsReported) {
  std::string why_not;
  const std::string mount = MountPoint(MountKind::kNoIno, why_not);
  if (mount.empty()) {
    GTEST_SKIP() << why_not;
  }
  CheckKillAtEveryLinkStep(mount, Traits(MountKind::kNoIno));
}

// A cycle of three new names on the case-insensitive foldfs (each new name
// the next file's old one, in another case), paused at each of its four
// renames, then SIGINT: the run finishes the cycle before it stops, and
// nothing is left under the temporary name; the undo gives the tree back.
TEST_F(FoldTest, ASignalWithinACycleWaitsForItsEnd) {
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE("SIGINT at the cycle's rename " + std::to_string(step));
    const StateHome state;
    const FoldControl control(mount);
    MountDir dir(mount);
    // "b - c" -> "C - b" ... : with --swap and --first-upper, three files
    // whose swapped names are each another's, folded.
    ASSERT_TRUE(WriteFile(dir / "a - B", "1"));
    ASSERT_TRUE(WriteFile(dir / "b - A", "2"));
    const Tree before = Snapshot(dir.path());
    control.Send("pause " + std::to_string(step));
    RunningTool run({"--swap", "-q", dir.path()});
    bool paused = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(120);
         !run.Exited() && Clock::now() < deadline;) {
      if ((paused = control.Read("paused") != 0)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (paused) ::kill(run.pid(), SIGINT);
    control.Send("reset\nresume");
    const Tool ran = run.Wait();
    control.Send("reset");
    const Tree after = Snapshot(dir.path());
    for (const auto& [name, contents] : after)
      EXPECT_EQ(name.find("zavfiles-"), std::string::npos) << name << " left\n" << ran.err;
    if (paused) {
      EXPECT_EQ(after, (Tree{{"B - a", "1"}, {"A - b", "2"}})) << "the cycle is whole\n" << ran.err;
    }
    const Tool undo = RunTool({"--undo", "-q", dir.path()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Snapshot(dir.path()), before);
    if (!paused) break;  // the run no longer reaches that step
  }
}

TEST_F(FoldTest, ARunListsTheDirectoryAsOftenForTenFilesAsForTwoHundred) {
  const FoldControl control(mount);
  struct Case {
    const char* option;
    const char* name;  // with %d for the file's number
  };
  const Case cases[] = {{"--lower-case", "FILE_%03d.TXT"},  // case only
                        {"--underscores-to-spaces", "file_%03d.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::vector<unsigned long> lists;
    for (const int files : {10, 200}) {
      MountDir dir(mount);
      for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, c.name, i);
        ASSERT_TRUE(WriteFile(dir / name, name));
      }
      const unsigned long before = control.Read("lists");
      const Tool tool = RunTool({c.option, "-q", dir.path()});
      ASSERT_EQ(tool.status, 0) << tool.err;
      lists.push_back(control.Read("lists") - before);
    }
    EXPECT_EQ(lists[0], lists[1]) << "listings for 10 files: " << lists[0]
                                  << ", for 200 files: " << lists[1];
  }
}

// The names of a directory, as readdir gives them.
std::set<std::string> NamesIn(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.insert(entry.path().filename().string());
  return names;
}

// On a real exFAT, each name the steps make that exFAT would refuse (or
// Windows would: a device's name) is given in the form --portable makes of
// it, and the file is there under it; the same run without --portable fails.
TEST(ExfatTest, APortableRunCreatesEveryName) {
  std::string why_not;
  const std::string mount = MountPoint(MountKind::kExfat, why_not);
  if (mount.empty()) GTEST_SKIP() << why_not;
  const struct {
    const char* title;
    std::string file;
    Args options;
    std::string want;
    bool refused_without;  // exFAT itself refuses the name --portable mends
  } cases[] = {
      {"<", "aQb.txt", {"--replace-text=<"}, "a_b.txt", true},
      {">", "aQb.txt", {"--replace-text=>"}, "a_b.txt", true},
      {":", "aQb.txt", {"--replace-text=:"}, "a_b.txt", true},
      {"\"", "aQb.txt", {"--replace-text=\""}, "a_b.txt", true},
      {"\\", "aQb.txt", {"--replace-text=\\"}, "a_b.txt", true},
      {"|", "aQb.txt", {"--replace-text=|"}, "a_b.txt", true},
      {"?", "aQb.txt", {"--replace-text=?"}, "a_b.txt", true},
      {"*", "aQb.txt", {"--replace-text=*"}, "a_b.txt", true},
      {"a control character", "aQb.txt", {"--replace-text=\x01"}, "a_b.txt", true},
      {"a byte that is not UTF-8", "aQb.txt", {"--replace-text=\xff"}, "a_b.txt", true},
      {"another replacement",
       "aQb.txt",
       {"--replace-text=?", "--portable-replacement=-"},
       "a-b.txt",
       true},
      {"a trailing dot", "nameQ", {"--replace-text=."}, "name", false},
      {"a device", "CONQ.txt", {"--replace-text="}, "CON_.txt", false},
      {"a device with two extensions", "lpt1Q.tar.gz", {"--replace-text="}, "lpt1_.tar.gz", false},
      {"decomposed", "cafQ.txt", {"--replace-text=e\xcc\x81"}, "caf\xc3\xa9.txt", false},
      {"300 characters",
       "Q.jpg",
       {"--replace-text=" + std::string(300, 'a')},
       std::string(251, 'a') + ".jpg",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const bool portable : {false, true}) {
      MountDir dir(mount);
      ASSERT_TRUE(WriteFile(dir / c.file, c.file));
      Args args = {"--substitute", "--find-text=Q"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (portable) args.push_back("--portable");
      args.push_back(dir.path());
      const Tool tool = RunTool(args);
      if (!portable) {
        if (c.refused_without) {
          EXPECT_EQ(tool.status, 1) << tool.out << tool.err;
          EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{c.file});
        }
        continue;
      }
      EXPECT_EQ(tool.status, 0) << tool.out << tool.err;
      EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{c.want}) << tool.out << tool.err;
      std::ifstream in(dir / c.want);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
    }
  }
}

// On a share where every call is a round trip, the dry run and the preview
// (the dry run keeping what it learnt, asked again after an option change)
// make no call for each file: over 200 files, fewer than one call more for
// every ten files than over 10 (a read of the directory takes many names).
TEST(RoundTripTest, TheDryRunAndThePreviewMakeNoCallAFile) {
  std::string why_not;
  const std::string mount = MountPoint(MountKind::kRoundTrip, why_not);
  if (mount.empty()) {
    GTEST_SKIP() << why_not;
  }
  const FoldControl control(mount);
  std::unique_ptr<DryRunCache> preview;
  const auto in_process = [&](const std::string& dir, const RenameOptions& options) {
    DirectoryListing listing;
    ProgressObserver quiet;
    EXPECT_FALSE(ConvertDirectory(*preview, listing, options, dir, quiet).error);
  };
  RenameOptions spaces;
  spaces.UnderscoresToSpaces = true;
  const struct {
    const char* what;
    std::function<void(const std::string&)> run;
  } steps[] = {
      {"zavfiles-cli -n",
       [](const std::string& dir) {
         const Tool tool = RunTool({"-n", "-q", "--underscores-to-spaces", dir});
         EXPECT_EQ(tool.status, 0) << tool.err;
       }},
      {"the preview's first run", [&](const std::string& dir) { in_process(dir, spaces); }},
      {"the preview after an option change",
       [&](const std::string& dir) { in_process(dir, Substitute("_", "-")); }},
  };
  std::map<std::string, std::vector<unsigned long>> calls;
  for (const int files : {10, 200}) {
    MountDir dir(mount);
    control.Send("delay 0");
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file_%03d.txt", i);
      ASSERT_TRUE(WriteFile(dir / name, name));
    }
    control.Send("delay " + std::to_string(kRoundTripMs));
    preview = MakeDryRunCache();
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      const unsigned long before = control.Read("calls");
      step.run(dir.path());
      calls[step.what].push_back(control.Read("calls") - before);
    }
    EXPECT_EQ(Snapshot(dir.path()).count("file_000.txt"), 1u) << "nothing was renamed";
  }
  for (const auto& [what, made] : calls)
    EXPECT_LT(made[1], made[0] + 19)
        << what << ": " << made[0] << " calls for 10 files, " << made[1] << " for 200";
}

// Runs every check above on the FUSE mounts, round after round, for the
// seconds given; skipped unless asked for.
TEST(MountSoak, FuseMounts) {
  const char* text = std::getenv("ZAV_MOUNT_SOAK_SECONDS");
  if (!text || !*text) {
    GTEST_SKIP() << "set ZAV_MOUNT_SOAK_SECONDS to soak the FUSE mounts";
  }
  const auto end = Clock::now() + std::chrono::seconds(std::strtoul(text, nullptr, 10));
  const std::uint64_t first = std::random_device()() * 1000003ull;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> tally;  // cases run, failed
  auto count = [&](const std::string& what, bool passed) {
    ++tally[what].first;
    tally[what].second += !passed;
  };
  std::uint64_t seed = first;
  while (Clock::now() < end) {
    for (const MountKind kind : FuseMountKinds()) {
      std::string why_not;
      const std::string mount = MountPoint(kind, why_not);
      if (mount.empty()) {
        ADD_FAILURE() << why_not;
        return;
      }
      const std::string name = Traits(kind).name;
      for (int i = 0; i < (Traits(kind).slow ? 3 : 20); ++i)
        count(name + " random", RunRandomCase(mount, kind, seed++));
      count(name + " race", CheckReplacerRace(mount, RaceFiles(kind)));
      count(name + " killed or stopped, then undone", CheckKillAndUndo(mount, kind));
      if (kind == MountKind::kFold) {
        count("foldfs signal at every step", CheckEverySignalStep(mount));
        count("foldfs new name taken at every step", CheckEveryIntruderStep(mount));
      }
      if (kind == MountKind::kFold || kind == MountKind::kNoIno)
        count(name + " SIGKILL at every step of the link path",
              CheckKillAtEveryLinkStep(mount, Traits(kind)));
    }
  }
  std::cout << "soak: seeds " << first << " to " << seed - 1 << "\n";
  for (const auto& [what, n] : tally)
    std::cout << "soak: " << what << ": " << n.first << " cases, " << n.second << " failed\n";
}

}  // namespace
}  // namespace zav::testing
