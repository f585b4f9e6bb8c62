// SPDX-License-Identifier: MIT
// Runs on a file system whose rename does not support RENAME_NOREPLACE: a
// bindfs (FUSE) mirror of a temporary directory answers EINVAL to it. Skipped
// where FUSE or bindfs is not available.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::TempDir;
using Names = std::set<std::string>;

// Mounts src a second time at mnt through bindfs, so that a test renames through the mirror and
// checks the outcome in src underneath. SetUp skips unless the mount works and a trial rename with
// RENAME_NOREPLACE fails with EINVAL. TearDown runs after a skip too.
class NoReplaceFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source.AddDirectory("src");
    source.AddDirectory("mnt");
    mount_point = source / "mnt";
    const std::string command =
        "bindfs --no-allow-other '" + (source / "src") + "' '" + mount_point + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "bindfs cannot mount here";
    // Set before the trial rename, so that TearDown unmounts even when the skip below ends SetUp.
    mounted = true;
    source.AddFile("src/probe");
    const std::string probe = mount_point + "/probe";
    // errno counts only once the call has failed: a success, or a failure for another reason,
    // skips the test.
    if (::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, (probe + "2").c_str(), RENAME_NOREPLACE) ==
            0 ||
        errno != EINVAL)
      GTEST_SKIP() << "this bindfs supports RENAME_NOREPLACE: the fallback would not run";
    ::unlink(probe.c_str());
  }
  void TearDown() override {
    if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
  }

  TempDir source;
  std::string mount_point;
  bool mounted = false;
};

TEST_F(NoReplaceFallbackTest, RenamesWithoutEverReplacing) {
  source.AddFiles({"src/a_1", "src/a 1.txt", "src/b_2", "src/b 2", "src/link_x"});
  std::unique_ptr<Directory> dir;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(mount_point, dir));
  EXPECT_FALSE(dir->Rename("a_1", "a_one"));
  EXPECT_EQ(dir->Rename("a_one", "a 1.txt"), std::errc::file_exists);
  EXPECT_EQ(dir->Rename("b_2", "b 2"), std::errc::file_exists);
  EXPECT_FALSE(dir->Rename("link_x", "link x"));
  EXPECT_EQ(source.Names("src"), (Names{"a_one", "a 1.txt", "b_2", "b 2", "link x"}));
  // A file added without content holds its own path, so the bytes tell which file stands under a
  // name: a_one still reads src/a_1, and b 2 was not overwritten by b_2.
  EXPECT_EQ(source.Read("src/b 2"), "src/b 2");
  EXPECT_EQ(source.Read("src/b_2"), "src/b_2");
  EXPECT_EQ(source.Read("src/a_one"), "src/a_1");
}

}  // namespace
}  // namespace zav
