// SPDX-License-Identifier: MIT
#include "directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace zav {

DirectoryWatch::DirectoryWatch(QObject* parent) : QObject(parent) {
  // By bytes, not through QFileSystemWatcher, whose paths are texts: a
  // directory whose name is not UTF-8 is watched too.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &DirectoryWatch::Drain);
}

DirectoryWatch::~DirectoryWatch() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void DirectoryWatch::Watch(const std::string& path, bool contents) {
  if ((path == path_ && contents == contents_) || fd_ < 0) return;
  if (watch_ >= 0) (void)::inotify_rm_watch(fd_, watch_);
  watch_ = -1;
  path_ = path;
  contents_ = contents;
  if (path.empty()) return;
  constexpr std::uint32_t kEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  constexpr std::uint32_t kWritten = IN_MODIFY | IN_CLOSE_WRITE;
  watch_ = ::inotify_add_watch(fd_, path.c_str(), kEvents | (contents ? kWritten : 0));
}

void DirectoryWatch::Drain() {
  alignas(struct inotify_event) char buffer[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      any = true;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        // The directory went: a new one under its path is watched afresh.
        if (event->mask & IN_IGNORED && event->wd == watch_) {
          watch_ = -1;
          path_.clear();
        }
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
