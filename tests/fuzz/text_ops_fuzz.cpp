// SPDX-License-Identifier: MIT
// Fuzzes the text operations and the listing order with arbitrary bytes,
// checking each result against the literal rules and the properties every
// name must keep (length, untouched non-ASCII bytes, a total order).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "tests/fuzz/reference.h"
#include "tests/support/listing_order.h"
#include "tests/support/portable_check.h"
#include "tests/support/property_check.h"

namespace {

using zav::testing::Check;

// The ranges are spelled out, so no locale takes part, and a byte from 0x80 up is no letter
// whether char is signed or not.
bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Same length, and every byte that differs is an ASCII letter changed case.
bool OnlyCaseChanged(const std::string& before, const std::string& after) {
  // The loop reads both texts at the same index, so a difference in length has to end the
  // comparison before it starts.
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    // Folding both bytes accepts a change in either direction: 'a' to 'A' passes, while 'a' to 'b'
    // fails, as does a change to a digit or a byte of a UTF-8 sequence.
    if (!IsAsciiLetter(before[i]) ||
        zav::reference::Lower(before[i]) != zav::reference::Lower(after[i]))
      return false;
  }
  return true;
}

void CheckCase(const std::string& name) {
  std::string upper = name;
  zav::AsciiUpper(upper);
  std::string lower = name;
  zav::AsciiLower(lower);
  Check(OnlyCaseChanged(name, upper) && OnlyCaseChanged(name, lower), "case: only letters change");
  for (std::size_t i = 0; i < name.size(); ++i) {
    Check(upper[i] < 'a' || upper[i] > 'z', "AsciiUpper leaves no a-z");
    Check(lower[i] < 'A' || lower[i] > 'Z', "AsciiLower leaves no A-Z");
    // The text form and the single-character form are separate overloads, so they are held against
    // each other at every position.
    Check(upper[i] == zav::AsciiUpper(name[i]) && lower[i] == zav::AsciiLower(name[i]),
          "text and character case agree");
  }
}

void CheckReplaceAll(const std::string& name, const std::string& find,
                     const std::string& replacement) {
  std::string out = name;
  zav::ReplaceAll(out, find, replacement);
  Check(out == zav::reference::ReplaceAll(name, find, replacement), "ReplaceAll follows the rules");
  if (find.empty()) Check(out == name, "ReplaceAll with an empty find changes nothing");
  if (replacement.size() <= find.size()) Check(out.size() <= name.size(), "ReplaceAll cannot grow");
  if (!find.empty() && replacement.size() > find.size()) {
    // The scan resumes after the inserted text, so each match uses up find.size() bytes of the
    // original name. With 7 bytes, a find of 2 and a replacement of 5, at most 3 matches fit and
    // the result has at most 7 + 3 x 3 = 16 bytes. The test for an empty find above also keeps
    // this division from dividing by zero.
    const std::size_t most = name.size() / find.size();
    Check(out.size() <= name.size() + most * (replacement.size() - find.size()),
          "ReplaceAll grows at most once per occurrence");
  }
}

void CheckCapitalize(const std::string& name, char delimiter) {
  std::string out = name;
  zav::CapitalizeAfter(out, delimiter);
  Check(out == zav::reference::CapitalizeAfter(name, delimiter),
        "CapitalizeAfter follows the rules");
  Check(OnlyCaseChanged(name, out), "CapitalizeAfter changes only case");
  out = name;
  zav::UppercaseInParentheses(out);
  Check(out == zav::reference::UppercaseInParentheses(name),
        "UppercaseInParentheses follows the rules");
  Check(OnlyCaseChanged(name, out), "UppercaseInParentheses changes only case");
}

// A negative start counts from the end of the part before the extension, and a start of 0 removes
// nothing. For "abc.mp3" with start -2 and count 1, the reference begins at 3 - 2 + 1 = 2 and
// gives "ac.mp3".
void CheckRemove(const std::string& name, std::int64_t start, std::uint64_t count) {
  std::string out = name;
  zav::RemoveCharacters(out, start, count);
  Check(out == zav::reference::RemoveCharacters(name, start, count),
        "RemoveCharacters follows the rules");
  Check(out.size() <= name.size(), "RemoveCharacters cannot grow");
}

// The Unicode mappings keep UTF-8 valid, and on any other name are A-Z's.
void CheckUnicodeCase(const std::string& name) {
  std::string lower = name, upper = name, first = name, words = name, brackets = name;
  zav::UnicodeLower(lower);
  zav::UnicodeUpperFrom(upper, 0);
  zav::UnicodeFirstUpper(first);
  zav::UnicodeCapitalizeAfter(words, ' ');
  zav::UnicodeUppercaseInParentheses(brackets);
  if (zav::IsUtf8(name)) {
    for (const std::string* s : {&lower, &upper, &first, &words, &brackets})
      Check(zav::reference::ValidUtf8(*s), "Unicode case keeps UTF-8 valid");
    // Lowering a second time must change nothing, which shows that no mapping yields a letter that
    // still has a smaller form.
    std::string again = lower;
    zav::UnicodeLower(again);
    Check(again == lower, "small letters stay small");
    // The comparisons below hold only for names that are not UTF-8; in a valid one, letters beyond
    // A-Z may change too.
    return;
  }
  std::string ascii = name;
  zav::AsciiLower(ascii);
  Check(lower == ascii, "not UTF-8: lower is A-Z's");
  ascii = name;
  zav::CapitalizeAfter(ascii, ' ');
  Check(words == ascii, "not UTF-8: initials are A-Z's");
  ascii = name;
  zav::UppercaseInParentheses(ascii);
  Check(brackets == ascii, "not UTF-8: brackets are A-Z's");
}

void CheckPortable(const std::string& name, const std::string& replacement) {
  std::string out = name;
  zav::MakePortable(out, replacement);
  Check(zav::reference::FollowsPortableRules(out), "MakePortable follows every rule");
  Check(zav::testing::IsPortable(out), "MakePortable's name is portable");
  if (zav::reference::FollowsPortableRules(name) && zav::IsUtf8(name)) {
    // Following the rules is not enough to stay unchanged: an "e" followed by a combining accent
    // is valid, yet composition joins the two. Only a name that composition leaves alone must come
    // back byte for byte.
    std::string nfc = name;
    zav::ComposeNfc(nfc);
    if (nfc == name) Check(out == name, "a portable name is left as it is");
  }
}

void CheckExtension(const std::string& name) {
  // The engine counts from 0 and gives the name's size when there is no dot. "a.txt" gives 1 here
  // and 2 in the reference; "abc" gives 3 and 4.
  const std::size_t e = zav::ExtensionStart(name);
  Check(e <= name.size(), "ExtensionStart within the name");
  // The reference counts positions from 1.
  Check(e + 1 == zav::reference::ExtensionStart(name), "ExtensionStart follows the rules");
}

// Sorting needs these properties to hold for arbitrary bytes. Only equal names may tie, so "a" and
// "A", though equal once folded, must still have a fixed order.
void CheckOrder(const std::string& a, const std::string& b, const std::string& c) {
  const bool ab = zav::ListingLess(a, b);
  const bool ba = zav::ListingLess(b, a);
  Check(!zav::ListingLess(a, a), "order is irreflexive");
  Check(!(ab && ba), "order is asymmetric");
  Check(ab || ba || a == b, "order is total");
  if (ab && zav::ListingLess(b, c)) Check(zav::ListingLess(a, c), "order is transitive");
  // Folding A-Z decides first, by unsigned bytes; plain bytes only break ties.
  if (zav::testing::Folded(a) != zav::testing::Folded(b))
    Check(ab == zav::testing::FoldedOrderLess(a, b), "order folds A-Z first");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string find = input.ConsumeRandomLengthString(32);
  const std::string replacement = input.ConsumeRandomLengthString(32);
  // The delimiters the pipeline uses, or any byte that has no case.
  char delimiter = input.ConsumeIntegral<char>();
  // Capitalizing can turn a letter into the delimiter itself. With 'A', the reference would turn
  // "aaab" into "AAAB", each new capital triggering the next, so the result would hang on when a
  // byte is compared.
  if (IsAsciiLetter(delimiter)) delimiter = input.ConsumeBool() ? '(' : ' ';
  // Both ranges reach past the ends of short names, so starts before the first character and
  // counts beyond the last are tried as well.
  const auto start = input.ConsumeIntegralInRange<std::int64_t>(-300, 300);
  const auto count = input.ConsumeIntegralInRange<std::uint64_t>(0, 300);
  const std::string other = input.ConsumeRandomLengthString(64);
  std::string name = input.ConsumeRemainingBytesAsString();
  // The reference shifts the rest of the name at each replacement, so its cost grows faster than
  // the length; the cap keeps one input quick.
  if (name.size() > 512) name.resize(512);

  CheckCase(name);
  CheckReplaceAll(name, find, replacement);
  CheckCapitalize(name, delimiter);
  CheckExtension(name);
  CheckRemove(name, start, count);
  CheckUnicodeCase(name);
  // The find text doubles as the replacement here, so MakePortable also gets replacements that are
  // themselves forbidden, empty or not UTF-8.
  CheckPortable(name, find);
  CheckOrder(name, other, find);
  return 0;
}
