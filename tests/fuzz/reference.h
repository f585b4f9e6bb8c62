// SPDX-License-Identifier: MIT
// Slow, literal versions of the text operations and the name pipeline, with
// the 1-based positions of their rules, so the fuzz targets can compare the
// engine's tuned code with a second implementation that shares none of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace zav::reference {

// Rebuilds a file name by the same steps as the engine, using plain loops over strings.
// TransformName is the driver: it takes a name, its ordinal and the options, and passes the name
// through each enabled step in a fixed order, so a later step sees what the earlier ones produced.
// The searching helpers return 1-based positions, which is why calls into std::string subtract 1
// from them. The functions share no state; apart from At, which gives a reference into its
// argument, they work on values and return a result.
inline char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
inline char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
// 1-based character at position p.
inline char& At(std::string& s, std::size_t p) {
  return s[p - 1];
}

// Smallest p >= k where `find` occurs in `s`, or 0 for none.
inline std::size_t FirstOccurrence(const std::string& s, std::string_view find, std::size_t k) {
  // Position 0 is free to mean "none" because positions start at 1. An empty search text also
  // gives 0, so an empty swap separator makes the swap step do nothing.
  if (find.empty()) return 0;
  for (std::size_t p = k; p + find.size() - 1 <= s.size(); ++p) {
    if (std::string_view(s).substr(p - 1, find.size()) == find) return p;
  }
  return 0;
}

inline std::string ReplaceAll(std::string s, std::string_view find, std::string_view replacement) {
  if (find.empty()) return s;
  std::size_t k = 1;
  for (;;) {
    const std::size_t p = FirstOccurrence(s, find, k);
    if (p == 0) return s;
    s.replace(p - 1, find.size(), replacement);
    // The search resumes after the inserted text, so a replacement is not scanned again and the
    // loop ends even when it contains `find`. Replacing "aa" by "a" in "aaa" gives "aa", not "a".
    k = p + replacement.size();
  }
}

inline std::string CapitalizeAfter(std::string s, char delimiter) {
  if (s.empty()) return s;
  At(s, 1) = Upper(At(s, 1));
  // A character may already have been raised when it is tested as a delimiter, so a lower-case
  // letter as delimiter would stop matching itself.
  for (std::size_t p = 1; p <= s.size(); ++p) {
    if (At(s, p) == delimiter && p + 1 <= s.size()) At(s, p + 1) = Upper(At(s, p + 1));
  }
  return s;
}

// Pairs the first "(" with the first ")" from k on, without counting nesting: "(a(b)c)" becomes
// "(A(B)c)".
inline std::string UppercaseInParentheses(std::string s) {
  std::size_t k = 1;
  for (;;) {
    const std::size_t p = FirstOccurrence(s, "(", k);
    const std::size_t q = FirstOccurrence(s, ")", k);
    if (p == 0 || q == 0) return s;
    if (p < q) {
      for (std::size_t i = p + 1; i <= q - 1; ++i) At(s, i) = Upper(At(s, i));
    }
    // Moves past the ")" even when it stood before the "(", so in ")(a)" the stray one is skipped
    // and the "a" is still raised.
    k = q + 1;
  }
}

// Position of the last dot, or one past the end when there is none, so that the extension is then
// empty. "song.mp3" gives 5, and a leading dot counts too.
inline std::size_t ExtensionStart(const std::string& s) {
  for (std::size_t p = s.size(); p >= 1; --p) {
    if (s[p - 1] == '.') return p;
  }
  return s.size() + 1;
}

// The sum of two numbers written in decimal.
inline std::string DecimalAdd(const std::string& a, const std::string& b) {
  std::string out;
  int carry = 0;
  // Adds from the last digit, treating missing digits as 0, and goes on while a carry is left:
  // "95" plus "7" gives 2, then 0, then 1, so "102".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    const int da = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
    const int db = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
    out.insert(out.begin(), char('0' + (da + db + carry) % 10));
    carry = (da + db + carry) / 10;
  }
  return out;
}

// The bytes of the UTF-8 sequence at 0-based `i`, or 1 for a byte outside
// one: a lead byte, then continuation bytes in the ranges Unicode allows.
inline std::size_t SequenceAt(const std::string& s, std::size_t i) {
  const auto b = [&](std::size_t k) { return k < s.size() ? int(std::uint8_t(s[k])) : -1; };
  const int lead = b(i);
  const auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
  if (in(lead, 0xc2, 0xdf) && in(b(i + 1), 0x80, 0xbf)) return 2;
  if (in(lead, 0xe0, 0xef)) {
    const int lo = lead == 0xe0 ? 0xa0 : 0x80, hi = lead == 0xed ? 0x9f : 0xbf;
    if (in(b(i + 1), lo, hi) && in(b(i + 2), 0x80, 0xbf)) return 3;
  }
  if (in(lead, 0xf0, 0xf4)) {
    const int lo = lead == 0xf0 ? 0x90 : 0x80, hi = lead == 0xf4 ? 0x8f : 0xbf;
    if (in(b(i + 1), lo, hi) && in(b(i + 2), 0x80, 0xbf) && in(b(i + 3), 0x80, 0xbf)) return 4;
  }
  return 1;
}

// The characters before the extension, counted from 1; those from `start`
// (from the end when negative), `count` of them, taken out.
inline std::string RemoveCharacters(const std::string& s, std::int64_t start, std::uint64_t count) {
  const std::size_t e = ExtensionStart(s);  // 1-based
  std::vector<std::string> characters;
  for (std::size_t i = 0; i + 1 < e; i += characters.back().size())
    characters.push_back(s.substr(i, SequenceAt(s, i)));
  const auto n = std::int64_t(characters.size());
  std::string out;
  for (std::int64_t p = 1; p <= n; ++p) {
    const std::int64_t from = start > 0 ? start : n + start + 1;  // 1-based, may lie outside
    const bool removed = count > 0 && start != 0 && p >= from && std::uint64_t(p - from) < count;
    if (!removed) out += characters[std::size_t(p - 1)];
  }
  return out + s.substr(e - 1);
}

inline std::string TransformName(std::string name, std::size_t ordinal, const RenameOptions& o) {
  if (o.RenameAll)
    name = o.KeepExtension ? o.BaseName + name.substr(ExtensionStart(name) - 1) : o.BaseName;
  name = RemoveCharacters(name, o.RemoveChars.start, o.RemoveChars.count);
  if (o.UnderscoresToSpaces) name = ReplaceAll(name, "_", " ");
  if (o.HyphensToSpaces) name = ReplaceAll(name, "-", " ");
  if (o.Substitute) name = ReplaceAll(name, o.FindText, o.ReplaceText);
  if (o.TitleCase) {
    for (char& c : name) c = Lower(c);
    name = CapitalizeAfter(CapitalizeAfter(name, '('), ' ');
  }
  if (o.NdToUpper) {
    name = ReplaceAll(name, "2d", "2D");
    name = ReplaceAll(name, "3d", "3D");
    name = ReplaceAll(name, "4d", "4D");
  }
  if (o.RomanToUpper) {
    name = ReplaceAll(name, "iii", "III");
    name = ReplaceAll(name, "ii", "II");
    name = ReplaceAll(name, "Ii", "II");
  }
  if (o.WordInitials) name = CapitalizeAfter(CapitalizeAfter(name, '('), ' ');
  if (o.UpperInParentheses) name = UppercaseInParentheses(name);
  if (o.CollapseSpaces) name = ReplaceAll(name, "  ", " ");
  if (o.Insert) {
    using O = RenameOptions;
    std::string value = o.InsertText;
    if (o.InsertKind == O::Kind::kNumber) {
      // start + step x place, written out digit by digit: it may not fit 64 bits.
      std::string sum = "0";
      auto add = [&sum](std::uint64_t term, std::uint64_t times) {
        // sum += term x times, by doubling
        std::string product = "0";
        std::string base = std::to_string(term);
        for (std::uint64_t bit = 1; bit != 0 && bit <= times; bit <<= 1) {
          if (times & bit) product = DecimalAdd(product, base);
          base = DecimalAdd(base, base);
        }
        sum = DecimalAdd(sum, product);
      };
      add(o.NumberStart, 1);
      add(o.NumberStep, ordinal);
      value = sum;
      if (o.NumberWidth != O::kAutoWidth && value.size() < o.NumberWidth)
        value.insert(0, o.NumberWidth - value.size(), '0');
    }
    const std::string separator = o.SeparatorKind == O::Separator::kSpace ? " "
                                  : o.SeparatorKind == O::Separator::kSpaceHyphenSpace
                                      ? " - "
                                      : o.CustomSeparator;
    if (o.InsertPosition == O::Position::kStart) {
      name = value + separator + name;
    } else {
      const std::size_t p = o.IncludeExtension ? name.size() + 1 : ExtensionStart(name);
      name = name.substr(0, p - 1) + separator + value + name.substr(p - 1);
    }
  }
  if (o.Swap) {
    const std::string& s = o.SwapSeparator;
    const std::size_t p = FirstOccurrence(name, s, 1);
    const std::size_t e = ExtensionStart(name);
    if (p != 0 && p + s.size() < e) {
      const std::size_t after = p + s.size();
      name = name.substr(after - 1, e - after) + s + name.substr(0, p - 1) + name.substr(e - 1);
    }
  }
  if (o.LowerCase) {
    for (char& c : name) c = Lower(c);
  }
  if (o.FirstUpper && !name.empty()) At(name, 1) = Upper(At(name, 1));
  if (o.ExtensionCase != RenameOptions::LetterCase::kKeep) {
    for (std::size_t p = ExtensionStart(name); p <= name.size(); ++p)
      At(name, p) = o.ExtensionCase == RenameOptions::LetterCase::kLower ? Lower(At(name, p))
                                                                         : Upper(At(name, p));
  }
  return name;
}

// Whether the reference pipeline above knows every step `o` asks for: not
// the regular expressions, the transliteration, the Unicode case mapping
// or the portable names, which the fuzzers check by their properties.
inline bool Knows(const RenameOptions& o) {
  return !(o.Substitute && o.Regex) && !o.Transliterate && !o.UnicodeCase && !o.Portable;
}

// `text` as a pattern that matches it and nothing else: every ASCII
// character that is not a letter or a digit escaped.
inline std::string LiteralPattern(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::uint8_t(c) >= 0x80;
    if (!plain) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// `text` as a replacement that gives it back: "$" and "\" doubled.
inline std::string LiteralReplacement(const std::string& text) {
  std::string replacement;
  for (const char c : text) {
    if (c == '$' || c == '\\') replacement += c;
    replacement += c;
  }
  return replacement;
}

// Whether every byte of `s` is part of a UTF-8 sequence.
inline bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); i += SequenceAt(s, i))
    if (std::uint8_t(s[i]) >= 0x80 && SequenceAt(s, i) == 1) return false;
  return true;
}

// The rules of a portable name, each checked on its own: valid UTF-8, no
// control or forbidden character, at most 255 UTF-16 units, no trailing dot
// or space, not empty, no device's name before the first dot.
inline bool FollowsPortableRules(const std::string& s) {
  if (s.empty() || !ValidUtf8(s) || s.back() == '.' || s.back() == ' ') return false;
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size(); i += SequenceAt(s, i)) {
    const auto c = std::uint8_t(s[i]);
    if (c < 0x20 || c == 0x7f ||
        std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos)
      return false;
    if (c == 0xc2 && std::uint8_t(s[i + 1]) < 0xa0) return false;  // C1
    units += SequenceAt(s, i) == 4 ? 2 : 1;
  }
  if (units > 255) return false;
  std::string stem = s.substr(0, s.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = Upper(c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (stem == device) return false;
  return !(stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9');
}

}  // namespace zav::reference
