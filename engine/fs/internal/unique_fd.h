// SPDX-License-Identifier: MIT
// Descriptor ownership for the code that talks to the file system directly.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zav {

// Owns one file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The error the last failed system call left in errno.
inline std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Repeats a system call that an interrupting signal cut short.
template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Opens `path`, relative to the directory `at`, as a directory.
inline UniqueFd OpenDirectoryAt(int at, const char* path, int extra_flags = 0) {
  return UniqueFd(RetryOnEintr(
      [&] { return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags); }));
}

}  // namespace zav
