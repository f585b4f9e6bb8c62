// SPDX-License-Identifier: MIT
// Which files of a directory take part in a run, and in which order: shell
// patterns matched on a name's bytes, and the natural order of names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/names/rename_options.h"

namespace zav {

// Whether `name` matches the shell pattern `pattern`, byte by byte: "*" any
// bytes, "?" one byte, "[abc]", "[a-z]" and "[!…]" (or "[^…]") one byte of a
// set, "\" the next byte as itself. With `fold`, A-Z and a-z are one.
bool MatchesPattern(std::string_view pattern, std::string_view name, bool fold) noexcept;

// The files a run takes: those matching one of `Include` (every file when
// there is none) and none of `Exclude`.
class FileFilter {
 public:
  explicit FileFilter(const RenameOptions& options);
  // True when every file takes part.
  bool All() const noexcept { return include_.empty() && exclude_.empty(); }
  bool Takes(std::string_view name) const noexcept;

 private:
  const std::vector<std::string>& include_;
  const std::vector<std::string>& exclude_;
  bool fold_;
};

// The listing's order: A-Z folded to a-z, names equal so folded in plain
// byte order. True when `a` sorts before `b`.
bool ListingLess(std::string_view a, std::string_view b) noexcept;

// The natural order: runs of digits compared as numbers ("track 2" before
// "track 10", however many digits), the rest with A-Z folded to a-z; names
// that still tie (leading zeros, case) fall back to the listing's order, so
// the order is total and the same on every run.
bool NaturalLess(std::string_view a, std::string_view b) noexcept;

}  // namespace zav
