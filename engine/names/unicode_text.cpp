// SPDX-License-Identifier: MIT
#include "engine/names/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringoptions.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

#include "engine/names/text_ops.h"

namespace zav {
namespace {

// The bytes of the character `text` starts with: a valid UTF-8 sequence, or
// one byte.
std::size_t CharacterLength(std::string_view text) noexcept {
  const std::size_t length = Utf8Length(text);
  return length == 0 ? 1 : length;
}

// Whether the Unicode mappings apply to `name`: UTF-8 with some byte past
// ASCII (on ASCII alone they are the ASCII ones).
bool NeedsUnicode(std::string_view name) noexcept {
  return !IsAscii(name) && IsUtf8(name);
}

enum class Mapping { kLower, kUpper, kTitle };

// Appends `text`, valid UTF-8, mapped; on ICU's failure, as it was.
void AppendMapped(std::string& out, std::string_view text, Mapping mapping) {
  const std::size_t size = out.size();
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece piece(text.data(), std::int32_t(text.size()));
  switch (mapping) {
    case Mapping::kLower:
      icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
      break;
    case Mapping::kUpper:
      icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
      break;
    case Mapping::kTitle:
      // The whole text as one word, its first character titled whatever it
      // is, the rest left alone.
      icu::CaseMap::utf8ToTitle(
          "", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT,
          nullptr, piece, sink, nullptr, status);
      break;
  }
  if (U_FAILURE(status)) {
    out.resize(size);
    out.append(text);
  }
}

void MapFrom(std::string& name, std::size_t from, Mapping mapping) {
  if (!NeedsUnicode(name)) {
    for (std::size_t i = from; i < name.size(); ++i)
      name[i] = mapping == Mapping::kLower ? AsciiLower(name[i]) : AsciiUpper(name[i]);
    return;
  }
  std::string out(name, 0, from);
  AppendMapped(out, std::string_view(name).substr(from), mapping);
  name.swap(out);
}

}  // namespace

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text)
    if (std::uint8_t(c) >= 0x80) return false;
  return true;
}

bool IsUtf8(std::string_view text) noexcept {
  while (!text.empty()) {
    if (std::uint8_t(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    const std::size_t length = Utf8Length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void UnicodeLower(std::string& name) {
  MapFrom(name, 0, Mapping::kLower);
}

void UnicodeLowerFrom(std::string& name, std::size_t from) {
  MapFrom(name, from, Mapping::kLower);
}

void UnicodeUpperFrom(std::string& name, std::size_t from) {
  MapFrom(name, from, Mapping::kUpper);
}

void UnicodeFirstUpper(std::string& name) {
  if (name.empty()) return;
  if (!NeedsUnicode(name)) {
    name[0] = AsciiUpper(name[0]);
    return;
  }
  const std::size_t first = CharacterLength(name);
  std::string out;
  out.reserve(name.size() + 4);
  AppendMapped(out, std::string_view(name).substr(0, first), Mapping::kTitle);
  out.append(name, first);
  name.swap(out);
}

void UnicodeCapitalizeAfter(std::string& name, char delimiter) {
  if (!NeedsUnicode(name)) {
    CapitalizeAfter(name, delimiter);
    return;
  }
  // No case mapping makes or unmakes an ASCII delimiter, so the delimiters
  // of the name as given are those of the name as it is changed.
  const std::string_view in = name;
  std::string out;
  out.reserve(in.size() + 8);
  std::size_t i = 0;
  bool initial = true;
  while (i < in.size()) {
    const std::size_t length = CharacterLength(in.substr(i));
    const std::string_view character = in.substr(i, length);
    if (initial && length > 1) {
      AppendMapped(out, character, Mapping::kTitle);
    } else {
      out += initial ? AsciiUpper(character.front()) : character.front();
      out.append(character.substr(1));
    }
    initial = character.front() == delimiter;
    i += length;
  }
  name.swap(out);
}

void UnicodeUppercaseInParentheses(std::string& name) {
  if (!NeedsUnicode(name)) {
    UppercaseInParentheses(name);
    return;
  }
  const std::string_view in = name;
  std::string out;
  out.reserve(in.size() + 8);
  std::size_t k = 0, copied = 0;
  for (;;) {
    const std::size_t p = in.find('(', k);
    const std::size_t q = in.find(')', k);
    if (p == std::string_view::npos || q == std::string_view::npos) break;
    if (p < q) {
      out.append(in.substr(copied, p + 1 - copied));
      AppendMapped(out, in.substr(p + 1, q - p - 1), Mapping::kUpper);
      copied = q;
    }
    k = q + 1;
  }
  out.append(in.substr(copied));
  name.swap(out);
}

void TransliterateToAscii(std::string& name) {
  if (!NeedsUnicode(name)) return;
  // Made once per thread: making one reads its rules, and one is not to be
  // used by two threads at once.
  thread_local const std::unique_ptr<icu::Transliterator> to_ascii = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    return U_FAILURE(status) ? nullptr : std::move(made);
  }();
  if (!to_ascii) return;
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), std::int32_t(name.size())));
  to_ascii->transliterate(text);
  std::string out;
  text.toUTF8String(out);
  name.swap(out);
}

void ComposeNfc(std::string& name) {
  if (!NeedsUnicode(name)) return;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return;
  const icu::StringPiece piece(name.data(), std::int32_t(name.size()));
  if (nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return;
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  status = U_ZERO_ERROR;
  nfc->normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_SUCCESS(status)) name.swap(out);
}

}  // namespace zav
