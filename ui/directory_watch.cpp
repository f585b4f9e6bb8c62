// SPDX-License-Identifier: MIT
#include "directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace zav {

// The inotify descriptor and the watch on it, shared with the threads that
// place the watch.
struct DirectoryWatch::Kernel {
  std::mutex mutex;  // guards everything below but fd
  int fd = -1;
  int watch = -1;
  std::string wanted;  // the path to watch; empty: none
  bool contents = false;
  bool placed = true;  // the watch is on `wanted` (or on none when it is empty)

  ~Kernel() {
    if (fd >= 0) ::close(fd);
  }

  void Want(const std::string& path, bool written) {
    const std::lock_guard lock(mutex);
    wanted = path;
    contents = written;
    placed = false;
  }

  // Places the watch last wanted, once.
  void Place() {
    const std::lock_guard lock(mutex);
    if (placed) return;
    placed = true;
    if (watch >= 0) (void)::inotify_rm_watch(fd, watch);
    watch = -1;
    if (wanted.empty()) return;
    constexpr std::uint32_t kEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    constexpr std::uint32_t kWritten = IN_MODIFY | IN_CLOSE_WRITE;
    watch = ::inotify_add_watch(fd, wanted.c_str(), kEvents | (contents ? kWritten : 0));
  }

  // The watch `wd` was dropped by the kernel: its directory went.
  bool Dropped(int wd) {
    const std::lock_guard lock(mutex);
    if (wd != watch) return false;
    watch = -1;
    return true;
  }
};

DirectoryWatch::DirectoryWatch(QObject* parent)
    : QObject(parent), kernel_(std::make_shared<Kernel>()) {
  // By bytes, not through QFileSystemWatcher, whose paths are texts: a
  // directory whose name is not UTF-8 is watched too.
  kernel_->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (kernel_->fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(kernel_->fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &DirectoryWatch::Drain);
}

DirectoryWatch::~DirectoryWatch() {
  notifier_.reset();
}

std::function<void()> DirectoryWatch::WatchLater(const std::string& path, bool contents) {
  if ((path == path_ && contents == contents_) || kernel_->fd < 0) return {};
  path_ = path;
  contents_ = contents;
  kernel_->Want(path, contents);
  return [kernel = kernel_] { kernel->Place(); };
}

void DirectoryWatch::Drain() {
  alignas(struct inotify_event) char buffer[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(kernel_->fd, buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        // The directory went: a new one under its path is watched afresh.
        if (event->mask & IN_IGNORED && kernel_->Dropped(event->wd)) path_.clear();
        at += ssize_t(sizeof(struct inotify_event) + event->len);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if (any) emit Changed();
}

}  // namespace zav
