// SPDX-License-Identifier: MIT
#include "engine/names/rename_options.h"

#include <cstdint>
#include <string>

#include "engine/names/portable_name.h"
#include "engine/names/regex_replace.h"
#include "engine/names/text_ops.h"
#include "engine/names/unicode_text.h"

namespace zav {
namespace {

// Builds a file's new name by running the enabled options over one string in a fixed order, each
// step working on what the steps before it left. TransformName copies the name and hands it to
// TransformNameInPlace, which does the work with the helpers here. The running number depends only
// on the ordinal and the options, so no state passes between calls. RunningNumber and
// RunningNumberDigits share the insert step's arithmetic and digits.
std::string_view SeparatorText(const RenameOptions& o) {
  switch (o.SeparatorKind) {
    case RenameOptions::Separator::kSpaceHyphenSpace:
      return " - ";
    case RenameOptions::Separator::kCustom:
      return o.CustomSeparator;
    default:
      return " ";
  }
}

// Wide enough for start + step x place of any run: the table bounds the
// start and the step, a run has fewer than 2^64 files.
__extension__ typedef unsigned __int128 Wide;

// Widened before multiplying, so the product cannot wrap at 64 bits. Start 5, step 10, ordinal 2
// gives 25.
Wide NumberAt(std::size_t ordinal, const RenameOptions& o) {
  return Wide(o.NumberStart) + Wide(o.NumberStep) * Wide(ordinal);
}

// Appends `value` in decimal with at least `width` digits.
void AppendDecimal(std::string& out, Wide value, std::uint64_t width) {
  // A 128-bit value has at most 39 digits; they are written backwards from the end.
  char digits[48];
  char* p = digits + sizeof digits;
  // Tested after the body, so zero still yields "0".
  do {
    *--p = char('0' + int(value % 10));
    value /= 10;
  } while (value != 0);
  const std::size_t size = std::size_t(digits + sizeof digits - p);
  // Width only pads: at width 3, 7 becomes "007" and 1234 stays whole.
  if (width != RenameOptions::kAutoWidth && width > size) out.append(width - size, '0');
  out.append(p, size);
}

void InsertValue(std::string& name, std::size_t ordinal, const RenameOptions& o) {
  // Outlives the branch below because value may view it until the insertion.
  std::string number;
  std::string_view value = o.InsertText;
  if (o.InsertKind == RenameOptions::Kind::kNumber) {
    AppendDecimal(number, NumberAt(ordinal, o), o.NumberWidth);
    value = number;
  }
  const std::string_view sep = SeparatorText(o);
  if (o.InsertPosition == RenameOptions::Position::kStart) {
    std::string out;
    out.reserve(value.size() + sep.size() + name.size());
    out.append(value).append(sep).append(name);
    name.swap(out);
    return;
  }
  const std::size_t at = o.IncludeExtension ? name.size() : ExtensionStart(name);
  // Both go in at the same index, so the separator, inserted second, pushes the value right:
  // "Song.mp3" becomes "Song01.mp3", then "Song 01.mp3".
  name.insert(at, value);
  name.insert(at, sep);
}

void SwapAround(std::string& name, std::string_view sep) {
  if (sep.empty()) return;
  const std::size_t p = name.find(sep);  // 0-based
  if (p == std::string::npos) return;
  const std::size_t e = ExtensionStart(name);
  const std::size_t after = p + sep.size();
  // A match reaching into the extension makes after exceed e, and the unsigned e - after below
  // would wrap.
  if (after >= e) return;  // nothing between the separator and the extension
  std::string out;
  out.reserve(name.size());
  // Splits at the first separator only: "A - B - C.mp3" becomes "B - C - A.mp3".
  out.append(name, after, e - after).append(sep).append(name, 0, p).append(name, e);
  name.swap(out);
}

// "Maiuscola l'iniziale di ogni parola": after "(", then after " ".
void CapitalizeWords(std::string& name, bool unicode) {
  if (unicode) {
    UnicodeCapitalizeAfter(name, '(');
    UnicodeCapitalizeAfter(name, ' ');
  } else {
    CapitalizeAfter(name, '(');
    CapitalizeAfter(name, ' ');
  }
}

void CaseExtension(std::string& name, const RenameOptions& o) {
  const std::size_t e = ExtensionStart(name);
  const bool lower = o.ExtensionCase == RenameOptions::LetterCase::kLower;
  if (o.UnicodeCase) {
    lower ? UnicodeLowerFrom(name, e) : UnicodeUpperFrom(name, e);
    return;
  }
  for (std::size_t i = e; i < name.size(); ++i)
    name[i] = lower ? AsciiLower(name[i]) : AsciiUpper(name[i]);
}

}  // namespace

// The thirteen steps of the window in their order, and between them the
// steps added since, each skipped while its option is off: the names with
// every added option off are those the thirteen steps make.
void TransformNameInPlace(std::string& name, std::size_t ordinal, const RenameOptions& o) {
  if (o.RenameAll) {
    if (o.KeepExtension)
      name.replace(0, ExtensionStart(name), o.BaseName);
    else
      name = o.BaseName;
  }
  if (o.RemoveChars.count > 0) RemoveCharacters(name, o.RemoveChars.start, o.RemoveChars.count);
  if (o.UnderscoresToSpaces) ReplaceAll(name, "_", " ");
  if (o.HyphensToSpaces) ReplaceAll(name, "-", " ");
  if (o.Substitute) {
    if (o.Regex)
      RegexReplaceAll(name, o.FindText, o.ReplaceText);
    else
      ReplaceAll(name, o.FindText, o.ReplaceText);
  }
  // Follows the substitution, so FindText is matched against the original letters, and precedes
  // the case steps, so they also act on the letters produced here.
  if (o.Transliterate) TransliterateToAscii(name);
  const bool unicode = o.UnicodeCase;
  if (o.TitleCase) {
    // Before the numerals' capitals, which it would undo.
    unicode ? UnicodeLower(name) : AsciiLower(name);
    CapitalizeWords(name, unicode);
  }
  if (o.NdToUpper) {
    ReplaceAll(name, "2d", "2D");
    ReplaceAll(name, "3d", "3D");
    ReplaceAll(name, "4d", "4D");
  }
  if (o.RomanToUpper) {
    // Longest first, or "iii" would end as "IIi"; "Ii" is what capitalized words leave of "ii".
    ReplaceAll(name, "iii", "III");
    ReplaceAll(name, "ii", "II");
    ReplaceAll(name, "Ii", "II");
  }
  if (o.WordInitials) CapitalizeWords(name, unicode);
  if (o.UpperInParentheses)
    unicode ? UnicodeUppercaseInParentheses(name) : UppercaseInParentheses(name);
  if (o.CollapseSpaces) ReplaceAll(name, "  ", " ");
  // Later steps still act on the inserted text: a swap on " - " turns "01 - Song.mp3" into "Song -
  // 01.mp3".
  if (o.Insert) InsertValue(name, ordinal, o);
  if (o.Swap) SwapAround(name, o.SwapSeparator);
  if (o.LowerCase) unicode ? UnicodeLower(name) : AsciiLower(name);
  if (o.FirstUpper && !name.empty()) {
    if (unicode)
      UnicodeFirstUpper(name);
    else
      name[0] = AsciiUpper(name[0]);
  }
  // After the whole-name case steps, so the extension's own setting wins.
  if (o.ExtensionCase != RenameOptions::LetterCase::kKeep) CaseExtension(name, o);
  if (o.Portable) MakePortable(name, o.PortableReplacement);
}

std::string RunningNumber(std::size_t ordinal, const RenameOptions& options) {
  std::string number;
  AppendDecimal(number, NumberAt(ordinal, options), options.NumberWidth);
  return number;
}

std::uint64_t RunningNumberDigits(std::size_t files, const RenameOptions& options) {
  std::string number;
  // The last ordinal is files - 1; no files counts as one, which avoids wrapping below zero. Width
  // 0 adds no padding: 12 files from 1 by 1 end at 12, so 2.
  AppendDecimal(number, NumberAt(files == 0 ? 0 : files - 1, options), 0);
  return number.size();
}

std::string TransformName(std::string_view name, std::size_t ordinal,
                          const RenameOptions& options) {
  std::string result(name);
  TransformNameInPlace(result, ordinal, options);
  return result;
}

}  // namespace zav
