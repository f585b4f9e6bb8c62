// SPDX-License-Identifier: MIT
// The file system of the real disk: which paths are directories, and the
// path an opened directory reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::TempDir;

TEST(PosixFileSystemTest, IsDirectoryAcceptsOnlyExistingDirectories) {
  TempDir dir;
  dir.AddFile("file");
  dir.AddDirectory("sub");
  dir.AddSymlink("link", "sub");
  FileSystem& fs = PosixFileSystem();
  EXPECT_FALSE(fs.IsDirectory(""));
  EXPECT_FALSE(fs.IsDirectory(dir / "missing"));
  EXPECT_FALSE(fs.IsDirectory(dir / "file"));
  EXPECT_TRUE(fs.IsDirectory(dir / "sub"));
  EXPECT_TRUE(fs.IsDirectory(dir / "sub/"));
  EXPECT_TRUE(fs.IsDirectory(dir / "link"));
}

TEST(PosixFileSystemTest, OpenedDirectoryReportsItsResolvedPath) {
  TempDir dir;
  dir.AddDirectory("real");
  dir.AddSymlink("link", "real");
  std::unique_ptr<Directory> opened;
  ASSERT_FALSE(PosixFileSystem().OpenDirectory(dir / "link/", opened));
  char* resolved = ::realpath((dir / "real").c_str(), nullptr);
  EXPECT_EQ(opened->Path(), resolved);
  std::free(resolved);
}

}  // namespace
}  // namespace zav
