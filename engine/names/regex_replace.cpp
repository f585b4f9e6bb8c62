// SPDX-License-Identifier: MIT
#include "engine/names/regex_replace.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/names/text_ops.h"
#include "engine/names/unicode_text.h"

namespace zav {
namespace {

struct FreeCode {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct FreeMatchContext {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using Code = std::unique_ptr<pcre2_code, FreeCode>;
using MatchData = std::unique_ptr<pcre2_match_data, FreeMatchData>;

// UTF-8 names: by characters, \w and the like as Unicode has them, and no
// \C, which would match half a character.
constexpr std::uint32_t kUtfOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
// Other names: by bytes, and no (*UTF) in the pattern asking otherwise.
constexpr std::uint32_t kByteOptions = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;

// The characters of `text` before byte `end`.
std::size_t Characters(std::string_view text, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < end && i < text.size(); ++count) {
    const std::size_t length = Utf8Length(text.substr(i));
    i += length == 0 ? 1 : length;
  }
  return count;
}

Code Compile(std::string_view pattern, std::uint32_t options, RegexMistake* mistake) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &error, &offset, nullptr));
  if (!code) {
    if (mistake) {
      PCRE2_UCHAR words[256];
      const int length = pcre2_get_error_message(error, words, sizeof words);
      mistake->where = RegexMistake::Where::kPattern;
      mistake->message.assign(reinterpret_cast<const char*>(words),
                              length > 0 ? std::size_t(length) : 0);
      mistake->offset = Characters(pattern, offset);
    }
    return code;
  }
  // Without a JIT the interpreter matches, under the same limits.
  (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

// One piece of a replacement: a text as it is, or a group of the match.
struct Piece {
  std::string text;
  int group = -1;
};

std::uint32_t GroupCount(const pcre2_code* code) {
  std::uint32_t count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The pieces of `replacement` for `code`; false, with the mistake, when it
// names a group the pattern does not have.
bool ParseReplacement(std::string_view replacement, const pcre2_code* code,
                      std::vector<Piece>& pieces, RegexMistake& mistake) {
  const std::uint32_t groups = GroupCount(code);
  const auto refuse = [&](std::size_t at, std::string message) {
    mistake.where = RegexMistake::Where::kReplacement;
    mistake.message = std::move(message);
    mistake.offset = Characters(replacement, at);
    return false;
  };
  const auto literal = [&pieces](std::string_view text) {
    if (pieces.empty() || pieces.back().group >= 0) pieces.emplace_back();
    pieces.back().text.append(text);
  };
  const auto group = [&](std::size_t at, std::uint32_t number) {
    if (number > groups)
      return refuse(at, "no group " + std::to_string(number) + " in the pattern (it has " +
                            std::to_string(groups) + ")");
    pieces.push_back({{}, int(number)});
    return true;
  };
  const std::size_t n = replacement.size();
  for (std::size_t i = 0; i < n;) {
    const char c = replacement[i];
    const char next = i + 1 < n ? replacement[i + 1] : '\0';
    if (c == '$' && next == '$') {
      literal("$");
      i += 2;
    } else if (c == '$' && IsDigit(next)) {
      std::uint32_t number = std::uint32_t(next - '0');
      std::size_t length = 2;
      if (number > 0 && i + 2 < n && IsDigit(replacement[i + 2]) &&
          number * 10 + std::uint32_t(replacement[i + 2] - '0') <= groups) {
        number = number * 10 + std::uint32_t(replacement[i + 2] - '0');
        length = 3;
      }
      if (!group(i, number)) return false;
      i += length;
    } else if (c == '$' && next == '{') {
      const std::size_t close = replacement.find('}', i + 2);
      if (close == std::string_view::npos) return refuse(i, "\"${\" without its \"}\"");
      const std::string name(replacement.substr(i + 2, close - i - 2));
      if (name.empty()) return refuse(i, "\"${}\" names no group");
      if (name.size() <= 2 && IsDigit(name[0]) && (name.size() == 1 || IsDigit(name[1]))) {
        if (!group(i, std::uint32_t(std::stoi(name)))) return false;
      } else {
        const int number =
            pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
        if (number == PCRE2_ERROR_NOUNIQUESUBSTRING)
          return refuse(i, "more than one group is named \"" + name + "\"");
        if (number < 0) return refuse(i, "no group is named \"" + name + "\"");
        pieces.push_back({{}, number});
      }
      i = close + 1;
    } else if (c == '\\' && next >= '1' && next <= '9') {
      if (!group(i, std::uint32_t(next - '0'))) return false;
      i += 2;
    } else if (c == '\\' && next == '\\') {
      literal("\\");
      i += 2;
    } else {
      literal(replacement.substr(i, 1));
      ++i;
    }
  }
  return true;
}

// The pattern and replacement last used on this thread, compiled. A run
// asks for the same pair for each of its names.
struct Compiled {
  std::string pattern, replacement;
  RegexMistake mistake;
  Code utf, bytes;  // `bytes` compiled when a name first needs it
  bool bytes_tried = false;
  MatchData utf_data, bytes_data;
  std::unique_ptr<pcre2_match_context, FreeMatchContext> context;
  std::vector<Piece> pieces;

  Compiled(std::string_view p, std::string_view r) : pattern(p), replacement(r) {
    utf = Compile(pattern, kUtfOptions, &mistake);
    if (!utf) return;
    if (!ParseReplacement(replacement, utf.get(), pieces, mistake)) return;
    utf_data.reset(pcre2_match_data_create_from_pattern(utf.get(), nullptr));
    context.reset(pcre2_match_context_create(nullptr));
    if (context) {
      pcre2_set_match_limit(context.get(), kRegexMatchLimit);
      pcre2_set_depth_limit(context.get(), kRegexDepthLimit);
    }
  }

  bool Usable() const { return !mistake && utf_data && context; }

  const pcre2_code* Bytes() {
    if (!bytes_tried) {
      bytes_tried = true;
      // Compiled as bytes, a pattern may hold what only characters allow
      // (\x{100}): then the names that are not UTF-8 are left as they are.
      bytes = Compile(pattern, kByteOptions, nullptr);
      if (bytes && GroupCount(bytes.get()) == GroupCount(utf.get()))
        bytes_data.reset(pcre2_match_data_create_from_pattern(bytes.get(), nullptr));
      else
        bytes.reset();
    }
    return bytes_data ? bytes.get() : nullptr;
  }
};

Compiled& CompiledFor(std::string_view pattern, std::string_view replacement) {
  thread_local std::unique_ptr<Compiled> last;
  if (!last || last->pattern != pattern || last->replacement != replacement)
    last = std::make_unique<Compiled>(pattern, replacement);
  return *last;
}

}  // namespace

RegexMistake CheckRegex(std::string_view pattern, std::string_view replacement) {
  return CompiledFor(pattern, replacement).mistake;
}

void RegexReplaceAll(std::string& name, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return;
  Compiled& compiled = CompiledFor(pattern, replacement);
  if (!compiled.Usable()) return;
  const bool utf = IsUtf8(name);
  const pcre2_code* code = utf ? compiled.utf.get() : compiled.Bytes();
  if (!code) return;
  pcre2_match_data* data = utf ? compiled.utf_data.get() : compiled.bytes_data.get();
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(name.data());
  const std::size_t size = name.size();
  const std::uint32_t checked = utf ? PCRE2_NO_UTF_CHECK : 0;

  std::string out;
  std::size_t copied = 0;  // the name up to here is in `out`
  std::size_t start = 0;
  std::uint32_t retry = 0;  // after an empty match: a non-empty one there, or none
  bool matched = false;
  while (start <= size) {
    const int rc =
        pcre2_match(code, subject, size, start, checked | retry, data, compiled.context.get());
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (retry == 0) break;
      // Nothing but the empty match at `start`: go on after its character.
      retry = 0;
      if (start == size) break;
      const std::size_t length = utf ? Utf8Length(std::string_view(name).substr(start)) : 0;
      start += length == 0 ? 1 : length;
      continue;
    }
    if (rc < 0) return;  // past a limit: the name stays as it was
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const std::size_t begin = ovector[0], end = ovector[1];
    if (begin < copied || end < begin) return;  // \K made a match no replacement can take
    if (!matched) out.reserve(size + 16);
    matched = true;
    out.append(name, copied, begin - copied);
    for (const Piece& piece : compiled.pieces) {
      if (piece.group < 0) {
        out.append(piece.text);
        continue;
      }
      const auto g = std::size_t(piece.group);
      if (g < std::size_t(rc) && ovector[2 * g] != PCRE2_UNSET)
        out.append(name, ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
    }
    copied = end;
    start = end;
    retry = begin == end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  if (!matched) return;
  out.append(name, copied, std::string::npos);
  name.swap(out);
}

}  // namespace zav
