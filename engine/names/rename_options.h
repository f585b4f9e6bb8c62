// SPDX-License-Identifier: MIT
// The options of one run and the pipeline that applies them to a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// Option values of one run. Each choice's values are in the order of the
// radio group behind it in the main window, whose item index converts to it;
// the first is the default.
struct RenameOptions {
  // What Insert puts into the name.
  enum class Kind { kNumber, kText };
  // Where Insert puts it.
  enum class Position { kStart, kEnd };
  // What stands between the inserted value and the name.
  enum class Separator { kSpace, kSpaceHyphenSpace, kCustom };
  // What ExtensionCase does to the extension's letters.
  enum class LetterCase { kKeep, kLower, kUpper };
  // Characters of the name before its extension to remove: `count` of them
  // from the 1-based character `start`, counted from the end when negative.
  struct CharRange {
    std::int64_t start = 1;
    std::uint64_t count = 0;  // 0: none
    bool operator==(const CharRange&) const = default;
  };

  // A pattern of tag fields (tag_pattern.h) whose expansion replaces the
  // old name's stem before every other step; empty: names come from the old
  // names alone.
  std::string FromTags;
  bool RenameAll = false;
  std::string BaseName = "Track";
  // With RenameAll, BaseName takes the place of the name before the
  // extension only: the extension stays.
  bool KeepExtension = false;
  CharRange RemoveChars;
  bool UnderscoresToSpaces = false;
  bool HyphensToSpaces = false;
  bool Substitute = false;
  std::string FindText;
  std::string ReplaceText;
  // FindText is a regular expression, ReplaceText a replacement that may
  // refer to its groups (regex_replace.h).
  bool Regex = false;
  // Letters and other characters made ASCII where they can be.
  bool Transliterate = false;
  // The case steps (TitleCase, WordInitials, UpperInParentheses, LowerCase,
  // FirstUpper, ExtensionCase) map every letter of a UTF-8 name, not only
  // A-Z and a-z.
  bool UnicodeCase = false;
  // Each word small but for its first character, capital; a word starts
  // the name and follows each " " and "(".
  bool TitleCase = false;
  bool NdToUpper = false;
  bool RomanToUpper = false;
  bool WordInitials = false;
  bool UpperInParentheses = false;
  bool CollapseSpaces = false;
  bool Insert = false;
  Kind InsertKind = Kind::kNumber;
  std::string InsertText;
  Position InsertPosition = Position::kStart;
  Separator SeparatorKind = Separator::kSpace;  // kCustom: CustomSeparator
  std::string CustomSeparator;
  bool IncludeExtension = false;
  bool Swap = false;
  std::string SwapSeparator = " - ";
  bool LowerCase = false;
  bool FirstUpper = false;
  LetterCase ExtensionCase = LetterCase::kKeep;
  // Last of all: a name every common file system takes (portable_name.h),
  // each character it cannot hold made PortableReplacement.
  bool Portable = false;
  std::string PortableReplacement = "_";
  // The running number Insert writes: NumberStart + NumberStep x the file's
  // 0-based place in the run, with leading zeros up to NumberWidth digits (a
  // longer number is written whole). kAutoWidth pads to the digits of the
  // run's largest number; a run resolves it before the first name.
  std::uint64_t NumberStart = 0;
  std::uint64_t NumberStep = 1;
  std::uint64_t NumberWidth = 0;
  static constexpr std::uint64_t kAutoWidth = UINT64_MAX;
  // The order the run takes its files in, which their running numbers
  // follow: by name (the listing's order, or NaturalOrder's), by the time
  // their contents last changed, by size, or by the date a photo was taken
  // (its EXIF DateTimeOriginal, else DateTimeDigitized, else the time it was
  // last changed). Ties, and files whose key cannot be read (put last), keep
  // the order of their names. kNatural is kName with NaturalOrder.
  enum class Order { kName, kNatural, kModified, kSize, kTaken };
  Order OrderBy = Order::kName;
  // Which files take part, and in which order (see name_filter.h): files
  // left out are not renamed and take no number. NaturalOrder compares the
  // names in natural order, for OrderBy's ties as well.
  bool NaturalOrder = false;
  std::vector<std::string> Include;
  std::vector<std::string> Exclude;
  bool FilterIgnoreCase = false;
  // Photo and media sets moved as one: the run's files that share a folder
  // and the name before the extension, and the sidecars named after a whole
  // file name, take one new name (their first file's that is not a sidecar:
  // .xmp, .thm, .srt, .pp3, .dop, .aae), each keeping its own extension, and
  // one running number; all of them or none (engine/run/companions.h).
  bool WithCompanions = false;

  bool operator==(const RenameOptions&) const = default;
};

// The new name of the file at 0-based `ordinal` of the listing. Pure: no
// side effects, cannot fail.
std::string TransformName(std::string_view name, std::size_t ordinal, const RenameOptions& options);

// The running number of the file at `ordinal`, as Insert writes it (a
// kAutoWidth left unresolved pads nothing).
std::string RunningNumber(std::size_t ordinal, const RenameOptions& options);

// The digits of the largest running number of a run over `files` files.
std::uint64_t RunningNumberDigits(std::size_t files, const RenameOptions& options);

// The same, reusing `name`'s storage (the per-file loop of a run uses this).
void TransformNameInPlace(std::string& name, std::size_t ordinal, const RenameOptions& options);

}  // namespace zav
