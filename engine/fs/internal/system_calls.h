// SPDX-License-Identifier: MIT
// The system calls of the rename paths and of the reading of tags, behind a
// table. The real table calls the kernel; a test derives from it to make one
// chosen step fail, be interrupted or race with another process, and checks
// what the engine does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "engine/fs/file_system.h"

namespace zav {

// Each call returns what the system call returns (-1 with errno set on
// failure); every one defaults to the real system call.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // renameat2(2); `flags` is 0 or RENAME_NOREPLACE.
  virtual int RenameAt(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  virtual int LinkAt(int from_dir, const char* from, int to_dir, const char* to);
  virtual int UnlinkAt(int dir, const char* name);
  // Creates an empty file that did not exist (O_CREAT | O_EXCL, no link
  // followed) and returns its descriptor.
  virtual int CreateExclusive(int dir, const char* name);
  virtual int Fstat(int fd, struct stat* st);
  virtual int FstatAt(int dir, const char* name, struct stat* st);  // links not followed
  // statx(2) of `name` in `dir`, links not followed: which file it is.
  virtual int StatxAt(int dir, const char* name, unsigned mask, struct statx* st);
  // pread(2): every read of a file opened to read its tags (ReadOnlyFile).
  // Called from the threads that read tags at once, when the directory's.
  virtual ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset);
  // 64 unpredictable bits, for names nobody else can guess.
  virtual std::uint64_t Random();
};

// The table that calls the kernel.
SystemCalls& RealSystemCalls();

// The real file system, renaming through `calls`, which must outlive it.
std::unique_ptr<FileSystem> MakePosixFileSystem(SystemCalls& calls);

}  // namespace zav
