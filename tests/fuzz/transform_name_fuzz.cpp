// SPDX-License-Identifier: MIT
// Fuzzes TransformName with arbitrary names and options: the result must be
// the one the literal pipeline gives, and keep the properties that hold for
// every name whatever the options.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_options.h"
#include "tests/fuzz/reference.h"
#include "tests/support/property_check.h"

namespace {

using zav::testing::Check;

zav::RenameOptions CaseStepsOnly(const zav::RenameOptions& o) {
  zav::RenameOptions only;
  only.NdToUpper = o.NdToUpper;
  only.RomanToUpper = o.RomanToUpper;
  only.WordInitials = o.WordInitials;
  only.TitleCase = o.TitleCase;
  only.ExtensionCase = o.ExtensionCase;
  only.UpperInParentheses = o.UpperInParentheses;
  only.LowerCase = o.LowerCase;
  only.FirstUpper = o.FirstUpper;
  return only;
}

// Every flag off, and the steps that have no flag (the extension's case,
// the characters removed) left out; the other texts and choices stay.
zav::RenameOptions FlagsOff(zav::RenameOptions o) {
  for (const auto& option : zav::kOptionTable)
    if (option.type == zav::OptionInfo::Type::kFlag) o.*option.flag = false;
  o.IncludeExtension = true;  // not a step of its own: changes nothing alone
  o.ExtensionCase = zav::RenameOptions::LetterCase::kKeep;
  o.RemoveChars.count = 0;
  return o;
}

// The longest name the options can make of a name of `length` bytes.
std::size_t LengthBound(std::size_t length, std::size_t ordinal, const zav::RenameOptions& o) {
  std::size_t n = o.RenameAll ? o.BaseName.size() + (o.KeepExtension ? length : 0) : length;
  const std::size_t find = o.FindText.size(), replacement = o.ReplaceText.size();
  if (o.Substitute && find > 0 && replacement > find) n += n / find * (replacement - find);
  if (o.Insert) {
    using O = zav::RenameOptions;
    // The number itself is checked against the reference above; here its length.
    n += o.InsertKind == O::Kind::kNumber ? zav::RunningNumber(ordinal, o).size()
                                          : o.InsertText.size();
    n += o.SeparatorKind == O::Separator::kSpace              ? 1
         : o.SeparatorKind == O::Separator::kSpaceHyphenSpace ? 3
                                                              : o.CustomSeparator.size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const zav::RenameOptions options = zav::fuzzing::ConsumeOptions(input);
  const auto ordinal = input.ConsumeIntegral<std::size_t>();
  std::string name = input.ConsumeRemainingBytesAsString();
  if (name.size() > 512) name.resize(512);

  const std::string out = zav::TransformName(name, ordinal, options);
  if (zav::reference::Knows(options)) {
    Check(out == zav::reference::TransformName(name, ordinal, options),
          "TransformName follows the thirteen steps and the plain new ones");
    Check(out.size() <= LengthBound(name.size(), ordinal, options), "output bounded by the inputs");
  }
  std::string in_place = name;
  zav::TransformNameInPlace(in_place, ordinal, options);
  Check(in_place == out, "in place gives the same name");

  // A text made a pattern that matches only itself replaces as the text does.
  if (options.Substitute && options.Regex && zav::reference::ValidUtf8(options.FindText)) {
    zav::RenameOptions literal = options, plain = options;
    literal.FindText = zav::reference::LiteralPattern(options.FindText);
    literal.ReplaceText = zav::reference::LiteralReplacement(options.ReplaceText);
    plain.Regex = false;
    Check(zav::TransformName(name, ordinal, literal) == zav::TransformName(name, ordinal, plain),
          "a literal pattern replaces as the text does");
  }
  if (options.Portable) {
    Check(zav::reference::FollowsPortableRules(out), "a portable name follows every rule");
    std::string again = out;
    zav::MakePortable(again, options.PortableReplacement);
    Check(again == out, "a portable name stays as it is");
    zav::ComposeNfc(again);
    Check(again == out, "a portable name is composed");
  }
  // On ASCII alone the mapping of every letter is that of A-Z.
  if (options.UnicodeCase && zav::IsAscii(name) && zav::IsAscii(zav::DescribeOptions(options))) {
    zav::RenameOptions ascii = options;
    ascii.UnicodeCase = false;
    Check(out == zav::TransformName(name, ordinal, ascii), "Unicode case of ASCII is A-Z's");
  }

  Check(zav::TransformName(name, ordinal, FlagsOff(options)) == name,
        "every flag off leaves the name unchanged");

  if (options.LowerCase && !options.Portable &&
      options.ExtensionCase != zav::RenameOptions::LetterCase::kUpper) {
    for (std::size_t i = options.FirstUpper ? 1 : 0; i < out.size(); ++i) {
      Check(out[i] < 'A' || out[i] > 'Z', "LowerCase leaves no A-Z");
    }
  }

  // The case steps alone change only ASCII letters, never a length or any
  // other byte.
  const std::string cased = zav::TransformName(name, ordinal, CaseStepsOnly(options));
  Check(cased.size() == name.size(), "case steps keep the length");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char before = static_cast<unsigned char>(name[i]);
    if (before >= 0x80) Check(cased[i] == name[i], "case steps leave non-ASCII bytes");
    Check(zav::AsciiLower(cased[i]) == zav::AsciiLower(name[i]), "case steps change only case");
  }
  return 0;
}
