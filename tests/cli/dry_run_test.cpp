// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "tests/support/cli_runner.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::MemoryJournalStore;
using testing::RenameRecorder;
using testing::Snapshot;
using testing::TempDir;

// The options a run of zavfiles-cli ARGS d applies.
RenameOptions OptionsFrom(std::vector<std::string> args) {
  // The operand only completes the command line for the parser; the directory a test works on goes
  // to PreviewThenRun separately.
  args.emplace_back("d");
  return EffectiveOptions(testing::ParsedOptions(args));
}

// Previews a run over `directory`, checks that nothing changed, then makes the
// real run and checks that it did exactly what the preview said. Returns the
// real run's outcomes: "OLD > NEW" for a rename, "OLD > NEW: REASON" for a
// refusal.
std::vector<std::string> PreviewThenRun(const std::string& directory,
                                        const RenameOptions& options) {
  // Taken before the preview and compared again before the real run, so both runs are known to
  // start from the same tree.
  const auto before = Snapshot(directory);
  // Each run gets a listing and a recorder of its own, so that nothing read or counted by the
  // preview can leak into the real run and make the two agree.
  DirectoryListing preview_listing;
  RenameRecorder predicted;
  // The error stands for the run as a whole. A refused rename leaves it unset and shows up in the
  // recorder's outcomes instead.
  EXPECT_FALSE(
      ConvertDirectory(DryRunFileSystem(), preview_listing, options, directory, predicted).error);
  EXPECT_EQ(Snapshot(directory), before) << "the preview changed the directory";

  DirectoryListing listing;
  RenameRecorder done;
  EXPECT_FALSE(ConvertDirectory(PosixFileSystem(), listing, options, directory, done).error);
  // The lists are compared as vectors, so the order of the outcomes must agree too, not just their
  // text.
  EXPECT_EQ(predicted.Outcomes(), done.Outcomes());
  EXPECT_EQ(predicted.Counter(), done.Counter());
  return done.Outcomes();
}

// One row of the table: the tree to build, the options to apply to it and the outcomes that prove
// the row reached its case.
struct Scenario {
  const char* what;
  std::vector<std::string> directories;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  std::vector<std::string> args;
  // Outcomes the real run must show, so each row tests what it says.
  std::vector<std::string> expected;
};

TEST(DryRunTest, PredictsExactlyWhatTheRealRunDoes) {
  const std::string long_name(250, 'n');
  const Scenario scenarios[] = {
      {"names taken by a file, a hidden file and a subdirectory",
       {"s.d"},
       {"a_b", "a.b", "s_d", "_h", ".h", "___", "free_x"},
       {},
       {"--substitute", "--find-text=_", "--replace-text=."},
       {"_h > .h: New name starts with \".\" and would hide the file",
        "___ > ...: New name starts with \".\" and would hide the file", "a_b > a.b: File exists",
        "s_d > s.d: File exists", "free_x > free.x"}},
      {"two files meet on one new name",
       {},
       {"a-b", "a_b", "c"},
       {},
       {"--underscores-to-spaces", "--hyphens-to-spaces"},
       {"a-b > a b", "a_b > a b: File exists"}},
      {"a name freed earlier in the run is free",
       {},
       {"1 Track", "a"},
       {},
       {"--rename-all"},
       {"1 Track > 0 Track", "a > 1 Track"}},
      {"new names into subdirectories",
       {"sub"},
       {"sub/g", "sub_f", "sub_g", "sub_._k", "sub_k", "nodir_f", "link_f", "plain", "plain_f",
        "sub_.._x", "_abs", "end_"},
       {{"link", "sub"}},
       {"--substitute", "--find-text=_", "--replace-text=/"},
       {"sub_f > sub/f", "sub_g > sub/g: File exists", "sub_._k > sub/./k",
        "sub_k > sub/k: File exists", "nodir_f > nodir/f: No such file or directory",
        "link_f > link/f: New name leads through a symbolic link",
        "plain_f > plain/f: Not a directory",
        "sub_.._x > sub/../x: New name leads outside the directory",
        "_abs > /abs: New name leads outside the directory", "end_ > end/: New name is not valid"}},
      {"a file renamed earlier is no directory",
       {},
       {"d", "d_x"},
       {},
       {"--first-upper", "--substitute", "--find-text=_", "--replace-text=/"},
       {"d > D", "d_x > D/x: Not a directory"}},
      {"a leading ./ names the directory itself",
       {},
       {"_y", "y", "_z"},
       {},
       {"--substitute", "--find-text=_", "--replace-text=./"},
       {"_y > ./y: File exists", "_z > ./z"}},
      {"an empty new name",
       {},
       {"abc", "xabc"},
       {},
       {"--substitute", "--find-text=abc"},
       {"abc > : New name is empty", "xabc > x"}},
      {"a new name too long for the file system",
       {},
       {long_name},
       {},
       {"--insert", "--insert-kind=text", "--insert-text=0123456789"},
       {long_name + " > 0123456789 " + long_name + ": File name too long"}},
      {"a change of case and a case clash",
       {},
       {"song.mp3", "Other.mp3", "other.mp3"},
       {},
       {"--first-upper"},
       {"song.mp3 > Song.mp3", "other.mp3 > Other.mp3: File exists"}},
      {"two names whose hashes share their lowest 48 bits are two names",
       {},
       {"Track 08183695.mp3", "Track_13475399.mp3", "Track_08183695.mp3"},
       {},
       {"--underscores-to-spaces"},
       {"Track_08183695.mp3 > Track 08183695.mp3: File exists",
        "Track_13475399.mp3 > Track 13475399.mp3"}},
      {"links are renamed, not followed",
       {"sub"},
       {"sub/t", "t_x"},
       {{"dangling_l", "nowhere"}, {"to_file", "t_x"}},
       {"--underscores-to-spaces"},
       {"dangling_l > dangling l", "t_x > t x", "to_file > to file"}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    for (const auto& d : s.directories) dir.AddDirectory(d);
    dir.AddFiles(s.files);
    for (const auto& [name, target] : s.links) dir.AddSymlink(name, target);
    const std::vector<std::string> done = PreviewThenRun(dir.path(), OptionsFrom(s.args));
    for (const auto& line : s.expected)
      EXPECT_NE(std::find(done.begin(), done.end(), line), done.end()) << line;
  }
}

// Both names lead to one inode, so a check of file identity alone would take this for a mere
// change of case. POSIX rename() between two links to one file reports success and does nothing,
// so the clash has to be found beforehand.
TEST(DryRunTest, HardLinksDifferingInCaseAloneAreTwoNames) {
  TempDir dir;
  dir.AddFile("a.txt");
  // On a file system that ignores case the second name already exists, link() fails and the test
  // stops here.
  ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "A.txt").c_str()), 0);
  EXPECT_EQ(PreviewThenRun(dir.path(), OptionsFrom({"--first-upper"})),
            std::vector<std::string>{"a.txt > A.txt: File exists"});
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"A.txt", "a.txt"}));
}

// Covers both ends of a rename: first a target subdirectory that cannot be written, then the
// source directory itself.
TEST(DryRunTest, PredictsPermissionFailures) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  dir.AddDirectory("run");
  dir.AddDirectory("run/locked");
  dir.AddDirectory("run/open");
  dir.AddFiles({"run/locked_f", "run/open_f"});
  // 0555 keeps reading and searching but takes away writing, which a rename needs in the
  // directories it changes.
  ASSERT_EQ(::chmod((dir / "run/locked").c_str(), 0555), 0);
  EXPECT_EQ(
      PreviewThenRun(dir / "run",
                     OptionsFrom({"--substitute", "--find-text=_", "--replace-text=/"})),
      (std::vector<std::string>{"locked_f > locked/f: Permission denied", "open_f > open/f"}));

  // The run above has moved open_f to open/f, so locked_f is the only name left with an underscore
  // and one outcome is expected.
  ASSERT_EQ(::chmod((dir / "run").c_str(), 0555), 0);
  // A failed EXPECT carries on, so the write permissions are put back below in either case.
  EXPECT_EQ(PreviewThenRun(dir / "run", OptionsFrom({"--underscores-to-spaces"})),
            (std::vector<std::string>{"locked_f > locked f: Permission denied"}));
  ::chmod((dir / "run").c_str(), 0755);
  ::chmod((dir / "run/locked").c_str(), 0755);
}

// Sets or clears inode flags (immutable, append-only) of `path`; false where
// the file system or the user cannot.
bool SetFlags(const std::string& path, int set, int clear = 0) {
  // Read access is enough for the flag calls and works for directories too; O_NONBLOCK keeps the
  // open from waiting on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // The other flags are kept as read. Clearing comes last, so a bit given in both arguments ends
  // up cleared.
  flags = (flags | set) & ~clear;
  // Skipped when the flags could not be read, since writing then would wipe the ones already on
  // the file.
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// An immutable file cannot be renamed itself, while an append-only directory accepts new entries
// but lets none be renamed or removed. Both give "Operation not permitted", not the "Permission
// denied" of missing permission bits.
TEST(DryRunTest, PredictsWhatImmutableAndAppendOnlyFlagsForbid) {
  TempDir dir;
  dir.AddDirectory("run");
  dir.AddDirectory("append");
  dir.AddFiles({"run/fixed_f", "run/free_f", "append/in_f"});
  // Doubles as the probe for whether flags can be set here at all; once it succeeds, a failure on
  // the directory below is an error, not a reason to skip.
  if (!SetFlags(dir / "run/fixed_f", FS_IMMUTABLE_FL))
    GTEST_SKIP() << "cannot set the immutable flag here (needs root on ext4, xfs or btrfs)";
  ASSERT_TRUE(SetFlags(dir / "append", FS_APPEND_FL));
  const RenameOptions spaces = OptionsFrom({"--underscores-to-spaces"});
  EXPECT_EQ(
      PreviewThenRun(dir / "run", spaces),
      (std::vector<std::string>{"fixed_f > fixed f: Operation not permitted", "free_f > free f"}));
  EXPECT_EQ(PreviewThenRun(dir / "append", spaces),
            (std::vector<std::string>{"in_f > in f: Operation not permitted"}));
  // Left set, the flags would keep even root from deleting these files.
  SetFlags(dir / "run/fixed_f", 0, FS_IMMUTABLE_FL);
  SetFlags(dir / "append", 0, FS_APPEND_FL);
}

// In a directory of thousands of files the dry run asks about the files
// ahead of its renames, on threads of its own: it still finds the locked
// ones, where they are in the listing, and so does a dry run that keeps
// what it learnt, run after run.
TEST(DryRunTest, FindsTheLockedFilesOfALargeDirectory) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f_%04d", i);
    names.push_back(name);
  }
  dir.AddFiles(names);
  const std::vector<std::string> locked = {"f_0000", "f_0001", "f_3000", "f_5999"};
  // Unlocked again however the test ends, so that the directory can go.
  struct Unlock {
    const TempDir& dir;
    const std::vector<std::string>& names;
    ~Unlock() {
      for (const std::string& name : names) SetFlags(dir / name, 0, FS_IMMUTABLE_FL);
    }
  } unlock{dir, locked};
  for (const std::string& name : locked)
    if (!SetFlags(dir / name, FS_IMMUTABLE_FL))
      GTEST_SKIP() << "cannot set the immutable flag here (needs root on ext4, xfs or btrfs)";
  std::vector<std::string> expected;
  for (const std::string& name : locked)
    expected.push_back(name + " > " + name.substr(0, 1) + " " + name.substr(2) +
                       ": Operation not permitted");
  const RenameOptions spaces = OptionsFrom({"--underscores-to-spaces"});
  const std::unique_ptr<DryRunCache> cache = MakeDryRunCache();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first read" : "read again from what the cache learnt");
    DirectoryListing listing;
    RenameRecorder foretold;
    ASSERT_FALSE(ConvertDirectory(*cache, listing, spaces, dir.path(), foretold).error);
    EXPECT_EQ(foretold.Failures(), expected);
    EXPECT_EQ(foretold.Done().size(), names.size() - locked.size());
  }
  std::vector<std::string> refused;
  for (const std::string& line : PreviewThenRun(dir.path(), spaces))
    if (line.find(": ") != std::string::npos) refused.push_back(line);
  EXPECT_EQ(refused, expected);
}

// The undo's preview is the undo over the dry-run file system: after a
// journalled run and a change to the directory, it must say exactly what the
// real undo then does, change nothing itself and record nothing.
struct UndoScenario {
  const char* what;
  // What happens to the run's directory between the run and the undo; false
  // when this machine cannot make the change.
  std::function<bool(const TempDir&)> change;
  std::function<void(const TempDir&)> restore;  // undoes `change`, when it needs undoing
  // The complete list in order, unlike the expected lines of Scenario.
  std::vector<std::string> expected;
};

TEST(DryRunTest, PredictsExactlyWhatTheRealUndoDoes) {
  const bool root = ::geteuid() == 0;
  // A file created under a freed name may get its inode number again (ext4
  // re-uses them): the undo then says it was born after the run.
  bool reused = false;
  const std::string replaced = "c 3 > c_3: replaced";
  const UndoScenario scenarios[] = {
      {"nothing changed",
       [](const TempDir&) { return true; },
       {},
       {"c 3 > c_3", "b 2 > b_2", "a 1 > a_1"}},
      {"an old name taken, a file gone, a file replaced",
       [&reused](const TempDir& d) {
         d.AddFile("a_1");
         ::unlink((d / "b 2").c_str());
         struct stat old_file, new_file;
         const bool known = ::stat((d / "c 3").c_str(), &old_file) == 0;
         ::unlink((d / "c 3").c_str());
         d.AddFile("c 3");
         reused = known && ::stat((d / "c 3").c_str(), &new_file) == 0 &&
                  new_file.st_ino == old_file.st_ino;
         return true;
       },
       {},
       {replaced, "b 2 > b_2: The file is no longer there",
        "a 1 > a_1: The old name is taken by another file"}},
      {"the directory made immutable",
       [](const TempDir& d) { return SetFlags(d.path(), FS_IMMUTABLE_FL); },
       [](const TempDir& d) { SetFlags(d.path(), 0, FS_IMMUTABLE_FL); },
       {"c 3 > c_3: Operation not permitted", "b 2 > b_2: Operation not permitted",
        "a 1 > a_1: Operation not permitted"}},
      {"the directory made read-only",
       [root](const TempDir& d) { return !root && ::chmod(d.path().c_str(), 0555) == 0; },
       [](const TempDir& d) { ::chmod(d.path().c_str(), 0755); },
       {"c 3 > c_3: Permission denied", "b 2 > b_2: Permission denied",
        "a 1 > a_1: Permission denied"}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    dir.AddFiles({"a_1", "b_2", "c_3", "plain"});
    MemoryJournalStore store;
    DirectoryListing listing;
    ProgressObserver quiet;
    ASSERT_EQ(ConvertDirectory(PosixFileSystem(), listing, OptionsFrom({"--underscores-to-spaces"}),
                               dir.path(), quiet, &store)
                  .renamed,
              3u);
    if (!s.change(dir)) {
      std::cout << "[ SKIPPED  ] " << s.what << ": cannot make that change here\n";
      continue;
    }
    const auto before = Snapshot(dir.path());
    const auto journals = store.files;
    UndoTarget preview;
    ASSERT_FALSE(FindUndo(DryRunFileSystem(), store, dir.path(), preview));
    RenameRecorder predicted;
    EXPECT_FALSE(Undo(preview, nullptr, predicted).error);
    EXPECT_EQ(Snapshot(dir.path()), before) << "the preview changed the directory";
    EXPECT_EQ(store.files, journals) << "the preview recorded something";

    UndoTarget target;
    ASSERT_FALSE(FindUndo(PosixFileSystem(), store, dir.path(), target));
    RenameRecorder done;
    EXPECT_FALSE(Undo(target, &store, done).error);
    if (s.restore) s.restore(dir);
    EXPECT_EQ(predicted.Outcomes(), done.Outcomes());
    EXPECT_EQ(predicted.Counter(), done.Counter());
    std::vector<std::string> expected = s.expected;
    for (std::string& line : expected)
      if (line == replaced)
        line = "c 3 > c_3: " +
               make_error_code(reused ? JournalError::kFileRecreated : JournalError::kFileChanged)
                   .message();
    EXPECT_EQ(done.Outcomes(), expected);
  }
}

// The run's directory is reached through the working directory only: its
// path leads elsewhere (a file system mounted over its parent) or cannot be
// searched (a parent without permissions, for a user who is not root). The
// preview works on the directory the run opened, as the real run does.
TEST(DryRunTest, WorksOnTheOpenedDirectoryNotOnItsPath) {
  TempDir dir;
  dir.AddDirectory("parent");
  dir.AddDirectory("parent/run");
  dir.AddFiles({"parent/run/a_b"});
  char old_cwd[4096];
  // The working directory belongs to the whole process, so it must be put back for the tests that
  // follow.
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  // Has to happen before the parent is covered or locked, as the path no longer leads here
  // afterwards.
  ASSERT_EQ(::chdir((dir / "parent/run").c_str()), 0);
  const std::string parent = dir / "parent";
  const bool root = ::geteuid() == 0;
  // Root ignores permission bits and so needs the mount; both branches yield true on failure.
  if (root ? ::mount("zav-cover", parent.c_str(), "tmpfs", 0, "size=1m") != 0
           : ::chmod(parent.c_str(), 0) != 0) {
    ASSERT_EQ(::chdir(old_cwd), 0);
    GTEST_SKIP() << "cannot mount a tmpfs over the parent here";
  }
  // "." is resolved from the working directory, which still holds the run's directory.
  EXPECT_EQ(PreviewThenRun(".", OptionsFrom({"--underscores-to-spaces"})),
            std::vector<std::string>{"a_b > a b"});
  // Not an ASSERT, which would return and leave the parent covered or locked.
  EXPECT_EQ(::chdir(old_cwd), 0);
  if (root)
    ::umount2(parent.c_str(), MNT_DETACH);
  else
    ::chmod(parent.c_str(), 0755);
  // Readable by path again. The content is the name the file was created under, which shows that
  // this very file was renamed.
  EXPECT_EQ(dir.Read("parent/run/a b"), "parent/run/a_b");
}

}  // namespace
}  // namespace zav
