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

inline std::string TransformName(std::string name, std::size_t ordinal, const RenameOptions& o) {
  if (o.RenameAll) name = o.BaseName;
  if (o.UnderscoresToSpaces) name = ReplaceAll(name, "_", " ");
  if (o.HyphensToSpaces) name = ReplaceAll(name, "-", " ");
  if (o.Substitute) name = ReplaceAll(name, o.FindText, o.ReplaceText);
  if (o.NdToUpper) {
    name = ReplaceAll(name, "2d", "2D");
    name = ReplaceAll(name, "3d", "3D");
    name = ReplaceAll(name, "4d", "4D");
  }
  if (o.RomanToUpper) {
    // The longest form goes first: with "ii" first, "iii" would become "IIi" and no later line
    // would repair it.
    name = ReplaceAll(name, "iii", "III");
    name = ReplaceAll(name, "ii", "II");
    name = ReplaceAll(name, "Ii", "II");
  }
  if (o.WordInitials) name = CapitalizeAfter(CapitalizeAfter(name, '('), ' ');
  if (o.UpperInParentheses) name = UppercaseInParentheses(name);
  // One pass only, so a longer run is shortened but not reduced to one space: four spaces become
  // two.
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
        // Each set bit of `times` adds the matching doubling of `term`: 3 x 5 is 3 + 12. The test
        // for 0 ends the loop once the shift has pushed the bit out of 64 bits.
        for (std::uint64_t bit = 1; bit != 0 && bit <= times; bit <<= 1) {
          if (times & bit) product = DecimalAdd(product, base);
          base = DecimalAdd(base, base);
        }
        sum = DecimalAdd(sum, product);
      };
      add(o.NumberStart, 1);
      add(o.NumberStep, ordinal);
      value = sum;
      // Pads with zeros on the left, 7 at width 3 giving "007"; a longer number is not cut.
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
      // With "a.jpg", separator "-" and value "1", the result is "a-1.jpg", or "a-1.jpg" turned to
      // "a.jpg-1" when the extension is included.
      const std::size_t p = o.IncludeExtension ? name.size() + 1 : ExtensionStart(name);
      name = name.substr(0, p - 1) + separator + value + name.substr(p - 1);
    }
  }
  if (o.Swap) {
    const std::string& s = o.SwapSeparator;
    const std::size_t p = FirstOccurrence(name, s, 1);
    const std::size_t e = ExtensionStart(name);
    // At least one byte must lie between the separator and the extension. For "A - B.mp3" with " -
    // ", p is 2 and e is 6; 5 < 6 holds, and the name becomes "B - A.mp3".
    if (p != 0 && p + s.size() < e) {
      const std::size_t after = p + s.size();
      name = name.substr(after - 1, e - after) + s + name.substr(0, p - 1) + name.substr(e - 1);
    }
  }
  // Runs after the other steps, so it also lowers the extension and inserted text; the first
  // letter is raised afterwards or it would be lost.
  if (o.LowerCase) {
    for (char& c : name) c = Lower(c);
  }
  if (o.FirstUpper && !name.empty()) At(name, 1) = Upper(At(name, 1));
  return name;
}

}  // namespace zav::reference
