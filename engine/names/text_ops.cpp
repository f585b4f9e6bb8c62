// SPDX-License-Identifier: MIT
#include "engine/names/text_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zav {

void AsciiUpper(std::string& text) noexcept {
  for (char& c : text) c = AsciiUpper(c);
}

void AsciiLower(std::string& text) noexcept {
  for (char& c : text) c = AsciiLower(c);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  // Folding never changes a length, so unequal sizes settle it, and the loop can index both texts
  // by `i`.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Neither view may point into `name`, because the same-length branch overwrites it while still
// reading them.
void ReplaceAll(std::string& name, std::string_view find, std::string_view replacement) {
  // An empty text is found at every position without moving forward, so the loop below would never
  // end.
  if (find.empty()) return;
  std::size_t p = name.find(find);
  if (p == std::string::npos) return;
  if (find.size() == replacement.size()) {
    // Same length: overwrite in place; resuming after the replacement is the
    // same as resuming after the occurrence.
    do {
      std::memcpy(name.data() + p, replacement.data(), replacement.size());
      p = name.find(find, p + replacement.size());
    } while (p != std::string::npos);
    return;
  }
  std::string out;
  out.reserve(name.size() + (replacement.size() > find.size() ? 16 : 0));
  std::size_t k = 0;  // 0-based start of the part not yet copied
  do {
    out.append(name, k, p - k);
    out.append(replacement);
    k = p + find.size();
    p = name.find(find, k);
  } while (p != std::string::npos);
  out.append(name, k, std::string::npos);
  name.swap(out);
}

void CapitalizeAfter(std::string& name, char delimiter) noexcept {
  if (name.empty()) return;
  name[0] = AsciiUpper(name[0]);
  // Written as i + 1 < size so that the byte after a delimiter exists; a delimiter at the very end
  // changes nothing.
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == delimiter) name[i + 1] = AsciiUpper(name[i + 1]);
  }
}

// In "a) (b)" the first ")" comes before the "(", so that turn changes nothing and the search goes
// on after it. Pairs do not nest: "(a(b)c)" becomes "(A(B)c)".
void UppercaseInParentheses(std::string& name) noexcept {
  std::size_t k = 0;
  for (;;) {
    const std::size_t p = name.find('(', k);
    const std::size_t q = name.find(')', k);
    if (p == std::string::npos || q == std::string::npos) return;
    for (std::size_t i = p + 1; i < q; ++i) name[i] = AsciiUpper(name[i]);
    k = q + 1;
  }
}

// "a.tar.gz" gives 5, and ".profile" gives 0, which leaves RemoveCharacters an empty stem.
std::size_t ExtensionStart(std::string_view name) noexcept {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name.size() : dot;
}

void RemoveCharacters(std::string& name, std::int64_t start, std::uint64_t count) {
  if (count == 0 || start == 0) return;
  const std::string_view stem = std::string_view(name).substr(0, ExtensionStart(name));
  // Where each character of the stem starts, then its end.
  std::vector<std::size_t> starts;
  starts.reserve(stem.size() + 1);
  for (std::size_t i = 0; i < stem.size();) {
    starts.push_back(i);
    const std::size_t length = Utf8Length(stem.substr(i));
    // Utf8Length gives 0 for ASCII and for invalid bytes; each counts as one character, and the
    // loop still advances.
    i += length == 0 ? 1 : length;
  }
  const std::size_t characters = starts.size();
  // Added after the count is taken, so that starts[to] exists when the range runs to the stem's
  // end.
  starts.push_back(stem.size());
  // [first, first + count) in characters, wide enough for any start and count.
  __extension__ typedef __int128 Wide;
  const Wide n = Wide(characters);
  // For "Track.mp3", start -2 gives 5 - 2 = 3, and a count of 2 removes "ck". The end is worked
  // out from the uncut start: with -7 and 3 the range is -2 to 1, so only "T" goes.
  const Wide first = start > 0 ? Wide(start) - 1 : n + start;
  const auto from = std::size_t(std::clamp<Wide>(first, 0, n));
  const auto to = std::size_t(std::clamp<Wide>(first + Wide(count), 0, n));
  if (from < to) name.erase(starts[from], starts[to] - starts[from]);
}

// Goes from the highest digit down: 0x1f in 2 digits gives "1", then "f". `digits` may be 16 at
// most, as a shift by 64 or more is undefined.
void AppendHex(std::string& out, std::uint64_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += "0123456789abcdef"[(value >> shift) & 0xf];
}

std::size_t Utf8Length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // A smaller second byte would encode a value below 0x800, which fits in two bytes; 0xf0 has
    // the same rule for values below 0x10000.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // The size is tested first, so no byte past the end is read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

}  // namespace zav
