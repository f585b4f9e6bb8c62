// SPDX-License-Identifier: MIT
// The text operations that know Unicode, through ICU: case mapping of every
// letter, transliteration to ASCII and the composed normal form. Each takes a
// name of bytes in place; a name that is not valid UTF-8 is left to the
// ASCII-only rules (or, where there is none, left as it is).
#pragma once

#include <string>
#include <string_view>

namespace zav {

// Whether every byte of `text` is below 0x80.
bool IsAscii(std::string_view text) noexcept;
// Whether `text` is valid UTF-8 (no overlong form, surrogate or value past
// U+10FFFF; see Utf8Length).
bool IsUtf8(std::string_view text) noexcept;

// Each of these maps every letter of a UTF-8 name, in the root locale (no
// language's own rules), with the full mappings ("ß" upper is "SS"); a name
// that is not UTF-8 gets the ASCII mapping of text_ops.h.

// Every letter small.
void UnicodeLower(std::string& name);
// Every letter from `from` (a byte index at a character's start) on capital.
void UnicodeUpperFrom(std::string& name, std::size_t from);
// Every letter from `from` on small.
void UnicodeLowerFrom(std::string& name, std::size_t from);
// The first character in its title case ("ß" becomes "Ss", "ǆ" "ǅ").
void UnicodeFirstUpper(std::string& name);
// CapitalizeAfter over characters: the first one and the one after each
// `delimiter` in their title case.
void UnicodeCapitalizeAfter(std::string& name, char delimiter);
// UppercaseInParentheses over characters.
void UnicodeUppercaseInParentheses(std::string& name);

// Letters and other characters made ASCII through ICU's "Any-Latin;
// Latin-ASCII" ("Ærøskøbing" becomes "AEroskobing"); what has no ASCII form
// stays. A name that is not UTF-8 is left as it is.
void TransliterateToAscii(std::string& name);

// The name in Unicode's composed normal form (NFC); one that is not UTF-8
// is left as it is.
void ComposeNfc(std::string& name);

}  // namespace zav
