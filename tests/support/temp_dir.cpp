// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace zav::testing {

// Creates a uniquely named directory under TMPDIR, or under /tmp when that is unset or empty, and
// deletes it with its contents on destruction. The helpers take names relative to it and go
// straight to POSIX calls, so names are passed on as raw bytes. Helpers that create something
// throw on failure; Read and Names report a missing target through their result.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zavtest-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overloads with an error code keep the clean-up from throwing, which in a destructor would
  // end the process.
  std::error_code ignored;
  // Read-only files and directories are removable by their owner on Linux,
  // but a test may have made a directory unwritable: give the bits back.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::AddFile(const std::string& name, const std::string* contents) const {
  const std::string& data = contents ? *contents : name;
  // O_EXCL makes a name that already exists an error, so a duplicate in a test's list is noticed
  // instead of overwriting the first file.
  const int fd = ::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + name);
  const bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + name);
}

void TempDir::AddFiles(const std::vector<std::string>& names) const {
  for (const auto& name : names) AddFile(name);
}

// Makes one level only: a parent such as "Musica" has to be added before "Musica/Album".
void TempDir::AddDirectory(const std::string& name) const {
  if (::mkdir((*this / name).c_str(), 0755) != 0) throw std::runtime_error("cannot mkdir " + name);
}

// The target is stored as given and need not exist, so dangling links can be made.
void TempDir::AddSymlink(const std::string& name, const std::string& target) const {
  if (::symlink(target.c_str(), (*this / name).c_str()) != 0)
    throw std::runtime_error("cannot symlink " + name);
}

std::string TempDir::Read(const std::string& name) const {
  const int fd = ::open((*this / name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, n);
  ::close(fd);
  return data;
}

// The set sorts the names, so comparisons do not depend on the order readdir returns.
std::set<std::string> TempDir::Names(const std::string& sub) const {
  std::set<std::string> names;
  DIR* dir = ::opendir(sub.empty() ? path_.c_str() : (*this / sub).c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace zav::testing
