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

// The code point of the valid UTF-8 sequence of `length` bytes `s` starts with.
std::uint32_t CodePoint(std::string_view s, std::size_t length) {
  std::uint32_t code_point = static_cast<unsigned char>(s[0]) & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i)
    code_point = (code_point << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
  return code_point;
}

// `name` with what could forge lines or terminal commands escaped; with
// `quoted`, '"' and '\' too, so that the text reads back between quotes.
void AppendEscaped(std::string& out, std::string_view name, bool quoted) {
  std::size_t i = 0;
  while (i < name.size()) {
    // Runs of plain printable ASCII, the usual case, are copied in one go.
    std::size_t plain = i;
    while (plain < name.size()) {
      const auto byte = static_cast<unsigned char>(name[plain]);
      if (byte < 0x20 || byte >= 0x7f || (quoted && (byte == '"' || byte == '\\'))) break;
      ++plain;
    }
    out.append(name, i, plain - i);
    i = plain;
    if (i == name.size()) break;

    const auto byte = static_cast<unsigned char>(name[i]);
    if (quoted && (byte == '"' || byte == '\\')) {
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
    const std::size_t length = Utf8Length(name.substr(i));
    if (length == 0) {
      AppendByteEscape(out, byte);
      ++i;
    } else if (const std::uint32_t code_point = CodePoint(name.substr(i), length);
               IsInvisibleControl(code_point)) {
      out += "\\u";
      AppendHex(out, code_point, 4);
      i += length;
    } else {
      out.append(name, i, length);
      i += length;
    }
  }
}

}  // namespace

void AppendQuotedName(std::string& out, std::string_view name) {
  out += '"';
  AppendEscaped(out, name, true);
  out += '"';
}

void AppendShownText(std::string& out, std::string_view text) {
  AppendEscaped(out, text, false);
}

}  // namespace zav
