// SPDX-License-Identifier: MIT
#include "escape.h"

#include <cstddef>
#include <cstdint>

#include "engine/names/text_ops.h"

namespace zav {
namespace {

void AppendByteEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\x";
      AppendHex(out, byte, 2);
  }
}

// Code points that are valid but change how the line looks.
bool IsInvisibleControl(std::uint32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Length of the valid UTF-8 sequence at the start of `s` and its code
// point, or 0 when it is not valid (overlong, surrogate, beyond U+10FFFF, cut).
std::size_t DecodeUtf8(std::string_view s, std::uint32_t& code_point) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xbf)) return 0;
    code_point = (code_point << 6) | (byte & 0x3f);
  }
  return length;
}

}  // namespace

void AppendQuotedName(std::string& out, std::string_view name) {
  out += '"';
  std::size_t i = 0;
  while (i < name.size()) {
    // Runs of plain printable ASCII, the usual case, are copied in one go.
    std::size_t plain = i;
    while (plain < name.size()) {
      const auto byte = static_cast<unsigned char>(name[plain]);
      if (byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\') break;
      ++plain;
    }
    out.append(name, i, plain - i);
    i = plain;
    if (i == name.size()) break;

    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {  // a C0 control or DEL
      AppendByteEscape(out, byte);
      ++i;
      continue;
    }
    std::uint32_t code_point = 0;
    const std::size_t length = DecodeUtf8(name.substr(i), code_point);
    if (length == 0) {
      AppendByteEscape(out, byte);
      ++i;
    } else if (IsInvisibleControl(code_point)) {
      out += "\\u";
      AppendHex(out, code_point, 4);
      i += length;
    } else {
      out.append(name, i, length);
      i += length;
    }
  }
  out += '"';
}

}  // namespace zav
