// SPDX-License-Identifier: MIT
// "Sostituisci" with a regular expression (PCRE2): every match of the
// pattern, left to right and without overlap, replaced by the replacement
// with its references to the match's groups filled in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav {

// What is wrong with a pattern or with its replacement.
struct RegexMistake {
  enum class Where { kNone, kPattern, kReplacement };
  Where where = Where::kNone;
  std::string message;     // in English, as PCRE2 words it for a pattern
  std::size_t offset = 0;  // in characters from the start, where it was found
  explicit operator bool() const { return where != Where::kNone; }
};

// The mistake of `pattern`, compiled as UTF-8, or of `replacement` with it;
// none when both can be used. A replacement takes $0 (the whole match), $1
// to $99 (two digits when the pattern has that many groups), ${name} or
// ${number}, \1 to \9, $$ for "$" and \\ for "\"; any other "$" or "\" is
// itself.
RegexMistake CheckRegex(std::string_view pattern, std::string_view replacement);

// Replaces every match of `pattern` in `name`. A UTF-8 name is matched by
// characters (Unicode properties for \w, \d and caseless matching), any
// other name by bytes; the bytes outside the matches stay as they were. A
// pattern that CheckRegex refuses, or a match that runs past PCRE2's limits
// (a pattern that would backtrack for ever), leaves the name as it was. An
// empty pattern changes nothing.
void RegexReplaceAll(std::string& name, std::string_view pattern, std::string_view replacement);

// The limits one match is held to, so that no pattern can stall a run or
// the preview: steps of the matcher and depth of its backtracking.
inline constexpr unsigned kRegexMatchLimit = 100'000;
inline constexpr unsigned kRegexDepthLimit = 1'000;

}  // namespace zav
