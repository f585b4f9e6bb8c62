// SPDX-License-Identifier: MIT
// Every option of a run, described once: its field, the window's caption, the
// command-line spelling and help. The command line's parser, help and shell
// completions, the fuzzers and the random runs all walk this table.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/names/rename_options.h"
#include "engine/names/tag_pattern.h"

namespace zav {

// One value of a choice option.
struct ChoiceValue {
  // Presets store this word and are read back by comparing it exactly, so changing it makes
  // presets that hold the old one fail with kBadValue.
  std::string_view spelling;  // on the command line: "number"
  std::string_view caption;   // the radio button's caption: "Numero d'ordine"
};

// One field of RenameOptions.
struct OptionInfo {
  enum class Type { kFlag, kText, kChoice, kNumber, kList, kRange };
  // Where the windows show the option: the main window's controls are fixed,
  // the options added since live in the preview window.
  enum class Window { kMain, kPreview };

  std::string_view field;     // the RenameOptions member: "UnderscoresToSpaces"
  std::string_view spelling;  // on the command line, after "--": "underscores-to-spaces"
  std::string_view caption;   // the control's caption, or that of the label beside it
  std::string_view help;      // one sentence for --help
  Type type;
  bool RenameOptions::*flag = nullptr;         // kFlag
  std::string RenameOptions::*text = nullptr;  // kText
  std::span<const ChoiceValue> choices = {};   // kChoice: in the enum's order
  int (*get_choice)(const RenameOptions&) = nullptr;
  void (*set_choice)(RenameOptions&, int) = nullptr;
  // The options this one needs to have any effect ("" when it always has),
  // and the test of them.
  std::string_view needs = {};
  bool (*effective)(const RenameOptions&) = nullptr;
  std::uint64_t RenameOptions::*number = nullptr;  // kNumber: from 0 to `max`
  std::uint64_t max = 0;
  // kNumber: the word that stands for RenameOptions::kAutoWidth ("" when none).
  std::string_view automatic = {};
  // kList: texts, one for each time the option is given.
  std::vector<std::string> RenameOptions::*list = nullptr;
  Window window = Window::kMain;
  // kRange: characters from a start to remove, written "START,COUNT"; the
  // start from 1 to `max` or from -1 to -`max`, the count from 0 to `max`.
  RenameOptions::CharRange RenameOptions::*range = nullptr;
};

namespace option_table_detail {

using O = RenameOptions;
using Type = OptionInfo::Type;

inline constexpr ChoiceValue kInsertKinds[] = {{"number", "Numero d'ordine"},
                                               {"text", "the field below it"}};
inline constexpr ChoiceValue kInsertPositions[] = {{"start", "Inizio"}, {"end", "Fine"}};
inline constexpr ChoiceValue kLetterCases[] = {
    {"keep", "Invariata"}, {"lower", "Minuscola"}, {"upper", "Maiuscola"}};
inline constexpr ChoiceValue kSeparatorKinds[] = {
    {"space", "Spazio"}, {"space-hyphen-space", "Spazio-Spazio"}, {"custom", "the field below"}};
inline constexpr ChoiceValue kOrders[] = {{"name", "Nome"},
                                          {"natural", "Ordine naturale"},
                                          {"modified", "Data di modifica"},
                                          {"size", "Dimensione"},
                                          {"taken", "Data dello scatto"}};

// The last two parameters may be left out for a flag that works on its own; one that depends on
// other options passes both, the wording and the test.
constexpr OptionInfo Flag(std::string_view field, std::string_view spelling,
                          std::string_view caption, std::string_view help, bool O::*member,
                          std::string_view needs = {},
                          bool (*effective)(const RenameOptions&) = nullptr) {
  // The values are matched to the members of OptionInfo by position, down to `effective`; the
  // members after it keep their defaults. A member added or moved before that point must be
  // followed here, in Text and in Choice.
  return {field,   spelling, caption, help,    Type::kFlag, member,
          nullptr, {},       nullptr, nullptr, needs,       effective};
}

// Unlike Flag, it has no defaults for `needs` and `effective`: a text is written out by
// DescribeOptions even when empty, so its entry must say when it counts.
constexpr OptionInfo Text(std::string_view field, std::string_view spelling,
                          std::string_view caption, std::string_view help, std::string O::*member,
                          std::string_view needs, bool (*effective)(const RenameOptions&)) {
  return {field,  spelling, caption, help,    Type::kText, nullptr,
          member, {},       nullptr, nullptr, needs,       effective};
}

// The member is a template argument because the two lambdas below have to become plain function
// pointers, which cannot capture. Each member thus gets its own pair of functions, with the enum
// type worked out from it.
template <auto Member>
constexpr OptionInfo Choice(std::string_view field, std::string_view spelling,
                            std::string_view caption, std::string_view help,
                            std::span<const ChoiceValue> values, std::string_view needs,
                            bool (*effective)(const RenameOptions&)) {
  using Enum = std::remove_cvref_t<decltype(std::declval<O>().*Member)>;
  // The cast back to the enum checks nothing, so a caller of `set_choice` must pass a position
  // within `values`. ParseValue does so by passing the index of the spelling it matched.
  return {field,
          spelling,
          caption,
          help,
          Type::kChoice,
          nullptr,
          nullptr,
          values,
          [](const O& o) { return int(o.*Member); },
          [](O& o, int value) { o.*Member = Enum(value); },
          needs,
          effective};
}

constexpr OptionInfo Number(std::string_view field, std::string_view spelling,
                            std::string_view caption, std::string_view help,
                            std::uint64_t O::*member, std::uint64_t max, std::string_view automatic,
                            std::string_view needs, bool (*effective)(const RenameOptions&)) {
  // The members for numbers come after a row of unused pointers, so they are set by name instead
  // of by position.
  OptionInfo info{field, spelling, caption, help, Type::kNumber};
  info.needs = needs;
  info.effective = effective;
  info.number = member;
  info.max = max;
  // An empty word means that the option has no automatic setting: OptionValue then prints plain
  // digits and ParseValue accepts nothing but a number.
  info.automatic = automatic;
  info.window = OptionInfo::Window::kPreview;
  return info;
}

constexpr OptionInfo List(std::string_view field, std::string_view spelling,
                          std::string_view caption, std::string_view help,
                          std::vector<std::string> O::*member) {
  // A list takes no `needs` and no test: when it is empty it adds nothing to a description or a
  // preset, so there is nothing to suppress.
  OptionInfo info{field, spelling, caption, help, Type::kList};
  info.list = member;
  info.window = OptionInfo::Window::kPreview;
  return info;
}

constexpr OptionInfo Range(std::string_view field, std::string_view spelling,
                           std::string_view caption, std::string_view help,
                           RenameOptions::CharRange O::*member, std::uint64_t max) {
  OptionInfo info{field, spelling, caption, help, Type::kRange};
  info.range = member;
  info.max = max;
  info.window = OptionInfo::Window::kPreview;
  return info;
}

// Whether a step that changes letters' case is on: --unicode-case acts on them.
constexpr bool ChangesCase(const RenameOptions& o) {
  return o.TitleCase || o.WordInitials || o.UpperInParentheses || o.LowerCase || o.FirstUpper ||
         o.ExtensionCase != O::LetterCase::kKeep;
}

// Ignoring case matters as soon as there is one pattern of either kind to match.
constexpr bool Filters(const RenameOptions& o) {
  return !o.Include.empty() || !o.Exclude.empty();
}

// Whether the run writes its running number: inserted, or where a tag
// pattern names it ("%n%").
inline bool WritesNumber(const RenameOptions& o) {
  if (o.Insert && o.InsertKind == O::Kind::kNumber) return true;
  TagPattern pattern;
  TagPatternMistake mistake;
  return !o.FromTags.empty() && ParseTagPattern(o.FromTags, pattern, mistake) &&
         pattern.UsesNumber();
}

// The option as the preview window shows it, among the options the main
// window has no room for.
constexpr OptionInfo Preview(OptionInfo option) {
  option.window = OptionInfo::Window::kPreview;
  return option;
}

inline constexpr std::array kTable{
    Preview(Text("FromTags", "from-tags", "Nome dai tag",
                 "Build each name from the file's tags: a pattern of %artist%, %albumartist%, "
                 "%album%, %title%, %track%, %disc%, %year%, %genre%, %date%, %time%, %make%, "
                 "%model% (%track:2% pads with zeros, %% is \"%\"), the file's dates "
                 "%modified%, %created%, %taken% (%taken:YYYY-MM-DD hh.mm.ss%: YYYY YY MM DD "
                 "hh mm ss in local time, other characters kept; default YYYY-MM-DD) and the "
                 "running number %n% (%n:3%), the extension kept; a file lacking a field is not "
                 "renamed; several values of a field are joined with \", \"",
                 &O::FromTags, "a pattern", [](const O& o) { return !o.FromTags.empty(); })),
    Flag("RenameAll", "rename-all", "Rinomina tutto in",
         "\"Rinomina tutto in\": every name becomes the base name, extension dropped; turns on "
         "--insert with the running number, as the window does",
         &O::RenameAll),
    Text("BaseName", "base-name", "Rinomina tutto in",
         "The field beside \"Rinomina tutto in\": the common name (default \"Track\")",
         &O::BaseName, "--rename-all", [](const O& o) { return o.RenameAll; }),
    Preview(Flag("KeepExtension", "keep-extension", "Mantieni l'estensione",
                 "\"Mantieni l'estensione\": with --rename-all the base name replaces the name "
                 "before its extension, and the extension stays",
                 &O::KeepExtension, "--rename-all", [](const O& o) { return o.RenameAll; })),
    Range("RemoveChars", "remove-chars", "Rimuovi caratteri",
          "\"Rimuovi caratteri\": remove COUNT characters of the name before its extension, "
          "from character START (1 is the first; -1 the last, counting from the end)",
          &O::RemoveChars, 1000),
    Flag("UnderscoresToSpaces", "underscores-to-spaces", "Cambia '_' in spazi",
         "\"Cambia '_' in spazi\": turn every \"_\" into a space", &O::UnderscoresToSpaces),
    Flag("HyphensToSpaces", "hyphens-to-spaces", "Cambia '-' in spazi",
         "\"Cambia '-' in spazi\": turn every \"-\" into a space", &O::HyphensToSpaces),
    Flag("Substitute", "substitute", "Sostituisci",
         "\"Sostituisci\": replace every --find-text by --replace-text", &O::Substitute),
    Text("FindText", "find-text", "Sostituisci",
         "The field after \"Sostituisci\": the text to replace (empty: nothing replaced)",
         &O::FindText, "--substitute", [](const O& o) { return o.Substitute; }),
    Text("ReplaceText", "replace-text", "con",
         "The field after \"con\": the replacement (empty: the text is deleted)", &O::ReplaceText,
         "--substitute", [](const O& o) { return o.Substitute; }),
    Preview(Flag("Regex", "regex", "Espressione regolare",
                 "\"Espressione regolare\": --find-text is a regular expression (PCRE2), and "
                 "--replace-text may hold $1 to $99, ${name}, $0, \\1 to \\9 and $$ for \"$\"; "
                 "a pattern with a mistake is refused before any rename",
                 &O::Regex, "--substitute", [](const O& o) { return o.Substitute; })),
    Preview(Flag("Transliterate", "transliterate", "Traslittera in ASCII",
                 "\"Traslittera in ASCII\": letters with accents and those of other scripts "
                 "become ASCII (\"Ærøskøbing Café\" becomes \"AEroskobing Cafe\")",
                 &O::Transliterate)),
    Preview(Flag("UnicodeCase", "unicode-case", "Maiuscole e minuscole Unicode",
                 "\"Maiuscole e minuscole Unicode\": the case steps change every letter, not "
                 "only A-Z (\"È\", \"ß\"); a name that is not UTF-8 keeps the A-Z rule",
                 &O::UnicodeCase, "a step that changes case", ChangesCase)),
    Preview(Flag("TitleCase", "title-case", "Iniziali maiuscole, resto minuscolo",
                 "\"Iniziali maiuscole, resto minuscolo\": each word's first letter capital and "
                 "the rest small (\"PINK FLOYD\" becomes \"Pink Floyd\"), a word starting "
                 "the name and after each space or \"(\"",
                 &O::TitleCase)),
    Flag("NdToUpper", "nd-to-upper", "Converti nd in nD",
         "\"Converti nd in nD\": 2d, 3d, 4d become 2D, 3D, 4D", &O::NdToUpper),
    Flag("RomanToUpper", "roman-to-upper", "Maiuscola numeri romani",
         "\"Maiuscola numeri romani\": ii, iii become II, III", &O::RomanToUpper),
    Flag("WordInitials", "word-initials", "Maiuscola l'iniziale di ogni parola",
         "\"Maiuscola l'iniziale di ogni parola\": capitalise the first letter, and each "
         "letter after a space or \"(\"",
         &O::WordInitials),
    Flag("UpperInParentheses", "upper-in-parentheses", "Maiuscola parole tra parentesi",
         "\"Maiuscola parole tra parentesi\": capitalise the text inside round brackets",
         &O::UpperInParentheses),
    Flag("CollapseSpaces", "collapse-spaces", "Elimina doppi spazi",
         "\"Elimina doppi spazi\": replace each pair of spaces by one", &O::CollapseSpaces),
    Flag("Insert", "insert", "Inserisci",
         "\"Inserisci\": insert the running number or a text, with a separator", &O::Insert),
    Choice<&O::InsertKind>("InsertKind", "insert-kind", " Stringa da inserire ",
                           "\" Stringa da inserire \": \"Numero d'ordine\" (number, the "
                           "default) or the field below it (text)",
                           kInsertKinds, "--insert", [](const O& o) { return o.Insert; }),
    Text("InsertText", "insert-text", " Stringa da inserire ",
         "The field of \" Stringa da inserire \": the text inserted with --insert-kind text",
         &O::InsertText, "--insert --insert-kind text",
         [](const O& o) { return o.Insert && o.InsertKind == O::Kind::kText; }),
    Choice<&O::InsertPosition>("InsertPosition", "insert-position", " Posizione ",
                               "\" Posizione \": \"Inizio\" (start, the default) or \"Fine\" (end)",
                               kInsertPositions, "--insert", [](const O& o) { return o.Insert; }),
    Choice<&O::SeparatorKind>("SeparatorKind", "separator-kind", "Separatore",
                              "\"Separatore\": \"Spazio\" (space, the default), "
                              "\"Spazio-Spazio\" (\" - \") or the field below them (custom)",
                              kSeparatorKinds, "--insert", [](const O& o) { return o.Insert; }),
    Text("CustomSeparator", "custom-separator", "Separatore",
         "The field of \"Separatore\": the separator of --separator-kind custom",
         &O::CustomSeparator, "--insert --separator-kind custom",
         [](const O& o) { return o.Insert && o.SeparatorKind == O::Separator::kCustom; }),
    Flag("IncludeExtension", "include-extension", "Considera anche l'estensione",
         "\"Considera anche l'estensione\": insert at the end after the extension, not "
         "before it",
         &O::IncludeExtension, "--insert --insert-position end",
         [](const O& o) { return o.Insert && o.InsertPosition == O::Position::kEnd; }),
    Flag("Swap", "swap", "Inverti separazione da",
         "\"Inverti separazione da\": swap the parts before and after --swap-separator, "
         "extension kept at the end",
         &O::Swap),
    Text("SwapSeparator", "swap-separator", "Inverti separazione da",
         "The field beside \"Inverti separazione da\" (default \" - \")", &O::SwapSeparator,
         "--swap", [](const O& o) { return o.Swap; }),
    Flag("LowerCase", "lower-case", "Converti in minuscole",
         "\"Converti in minuscole\": turn every capital A-Z into a small letter", &O::LowerCase),
    Flag("FirstUpper", "first-upper", "Maiuscola iniziale",
         "\"Maiuscola iniziale\": capitalise the first character", &O::FirstUpper),
    Preview(Choice<&O::ExtensionCase>(
        "ExtensionCase", "extension-case", "Estensione",
        "\"Estensione\": the extension's letters as they are (keep, the default), small "
        "(lower: \".JPG\" becomes \".jpg\") or capital (upper)",
        kLetterCases, {}, nullptr)),
    Preview(Flag("Portable", "portable", "Nomi validi ovunque",
                 "\"Nomi validi ovunque\": last of all, make each name one that Windows, FAT, "
                 "exFAT, Android and macOS take: <>:\"/\\|?* and control characters replaced, "
                 "composed (NFC), at most 255 UTF-16 units (cut before the extension), no "
                 "trailing dot or space, \"_\" after a device name such as CON or LPT1",
                 &O::Portable)),
    Preview(Text("PortableReplacement", "portable-replacement", "Al loro posto",
                 "\"Al loro posto\": what replaces each character --portable refuses (default "
                 "\"_\"; empty: the character is removed)",
                 &O::PortableReplacement, "--portable", [](const O& o) { return o.Portable; })),
    Number("NumberStart", "number-start", "Numera da", "The first running number (default 0)",
           &O::NumberStart, 1'000'000'000'000'000'000, "", "--insert, or %n% in --from-tags",
           WritesNumber),
    Number("NumberStep", "number-step", "Passo",
           "What each file adds to the running number (default 1)", &O::NumberStep,
           1'000'000'000'000, "", "--insert, or %n% in --from-tags", WritesNumber),
    Number("NumberWidth", "number-width", "Cifre",
           "Leading zeros up to this many digits (default 0: none); auto: as many as the "
           "run's largest number has",
           &O::NumberWidth, 64, "auto", "--insert, or %n% in --from-tags", WritesNumber),
    Preview(Choice<&O::OrderBy>(
        "OrderBy", "order", "Ordina per",
        "\"Ordina per\": the order the files take their running numbers in: name (the "
        "default, by their names), natural (as --natural-order), modified (the time each "
        "last changed), size, or taken (the date a photo was taken, from its EXIF data, else "
        "its modified time); ties keep the order of the names",
        kOrders, "", nullptr)),
    Preview(Flag("NaturalOrder", "natural-order", "Ordine naturale",
                 "Take the files in natural order (\"track 2\" before \"track "
                 "10\"), not in the order of their names' characters; with --order "
                 "modified, size or taken, files that tie",
                 &O::NaturalOrder)),
    List("Include", "include", "Includi",
         "Take only the files whose name matches this shell pattern (*, ?, [...]); may be "
         "given several times",
         &O::Include),
    List("Exclude", "exclude", "Escludi",
         "Leave out the files whose name matches this shell pattern; may be given several "
         "times",
         &O::Exclude),
    Preview(Flag("FilterIgnoreCase", "filter-ignore-case", "Ignora maiuscole",
                 "Match --include and --exclude with A-Z and a-z alike", &O::FilterIgnoreCase,
                 "--include or --exclude", Filters)),
    Preview(Flag("WithCompanions", "with-companions", "Con i file associati",
                 "\"Con i file associati\": files that share the name before the extension "
                 "(IMG_0001.CR2, IMG_0001.JPG, IMG_0001.xmp) and sidecars named after a whole "
                 "name (IMG_0001.CR2.xmp) move as one set: one new name, made from the first "
                 "that is not a sidecar (.xmp .thm .srt .pp3 .dop .aae), each keeping its own "
                 "extension, all or none; the running number counts the sets; a sidecar whose "
                 "main file is not renamed with it keeps its name",
                 &O::WithCompanions)),
};

}  // namespace option_table_detail

// The options in the order of RenameOptions, which is the order of the
// steps they take part in.
inline constexpr const auto& kOptionTable = option_table_detail::kTable;

// The value of `option` in `o`, as a description shows it: "on"/"off", the
// text, or the choice's spelling.
inline std::string OptionValue(const OptionInfo& option, const RenameOptions& o) {
  switch (option.type) {
    case OptionInfo::Type::kFlag:
      return o.*option.flag ? "on" : "off";
    case OptionInfo::Type::kText:
      return o.*option.text;
    case OptionInfo::Type::kList: {
      std::string all;
      for (const std::string& text : o.*option.list)
        all.append(all.empty() ? "" : " ").append(text);
      return all;
    }
    case OptionInfo::Type::kNumber:
      if (o.*option.number == RenameOptions::kAutoWidth && !option.automatic.empty())
        return std::string(option.automatic);
      return std::to_string(o.*option.number);
    case OptionInfo::Type::kRange: {
      const RenameOptions::CharRange& range = o.*option.range;
      return std::to_string(range.start) + "," + std::to_string(range.count);
    }
    case OptionInfo::Type::kChoice: {
      const auto value = std::size_t(option.get_choice(o));
      return value < option.choices.size() ? std::string(option.choices[value].spelling)
                                           : std::to_string(value);
    }
  }
  return {};
}

// Reads "START,COUNT" for a kRange option whose bound is `max`: a start
// from 1 to max or from -1 to -max, and a count from 0 to max. False, and
// `range` unchanged, for any other text.
bool ParseRange(std::string_view text, std::uint64_t max, RenameOptions::CharRange& range);

// The options that take effect, as zavfiles-cli would take them, in the
// table's order: each flag that is on, each text, and each choice and
// number off its default; an option whose `needs` are not met is left out.
std::string DescribeOptions(const RenameOptions& options);

// One option of a text DescribeOptions wrote, read back: its row of the
// table and its value as written, unquoted ("" for a flag). A word that
// names no option of this table (one that another version wrote) has no
// row, and the word itself, unquoted, as its value.
struct DescribedOption {
  const OptionInfo* option = nullptr;
  std::string value;
};
std::vector<DescribedOption> ReadDescribedOptions(std::string_view text);

}  // namespace zav
