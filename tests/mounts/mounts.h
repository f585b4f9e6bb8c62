// SPDX-License-Identifier: MIT
// Real file systems mounted for tests: tmpfs and loop images (ext4, xfs,
// btrfs), and FUSE mounts (bindfs, a FAT image through fusefat, an exFAT
// image through exfat-fuse on a loop device, foldfs, the case-insensitive
// test file system, noino, foldfs numbering its files as libfuse does
// without use_ino, and foldfs as a share where every call is a round trip
// of 2 ms). Each is made on first use and
// unmounted when the test program ends; a kind the machine cannot mount
// comes back null with the reason, for the test to skip with.
#pragma once

#include <string>
#include <vector>

namespace zav::testing {

enum class MountKind {
  kTmpfs,
  kExt4,
  kXfs,
  kBtrfs,
  kBindfs,
  kFat,
  kFold,
  kExfat,
  kNoIno,
  kRoundTrip
};

struct MountTraits {
  const char* name;
  bool fuse;
  bool case_insensitive;
  bool hard_links;
  bool special_files;  // symbolic links and FIFOs
  bool no_replace;     // renameat2 with RENAME_NOREPLACE: a rename is one step
  bool slow;           // tenths of a second per new file: tests keep to a few files
  // A file keeps its inode number through a rename: without it (libfuse's
  // own numbers) no run can be undone.
  bool stable_inodes;
};
const MountTraits& Traits(MountKind kind);
// Every kind but the round-trip share, which is foldfs made slow: it is for
// counting and timing the calls a run makes.
std::vector<MountKind> AllMountKinds();
std::vector<MountKind> FuseMountKinds();

// foldfs's round-trip time, in milliseconds, on the round-trip share.
constexpr int kRoundTripMs = 2;

// The mount point of `kind`, or "" with `why_not` telling why it cannot be made.
std::string MountPoint(MountKind kind, std::string& why_not);

// A fresh empty directory on the mount, removed with its contents at destruction.
class MountDir {
 public:
  explicit MountDir(const std::string& mount_point);
  ~MountDir();
  MountDir(const MountDir&) = delete;
  MountDir& operator=(const MountDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace zav::testing
