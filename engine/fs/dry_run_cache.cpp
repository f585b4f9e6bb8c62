// SPDX-License-Identifier: MIT
// The dry run that keeps what it learnt of the directory it opened last, for
// the next runs over it with other options.
#include <atomic>

#include "engine/fs/internal/dry_run_memory.h"

namespace zav {
namespace {

class DryRunCacheImpl final : public DryRunCache {
 public:
  bool IsDirectory(const std::string& path) override { return PosixFileSystem().IsDirectory(path); }

  // What was learnt holds while the path leads to the same directory and
  // nobody said it changed.
  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    if (forget_.exchange(false)) memory_.Forget();
    return OpenDryRunDirectory(path, &memory_, directory);
  }

  void Forget() override { forget_ = true; }

 private:
  std::atomic<bool> forget_ = false;
  DryRunMemory memory_;
};

}  // namespace

std::unique_ptr<DryRunCache> MakeDryRunCache() {
  return std::make_unique<DryRunCacheImpl>();
}

}  // namespace zav
