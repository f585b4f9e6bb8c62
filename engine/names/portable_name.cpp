// SPDX-License-Identifier: MIT
#include "engine/names/portable_name.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/names/text_ops.h"
#include "engine/names/unicode_text.h"

namespace zav {
namespace {

constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};

bool IsReserved(std::string_view stem) {
  for (const std::string_view device : kDevices)
    if (EqualIgnoringAsciiCase(stem, device)) return true;
  return stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9' &&
         (EqualIgnoringAsciiCase(stem.substr(0, 3), "COM") ||
          EqualIgnoringAsciiCase(stem.substr(0, 3), "LPT"));
}

// Appends `text` with each byte outside valid UTF-8, each control character
// and each forbidden character made `replacement`; returns whether any was.
bool AppendAllowed(std::string& out, std::string_view text, std::string_view replacement) {
  bool replaced = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = std::uint8_t(text[i]);
    if (byte < 0x80) {
      const bool refused = byte < 0x20 || byte == 0x7f || IsForbiddenCharacter(char(byte));
      if (refused) {
        out.append(replacement);
        replaced = true;
      } else {
        out += char(byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text.substr(i));
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    if (length == 0 || (length == 2 && byte == 0xc2 && std::uint8_t(text[i + 1]) < 0xa0)) {
      out.append(replacement);
      replaced = true;
      i += length == 0 ? 1 : length;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return replaced;
}

// The bytes of the longest start of `text` (valid UTF-8) within `units`
// UTF-16 units, ending between two characters.
std::size_t PrefixWithin(std::string_view text, std::size_t units) {
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    const std::size_t length = std::max<std::size_t>(1, Utf8Length(text.substr(i)));
    const std::size_t cost = length == 4 ? 2 : 1;
    if (used + cost > units) break;
    used += cost;
    i += length;
  }
  return i;
}

void DropTrailingDotsAndSpaces(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

}  // namespace

std::size_t Utf16Units(std::string_view text) noexcept {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = std::uint8_t(c);
    if ((byte & 0xc0) != 0x80) units += byte >= 0xf0 ? 2 : 1;
  }
  return units;
}

void MakePortable(std::string& name, std::string_view replacement) {
  // What would replace a character must itself be allowed.
  std::string allowed;
  AppendAllowed(allowed, replacement, {});
  std::string out;
  out.reserve(name.size());
  if (AppendAllowed(out, name, allowed)) name.swap(out);
  ComposeNfc(name);

  if (Utf16Units(name) > kPortableNameUnits) {
    const std::size_t e = ExtensionStart(name);
    const std::size_t extension = Utf16Units(std::string_view(name).substr(e));
    if (e > 0 && extension < kPortableNameUnits) {
      const std::size_t kept =
          PrefixWithin(std::string_view(name).substr(0, e), kPortableNameUnits - extension);
      name.erase(kept, e - kept);
    } else {
      name.resize(PrefixWithin(name, kPortableNameUnits));
    }
  }
  DropTrailingDotsAndSpaces(name);
  if (name.empty()) name = "_";

  std::size_t device = std::min(name.find('.'), name.size());
  while (device > 0 && name[device - 1] == ' ') --device;
  if (IsReserved(std::string_view(name).substr(0, device))) {
    name.insert(device, "_");
    // Only a name whose extension fills it can be over now: its end goes.
    if (Utf16Units(name) > kPortableNameUnits) {
      name.resize(PrefixWithin(name, kPortableNameUnits));
      DropTrailingDotsAndSpaces(name);
    }
  }
}

bool IsPortableText(std::string_view text) {
  std::string out;
  return !AppendAllowed(out, text, {});
}

}  // namespace zav
