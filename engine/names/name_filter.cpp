// SPDX-License-Identifier: MIT
#include "engine/names/name_filter.h"

#include <algorithm>
#include <cstddef>

#include "engine/names/text_ops.h"

namespace zav {
namespace {

unsigned char Byte(char c, bool fold) noexcept {
  // The cast makes bytes from 0x80 up compare above ASCII, whether or not plain char is signed.
  return static_cast<unsigned char>(fold ? AsciiLower(c) : c);
}

bool IsDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Whether the set starting after "[" at `p` holds `c`; `p` ends after "]".
// A set without its "]" is no set: false, with `p` unmoved.
bool InSet(std::string_view pattern, std::size_t& p, unsigned char c, bool fold) noexcept {
  std::size_t i = p;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  bool found = false;
  bool first = true;
  // `first` lets a "]" right after "[" or "[!" be a member instead of the end: "[]a]" holds "]"
  // and "a".
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    unsigned char low = Byte(pattern[i], fold);
    if (pattern[i] == '\\' && i + 1 < pattern.size()) low = Byte(pattern[++i], fold);
    ++i;
    unsigned char high = low;
    // A "-" just before the closing "]" is no range: in "[a-]" it is left for the next turn and
    // becomes a member itself. Both ends are folded like `c`, so with `fold` "[A-Z]" tests a to z.
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      high = Byte(pattern[i + 1], fold);
      i += 2;
    }
    // The scan goes on after a hit, because the closing "]" must still be found to set `p` and to
    // know that this is a set at all.
    if (low <= c && c <= high) found = true;
  }
  if (i >= pattern.size()) return false;
  p = i + 1;
  return found != negated;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name, bool fold) noexcept {
  std::size_t p = 0, n = 0;
  // Where the last "*" was, to try it again one byte longer.
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      const unsigned char c = Byte(name[n], fold);
      if (pc == '*') {
        // The star first takes no bytes. `star` is the pattern position after it and `star_n` the
        // name position where its remainder is being tried.
        star = ++p;
        star_n = n;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pc == '[') {
        std::size_t after = p + 1;
        if (InSet(pattern, after, c, fold)) {
          p = after;
          ++n;
          continue;
        }
        // An unmoved `after` tells a "[" that opens no set from a set that was read but does not
        // hold the byte; the latter must fall through to the retry below.
        if (after == p + 1 && c == '[') {  // no set: a plain "["
          ++p;
          ++n;
          continue;
        }
      } else {
        // A "\" that ends the pattern has nothing to escape and stands for itself.
        const bool escaped = pc == '\\' && p + 1 < pattern.size();
        if (Byte(pattern[p + escaped], fold) == c) {
          p += 1 + escaped;
          ++n;
          continue;
        }
      }
    }
    // On a mismatch the last star takes one byte more. "*ab" on "aab": "a" matches, "b" fails
    // against the second "a", so `n` goes back to 1 and "ab" then matches. Earlier stars need no
    // retry, as the last one can take up whatever they would.
    if (star == std::string_view::npos) return false;
    p = star;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

FileFilter::FileFilter(const RenameOptions& options)
    : include_(options.Include), exclude_(options.Exclude), fold_(options.FilterIgnoreCase) {}

bool FileFilter::Takes(std::string_view name) const noexcept {
  const auto matches = [&](const std::string& pattern) {
    return MatchesPattern(pattern, name, fold_);
  };
  // Exclusion wins: a name matching both lists is left out.
  return (include_.empty() || std::any_of(include_.begin(), include_.end(), matches)) &&
         std::none_of(exclude_.begin(), exclude_.end(), matches);
}

bool ListingLess(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // equal when folded: plain byte order decides
}

bool NaturalLess(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compared as numbers of any length: leading zeros aside, the longer
      // run is the larger, then the first differing digit decides.
      std::size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      std::size_t ae = ai, be = bj;
      while (ae < a.size() && IsDigit(a[ae])) ++ae;
      while (be < b.size() && IsDigit(b[be])) ++be;
      // The counts leave out leading zeros, so "007" and "7" both have one digit and tie here,
      // while "10" beats "9" by length. A run of zeros alone has length 0, the smallest. No number
      // is built, so long runs cannot overflow.
      if (ae - ai != be - bj) return ae - ai < be - bj;
      const int order = a.substr(ai, ae - ai).compare(b.substr(bj, be - bj));
      if (order != 0) return order < 0;
      i = ae;
      j = be;
      continue;
    }
    const unsigned char x = Byte(a[i], true), y = Byte(b[j], true);
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  // At least one name is used up here, so the one with nothing left sorts first. "track 02" and
  // "track 2" both have 0 left and go on to the loop below, which puts "track 02" first.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Equal but for leading zeros or case: the listing's order, total.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char x = Byte(a[k], true), y = Byte(b[k], true);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace zav
