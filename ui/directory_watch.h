// SPDX-License-Identifier: MIT
// Tells when a directory's entries change: names added, removed or renamed,
// or a file's owner, mode or flags changed; and, when asked, a file written.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>

namespace zav {

class DirectoryWatch : public QObject {
  Q_OBJECT
 public:
  explicit DirectoryWatch(QObject* parent = nullptr);
  ~DirectoryWatch() override;

  // Watches the directory `path` (bytes, relative to the working directory
  // when relative) instead of the one watched so far; none when empty or
  // not a directory. With `contents`, a file written counts as a change too:
  // names from tags come from what the files hold, which a tag editor
  // rewrites under the same name, and an order by size or time follows them. The kernel's share is
  // left to the function returned (empty when nothing changes), which may run on any thread and
  // outlive the watch. Placing a watch on a large directory marks every
  // entry of it, and holds a lock of the directory that stops any other
  // thread touching it meanwhile: a million entries take 70 ms or more. The
  // thread that then reads the directory places it first, so the two never
  // wait on each other and the window never waits.
  std::function<void()> WatchLater(const std::string& path, bool contents = false);
  const std::string& Watched() const { return path_; }

 signals:
  // Something in the watched directory changed; a burst of changes may be
  // told once.
  void Changed();

 private:
  struct Kernel;
  void Drain();

  std::shared_ptr<Kernel> kernel_;
  std::string path_;
  bool contents_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zav
