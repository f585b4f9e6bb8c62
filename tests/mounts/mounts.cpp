// SPDX-License-Identifier: MIT
#include "tests/mounts/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace zav::testing {
namespace {

// clang-format off
constexpr MountTraits kTraits[] = {
    // name        fuse   case-insensitive  hard links  special files  no-replace  slow   stable inodes
    {"tmpfs",     false, false,            true,       true,          true,       false, true},
    {"ext4",      false, false,            true,       true,          true,       false, true},
    {"xfs",       false, false,            true,       true,          true,       false, true},
    {"btrfs",     false, false,            true,       true,          true,       false, true},
    {"bindfs",    true,  false,            true,       true,          false,      false, true},
    {"fat",       true,  true,             false,      false,         false,      true,  true},
    {"foldfs",    true,  true,             true,       true,          true,       false, true},
    {"exfat",     true,  true,             false,      false,         false,      false, true},
    {"noino",     true,  false,            true,       true,          false,      false, false},
    {"roundtrip", true,  true,             true,       true,          true,       false, true},
};
// clang-format on

// Runs a shell command; false with its error output in `why_not` when it fails.
bool Shell(const std::string& command, const std::string& log, std::string& why_not) {
  // The braces make the redirection cover the whole command: in "truncate ... && mkfs ... && mount
  // ..." the output of each step reaches the log, not just that of the last.
  if (std::system(("{ " + command + "; } >'" + log + "' 2>&1").c_str()) == 0) return true;
  std::ifstream in(log);
  why_not = "`" + command + "` failed: " + std::string(std::istreambuf_iterator<char>(in), {});
  while (!why_not.empty() && why_not.back() == '\n') why_not.pop_back();
  return false;
}

// Runs a shell command whose failure shows in what the caller looks at next.
void TryShell(const std::string& command) {
  // Callers look for the effect themselves, as Prerequisites does when it checks /dev/loop-control
  // again after modprobe.
  [[maybe_unused]] const int status = std::system(command.c_str());
}

// Asks the shell, so the tool is looked up on the PATH that the mount commands will use.
bool Available(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Every mount made by this program, unmounted when it ends.
class Mounts {
 public:
  // Unmounting comes before remove_all: with the mount still in place, the removal would walk into
  // the mounted file system. Both unmount commands are lazy, so a file still open on the mount
  // does not hold them up.
  ~Mounts() {
    for (const auto& [kind, made] : made_) {
      // An empty point means that nothing was mounted for this kind.
      if (made.point.empty()) continue;
      // Without root only fusermount3 can undo a FUSE mount; root uses umount for every kind. The
      // quote opened here is closed after the path below.
      const std::string unmount =
          Traits(kind).fuse && ::geteuid() != 0 ? "fusermount3 -u -z '" : "umount -l '";
      TryShell(unmount + made.point + "' >/dev/null 2>&1");
      // The error_code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ignored;
      std::filesystem::remove_all(made.base, ignored);
    }
  }

  // The first call for a kind does the work and later ones repeat its answer. A failure is kept
  // too: a kind that could not be mounted is not tried again, and gives the same reason each time.
  std::string Get(MountKind kind, std::string& why_not) {
    auto [it, fresh] = made_.try_emplace(kind);
    if (fresh) it->second = Make(kind);
    // Assigned on success as well, which clears any reason left in the caller's string by another
    // kind.
    why_not = it->second.why_not;
    return it->second.point;
  }

 private:
  // `point` is set only once the mount command has succeeded, so it tells a live mount from a
  // failed one; `why_not` is filled in when mounting is refused or fails.
  struct Made {
    std::string base, point, why_not;
  };

  static Made Make(MountKind kind) {
    Made made;
    const MountTraits& traits = Traits(kind);
    std::string why_not;
    if (!Prerequisites(kind, why_not)) {
      made.why_not = std::string(traits.name) + " cannot be mounted here: " + why_not;
      return made;
    }
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the six X's, so it needs this writable buffer, and `base`
    // holds the real path afterwards.
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/zavmount-XXXXXX";
    if (!::mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    made.base = base;
    // The image and the log lie beside the mount point, not below it, where the mount would hide
    // them.
    const std::string point = base + "/mnt", image = base + "/image", log = base + "/log";
    std::filesystem::create_directory(point);
    const std::string q = "'" + point + "'", qi = "'" + image + "'";
    std::string command;
    switch (kind) {
      case MountKind::kTmpfs:
        command = "mount -t tmpfs -o size=1g zavtest " + q;
        break;
      case MountKind::kExt4:
        // truncate makes a sparse file, which takes up disk space only as blocks are written. -F
        // lets mkfs.ext4 work on a plain file instead of a block device.
        command = "truncate -s 512M " + qi + " && mkfs.ext4 -q -F " + qi + " && mount -o loop " +
                  qi + " " + q;
        break;
      case MountKind::kXfs:
        command = "truncate -s 512M " + qi + " && mkfs.xfs -q -f " + qi + " && mount -o loop " +
                  qi + " " + q;
        break;
      case MountKind::kBtrfs:
        command = "truncate -s 512M " + qi + " && mkfs.btrfs -q -f " + qi + " && mount -o loop " +
                  qi + " " + q;
        break;
      case MountKind::kBindfs:
        // Here `image` is a directory: bindfs shows its contents at the mount point.
        command = "mkdir " + qi + " && bindfs " + qi + " " + q;
        break;
      case MountKind::kFat:
        command = "truncate -s 64M " + qi + " && mkfs.fat " + qi + " && fusefat -s -o rw+ " + qi +
                  " " + q;
        break;
      case MountKind::kFold:
        command = std::string("'") + ZAV_FOLDFS_PROGRAM + "' " + q;
        break;
      case MountKind::kExfat:
        // mount sets up the loop device and lets it go with the mount.
        command = "truncate -s 64M " + qi + " && mkfs.exfat " + qi +
                  " && mount -t exfat-fuse -o loop " + qi + " " + q;
        break;
      case MountKind::kNoIno:
        // The same program as kFold, told apart by its flag alone; kRoundTrip likewise differs
        // only by its delay, "--delay=2".
        command = std::string("'") + ZAV_FOLDFS_PROGRAM + "' --libfuse-numbers " + q;
        break;
      case MountKind::kRoundTrip:
        command = std::string("'") + ZAV_FOLDFS_PROGRAM +
                  "' --delay=" + std::to_string(kRoundTripMs) + " " + q;
        break;
    }
    if (!Shell(command, log, why_not)) {
      made.why_not = std::string(traits.name) + " cannot be mounted here: " + why_not;
      return made;
    }
    made.point = point;
    return made;
  }

  static bool Prerequisites(MountKind kind, std::string& why_not) {
    const MountTraits& traits = Traits(kind);
    // exFAT counts as FUSE in the traits but goes through mount with a loop device, so it needs
    // root like the kernel's own file systems.
    if ((!traits.fuse || kind == MountKind::kExfat) && ::geteuid() != 0) {
      why_not = "mounting it needs root";
      return false;
    }
    if (traits.fuse) {
      if (::geteuid() == 0 && ::access("/dev/fuse", F_OK) != 0)
        TryShell("modprobe fuse >/dev/null 2>&1");
      // Opened rather than just looked for: in a container the device node can exist and still
      // refuse to open.
      const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        why_not =
            "/dev/fuse cannot be opened (load the fuse module; in a container, pass the "
            "device)";
        return false;
      }
      ::close(fd);
    }
    // tmpfs has no image, and fusefat reads its image file directly, so neither needs a loop
    // device.
    if ((!traits.fuse || kind == MountKind::kExfat) && kind != MountKind::kTmpfs &&
        ::access("/dev/loop-control", F_OK) != 0) {
      TryShell("modprobe loop >/dev/null 2>&1");
      if (::access("/dev/loop-control", F_OK) != 0) {
        why_not = "no loop devices (/dev/loop-control is missing)";
        return false;
      }
    }
    // A kind may have several rows, as kFat does, and needs all of them; the first missing tool
    // gives the reason. Kinds without a row need no tool checked here.
    static constexpr std::pair<MountKind, const char*> kTools[] = {
        {MountKind::kExt4, "mkfs.ext4"},   {MountKind::kXfs, "mkfs.xfs"},
        {MountKind::kBtrfs, "mkfs.btrfs"}, {MountKind::kBindfs, "bindfs"},
        {MountKind::kFat, "fusefat"},      {MountKind::kFat, "mkfs.fat"},
        {MountKind::kExfat, "mkfs.exfat"}, {MountKind::kExfat, "mount.exfat-fuse"}};
    for (const auto& [k, tool] : kTools) {
      if (k == kind && !Available(tool)) {
        why_not = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
        return false;
      }
    }
    if ((kind == MountKind::kFold || kind == MountKind::kNoIno || kind == MountKind::kRoundTrip) &&
        ::access(ZAV_FOLDFS_PROGRAM, X_OK) != 0) {
      why_not = std::string(ZAV_FOLDFS_PROGRAM) + " was not built (libfuse3-dev missing?)";
      return false;
    }
    return true;
  }

  std::map<MountKind, Made> made_;
};

// Built on the first call and destroyed at normal program exit, which is when the unmounting
// happens. Get takes no lock, so calls must not overlap between threads.
Mounts& AllMounts() {
  static Mounts mounts;
  return mounts;
}

}  // namespace

const MountTraits& Traits(MountKind kind) {
  // The enum value is the row number, so kTraits must keep the order of MountKind: kFold is 6 and
  // finds "foldfs", the seventh row.
  return kTraits[int(kind)];
}

// Written out by hand: a new kind is left out until it is added here, and to the FUSE list below
// if it belongs there.
std::vector<MountKind> AllMountKinds() {
  return {MountKind::kTmpfs, MountKind::kExt4,   MountKind::kXfs,
          MountKind::kBtrfs, MountKind::kBindfs, MountKind::kFat,
          MountKind::kFold,  MountKind::kExfat,  MountKind::kNoIno};
}

// kRoundTrip is absent here too, although its traits say FUSE.
std::vector<MountKind> FuseMountKinds() {
  return {MountKind::kBindfs, MountKind::kFat, MountKind::kFold, MountKind::kExfat,
          MountKind::kNoIno};
}

std::string MountPoint(MountKind kind, std::string& why_not) {
  return AllMounts().Get(kind, why_not);
}

// The mount point must not be empty: "" would put the directory at "/case-XXXXXX", on the root
// file system. Each object gets its own directory, so several can share a mount.
MountDir::MountDir(const std::string& mount_point) {
  std::string pattern = mount_point + "/case-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed on " + mount_point);
  path_ = pattern;
}

// Errors are dropped, since a destructor must not throw; what could not be removed stays on the
// mount.
MountDir::~MountDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zav::testing
