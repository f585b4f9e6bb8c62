// SPDX-License-Identifier: MIT
// The files of one directory as a listing holds them, in storage that a
// dry run keeping what it learnt may share with every listing read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/file_system.h"
#include "engine/fs/name_table.h"

namespace zav {

// Every entry of a directory that is not a directory, not hidden (a leading
// ".") and not a socket, FIFO or device, sorted with A-Z folded to a-z, ties
// broken by plain byte order, so the order is total and the same on every
// read; and the names of the other entries, hidden ones included. Every
// entry is numbered: the files by their place, then the others in the order
// they came, and found by its name in a table of their hashes, built once
// the files are sorted (some 11 MB a million entries).
//
// A listing holds at most 4 GiB of names, each counted with a NUL (some 140
// million names of 30 bytes): a name's place is kept in 32 bits. A directory
// with more overflows the listing, which every reader then refuses whole
// (EOVERFLOW) rather than work on part of the directory.
class ListedFiles {
 public:
  // What an entry is to a listing.
  enum class Place { kFile, kOther, kHidden };
  // Keeps the entry as a listing does; `kept`, when given, is set to the copy
  // of the name.
  Place Add(std::string_view name, EntryKind kind, const char** kept = nullptr);
  // Puts the files in the listing's order, unless they came in it, and
  // makes the table of names. The listing holds no more entries after.
  void Sort();
  // More names than a listing can hold (4 GiB) came: those past it are lost,
  // and the listing must not be used.
  bool Overflowed() const noexcept { return overflowed_; }

  std::size_t Count() const noexcept { return files_.size(); }
  // The name of the file at `index`, NUL-terminated.
  const char* Name(std::size_t index) const noexcept { return At(files_[index]); }
  // Every entry: the files, then the others.
  std::size_t Entries() const noexcept { return files_.size() + others_.size(); }
  const char* Entry(std::size_t entry) const noexcept {
    return entry < files_.size() ? At(files_[entry]) : At(others_[entry - files_.size()]);
  }
  // Whether an entry named exactly `name` was kept: a file or another entry.
  bool Holds(std::string_view name) const;
  // The index of the file named exactly `name`; kNone when no file is.
  static constexpr std::size_t kNone = SIZE_MAX;
  std::size_t Find(std::string_view name) const;
  // The index of the first file whose name equals `name` once A-Z are folded
  // to a-z; kNone when no file's does.
  std::size_t FindFolded(std::string_view name) const;
  // The first entry named `name` (of hash NameTable::Hash(name)), or with
  // `fold` equal to it once A-Z are folded; NameTable::kNone when none is.
  std::uint32_t FindEntry(std::string_view name, std::uint64_t hash, bool fold) const;
  void Prefetch(std::uint64_t hash) const { table_.Prefetch(hash); }
  // The bytes of the files' names, counting a NUL after each.
  std::size_t NameBytes() const noexcept { return name_bytes_; }

 private:
  // A name's place in the blocks in 32 bits, half the room of a pointer: the
  // block's number, then where in it the name starts.
  static constexpr unsigned kBlockBits = 20;
  static constexpr std::size_t kBlock = std::size_t(1) << kBlockBits;
  static constexpr std::size_t kMaxBlocks = std::size_t(1) << (32 - kBlockBits);
  static_assert(kMaxBlocks * kBlock == std::size_t(1) << 32, "a place is 32 bits, no more");
  static constexpr std::size_t kReadPast = 8;  // bytes a block holds past its names
  const char* At(std::uint32_t ref) const noexcept {
    return blocks_[ref >> kBlockBits].get() + (ref & (kBlock - 1));
  }

  // Keeps `name`; none when the blocks are full.
  char* Copy(std::string_view name);

  // The names, each followed by a NUL, in blocks that never move: one that doubled its
  // way up would copy every name to fresh pages each time, a while in which
  // the process's other threads wait for their own pages.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::size_t name_bytes_ = 0;
  bool overflowed_ = false;
  std::vector<std::uint32_t> files_;   // where their names are in the blocks
  std::vector<std::uint32_t> others_;  // the same, of the other entries
  NameTable table_;                    // every entry by its number
};

}  // namespace zav
