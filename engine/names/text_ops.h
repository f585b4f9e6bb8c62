// SPDX-License-Identifier: MIT
// Byte-wise text operations from which the name pipeline is built. Each one
// changes the name it is given in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zav {

// ASCII-only case mapping: every byte outside A-Z / a-z is left as it is, so
// multi-byte UTF-8 sequences pass through untouched.
constexpr char AsciiUpper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? char(c - 0x20) : c;
}
constexpr char AsciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
}
// AsciiLower of eight bytes at once, as a word holds them: a byte below 0x80
// from 'A' to 'Z' gains 0x20, and the sums stay within their bytes.
constexpr std::uint64_t AsciiLowerWord(std::uint64_t w) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  const std::uint64_t low = w & ~kHigh;
  const std::uint64_t from_a = low + kOnes * (0x80 - 'A');
  const std::uint64_t past_z = low + kOnes * (0x80 - 'Z' - 1);
  return w | (((from_a & ~past_z & ~w) & kHigh) >> 2);
}
void AsciiUpper(std::string& text) noexcept;
void AsciiLower(std::string& text) noexcept;
// Whether `a` and `b` are equal once A-Z are folded to a-z.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;

// Replaces every occurrence of `find`, left to right, without overlaps. The
// search resumes after the inserted replacement, so it is never searched again.
// An empty `find` changes nothing.
void ReplaceAll(std::string& name, std::string_view find, std::string_view replacement);

// Capitalises the first byte and the byte right after each `delimiter`.
void CapitalizeAfter(std::string& name, char delimiter) noexcept;

// Capitalises the text between each "(" and the next ")".
void UppercaseInParentheses(std::string& name) noexcept;

// Appends the low `digits` hexadecimal digits of `value`, small letters.
void AppendHex(std::string& out, std::uint64_t value, int digits);

// The length of the valid UTF-8 sequence of two to four bytes `text` starts
// with; 0 when it starts with ASCII or with no such sequence (overlong, a
// surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8Length(std::string_view text) noexcept;

// Removes `count` characters from the 1-based character `start` of the part
// of the name before its extension; a negative `start` counts from that
// part's end (-1 is its last character). A character is a valid UTF-8
// sequence or any other single byte; the range is cut to the part, so
// characters past either of its ends are not there to remove.
void RemoveCharacters(std::string& name, std::int64_t start, std::uint64_t count);

// Index of the last "." of the name, or its length when it has none: where
// the extension starts, the dot included.
std::size_t ExtensionStart(std::string_view name) noexcept;

}  // namespace zav
