// SPDX-License-Identifier: MIT
// New names given by hand: read from a list (zavfiles-cli --names-from, the
// file an editor saved) or typed in the preview window. Each is the whole new
// name of its file, extension included: no step of the options applies to
// it. Every one is checked before any rename, with the entry (the list's
// line, the window's row) it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace zav {

class Directory;
class DirectoryListing;

// A list of new names, an entry each.
struct TypedNames {
  // Without old names, `names[i]` is the new name of the run's file `i` (in
  // run order, after the filters and the order), one for each file. With
  // them, the file named `old_names[k]` is to be named `names[k]`, and the
  // run's other files take the options.
  bool by_old_name = false;
  std::vector<std::string> names;
  std::vector<std::string> old_names;  // by_old_name: one for each entry
  // By old name: the entries whose line is no "old<TAB>new" (it holds no
  // TAB, or more than one), in their order.
  std::vector<std::size_t> unsplit;

  std::size_t Entries() const { return names.size(); }
  bool operator==(const TypedNames&) const = default;
};

// Reads a list of new names, a line each: "\n" or "\r\n" ends a line, and the
// last line may lack it. A list with a TAB on any line names its files: each
// line is then "old<TAB>new". Every line is an entry, an empty one as well;
// nothing is judged here (CheckTypedNames does).
TypedNames ReadNameList(std::string_view text);

// The mistakes of a list of new names. The values are the category's for
// good (a preview refuses a file with one).
enum class NameListError {
  kSlash = 1,       // the new name holds a "/": a name given by hand stays in the directory
  kDots = 2,        // the new name is "." or ".."
  kNotUtf8 = 3,     // not UTF-8, on a file system that takes only UTF-8 names
  kSameName = 4,    // an entry before gives the same new name
  kTooFew = 5,      // fewer entries than the run has files
  kTooMany = 6,     // more entries than the run has files
  kNotInRun = 7,    // by old name: no file of the run has the old name
  kNamedTwice = 8,  // by old name: an entry before names the same file
  kNotSplit = 9,    // by old name: the line is no "old<TAB>new"
  kMistakes = 10,   // a run's: the names given have mistakes, and nothing was renamed
};
const std::error_category& NameListCategory() noexcept;
std::error_code make_error_code(NameListError e) noexcept;

// One mistake of a list, and where it is.
struct NameProblem {
  static constexpr std::size_t kWholeList = SIZE_MAX;
  std::size_t entry = kWholeList;  // the 0-based entry it is in; kWholeList: the list's length
  std::error_code why;
  // kSameName, kNamedTwice: the entry before; kTooFew, kTooMany: the run's files.
  std::size_t other = 0;
  bool operator==(const NameProblem&) const = default;
};

// Whether `name`, given by hand, may name a file in a directory whose names
// take at most `name_max` bytes (0: not known) and, when `utf8_only`, only
// UTF-8: no "/", not "." or "..", neither empty nor hidden (the rules every
// new name keeps), and no longer than the file system takes.
std::error_code CheckTypedName(std::string_view name, std::size_t name_max, bool utf8_only);

// Every mistake of `typed` for a run over `count` files of `listing`, in
// `order` (places in the listing; null: the listing's own order), in
// `directory`: one for each wrong entry, in their order, then the list's
// length. A new name the same as its file's old name is no mistake. With
// `places`, by old name: the place in the run of each entry's file
// (NameProblem::kWholeList for none).
std::vector<NameProblem> CheckTypedNames(const TypedNames& typed, const DirectoryListing& listing,
                                         const std::vector<std::uint32_t>* order, std::size_t count,
                                         Directory& directory,
                                         std::vector<std::size_t>* places = nullptr);

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::NameListError> : std::true_type {};
