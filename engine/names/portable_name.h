// SPDX-License-Identifier: MIT
// Names that Windows, FAT, exFAT, Android and macOS all take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav {

// The most UTF-16 units a name may have there.
inline constexpr std::size_t kPortableNameUnits = 255;

// Whether `c` may not stand in a portable name: one of <>:"/\|? and *.
constexpr bool IsForbiddenCharacter(char c) noexcept {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
         c == '?' || c == '*';
}

// Makes `name` portable, in this order: each byte that is not part of valid
// UTF-8, each control character (C0, DEL and C1) and each of <>:"/\|?*
// becomes `replacement` (itself without any of them); the name is composed
// (NFC); a name longer than kPortableNameUnits UTF-16 units is cut, before
// its extension when the extension leaves room, and never inside a
// character; trailing dots and spaces go; a name left empty becomes "_"; and
// a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9,
// alone or before a ".", in any case) gets "_" after it ("CON.txt" becomes
// "CON_.txt"). Applying it again changes nothing.
void MakePortable(std::string& name, std::string_view replacement);

// Whether `text` holds nothing MakePortable replaces: valid UTF-8 with no
// control character and none of <>:"/\|?*.
bool IsPortableText(std::string_view text);

// The UTF-16 units of `text`, valid UTF-8.
std::size_t Utf16Units(std::string_view text) noexcept;

}  // namespace zav
