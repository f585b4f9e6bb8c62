// SPDX-License-Identifier: MIT
// What a run and an undo share when they give a file a name: which new names
// are refused before any system call, the fallback for a change of case on a
// case-insensitive file system, and the visible names a rename path leaves a
// file under when it cannot finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/fs/file_system.h"
#include "engine/names/text_ops.h"

namespace zav {

// Refuses what the kernel would take but the user did not mean: an empty
// name, names that would move the file out of the run directory, and names
// that would hide it (a last component starting with "."). The directory
// then walks the subdirectories the name passes through.
std::error_code CheckNewName(std::string_view name);

// Refuses, without a system call, a name the kernel would refuse as too
// long: a name in the run directory itself longer than `name_max` bytes (0:
// not known), or any name longer than a path may be. A name leading into a
// subdirectory is left to the kernel: another file system may be mounted there.
std::error_code CheckNameLength(std::string_view name, std::size_t name_max);

// Gives `from` the name `to` without replacing anything. A change of case
// alone that the file system refuses as taken, while no entry of that exact
// spelling is known (`listed(to)` false), meets the file's own name on a
// case-insensitive file system and goes through a fresh name.
template <typename Listed>
std::error_code RenameOrChangeCase(Directory& directory, const char* from, const char* to,
                                   const Listed& listed) {
  std::error_code failure = directory.Rename(from, to);
  if (failure == std::errc::file_exists && EqualIgnoringAsciiCase(from, to) && !listed(to))
    failure = directory.ChangeCase(from, to);
  return failure;
}

// "zavfiles-unfinished-", 16 hex digits, "-", then the name the file was
// renamed from, its start cut so that the whole fits in a name's 255 bytes.
inline constexpr std::string_view kUnfinishedPrefix = "zavfiles-unfinished-";
inline constexpr std::size_t kUnfinishedHead = kUnfinishedPrefix.size() + 16 + 1;
inline constexpr std::size_t kNameMax = 255;

// What of `from` an unfinished name keeps: its end, as much as fits.
inline std::string_view UnfinishedTail(std::string_view from) {
  if (kUnfinishedHead + from.size() > kNameMax)
    from.remove_prefix(kUnfinishedHead + from.size() - kNameMax);
  return from;
}

inline std::string UnfinishedName(std::uint64_t random, std::string_view from) {
  std::string name(kUnfinishedPrefix);
  AppendHex(name, random, 16);
  name += '-';
  name.append(UnfinishedTail(from));
  return name;
}

inline bool HasUnfinishedShape(std::string_view name) {
  if (name.size() <= kUnfinishedHead ||
      name.substr(0, kUnfinishedPrefix.size()) != kUnfinishedPrefix ||
      name[kUnfinishedHead - 1] != '-')
    return false;
  for (const char c :
       name.substr(kUnfinishedPrefix.size(), kUnfinishedHead - 1 - kUnfinishedPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// `name` is an unfinished name made from `from`.
inline bool IsUnfinishedNameOf(std::string_view name, std::string_view from) {
  return HasUnfinishedShape(name) && name.substr(kUnfinishedHead) == UnfinishedTail(from);
}

}  // namespace zav
