// SPDX-License-Identifier: MIT
#include "engine/names/tag_pattern.h"

#include <algorithm>
#include <string_view>

#include "engine/names/reason_table.h"

namespace zav {
namespace {

// The twelve "no ... tag" follow TagField's order, each naming its field as
// kTagFieldNames spells it (checked below).
constexpr ReasonWords kTagWords[] = {
    {TagError::kNoArtist, N_("no artist tag")},
    {TagError::kNoAlbumArtist, N_("no albumartist tag")},
    {TagError::kNoAlbum, N_("no album tag")},
    {TagError::kNoTitle, N_("no title tag")},
    {TagError::kNoTrack, N_("no track tag")},
    {TagError::kNoDisc, N_("no disc tag")},
    {TagError::kNoYear, N_("no year tag")},
    {TagError::kNoGenre, N_("no genre tag")},
    {TagError::kNoDate, N_("no date tag")},
    {TagError::kNoTime, N_("no time tag")},
    {TagError::kNoMake, N_("no make tag")},
    {TagError::kNoModel, N_("no model tag")},
    {TagError::kUnknownFormat, N_("not a music or photo file whose tags can be read")},
    {TagError::kUnreadable, N_("tags cannot be read")},
    {TagError::kNotRegularFile, N_("not a regular file")},
    {TagError::kBadPattern, N_("the tag pattern is not valid")},
    {TagError::kNestsTooDeeply, N_("its tags nest too deeply to be read")},
    {TagError::kInflatesTooLarge, N_("its compressed tags unpack too large to be read")},
};

constexpr bool NamesEachField() {
  for (std::size_t i = 0; i < kTagFieldCount; ++i) {
    const std::string_view words = kTagWords[i].english;
    const std::string_view field = kTagFieldNames[i];
    if (kTagWords[i].code != int(TagError::kNoArtist) + int(i) ||
        words.size() != field.size() + 7 || !words.starts_with("no ") ||
        words.substr(3, field.size()) != field || !words.ends_with(" tag"))
      return false;
  }
  return true;
}
static_assert(NamesEachField());

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Appends `value` in its safe form (see ExpandTagPattern); padded with zeros
// to `width` when it is all digits.
void AppendSafe(std::string& out, std::string_view value, unsigned width) {
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  if (width > value.size() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    out.append(width - value.size(), '0');
  bool leading = true;
  for (const char c : value) {
    leading = leading && c == '.';
    const auto byte = static_cast<unsigned char>(c);
    out += leading || c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c;
  }
}

bool IsEmptyValue(const std::optional<std::string>& value) {
  return !value || std::all_of(value->begin(), value->end(), IsBlank);
}

}  // namespace

const std::error_category& TagCategory() noexcept {
  static const ReasonCategory category("zavfiles-tags", kTagWords);
  return category;
}

std::error_code make_error_code(TagError e) noexcept {
  return {static_cast<int>(e), TagCategory()};
}

std::error_code MissingTag(TagField field) noexcept {
  return TagError(int(TagError::kNoArtist) + int(field));
}

std::array<bool, kTagFieldCount> TagPattern::Uses() const {
  std::array<bool, kTagFieldCount> uses{};
  for (const Piece& piece : pieces)
    if (piece.field) uses[std::size_t(*piece.field)] = true;
  return uses;
}

bool ParseTagPattern(std::string_view text, TagPattern& pattern, TagPatternMistake& mistake) {
  using Kind = TagPatternMistake::Kind;
  pattern.pieces.clear();
  TagPattern::Piece piece;
  while (!text.empty()) {
    const std::size_t percent = text.find('%');
    piece.literal.append(text.substr(0, percent));
    if (percent == std::string_view::npos) break;
    text.remove_prefix(percent + 1);
    const std::size_t close = text.find('%');
    if (close == std::string_view::npos) {
      mistake = {Kind::kUnclosed, std::string(text)};
      return false;
    }
    std::string_view field_text = text.substr(0, close);
    const std::string written(field_text);
    text.remove_prefix(close + 1);
    if (field_text.empty()) {
      piece.literal += '%';
      continue;
    }
    unsigned width = 0;
    if (const std::size_t colon = field_text.find(':'); colon != std::string_view::npos) {
      const std::string_view digits = field_text.substr(colon + 1);
      if (digits.size() != 1 || digits[0] < '1' || digits[0] > '9') {
        mistake = {Kind::kBadWidth, written};
        return false;
      }
      width = unsigned(digits[0] - '0');
      field_text = field_text.substr(0, colon);
    }
    const auto found = std::find(kTagFieldNames.begin(), kTagFieldNames.end(), field_text);
    if (found == kTagFieldNames.end()) {
      mistake = {Kind::kUnknownField, written};
      return false;
    }
    piece.field = TagField(found - kTagFieldNames.begin());
    if (width != 0 && !IsNumberField(*piece.field)) {
      mistake = {Kind::kWidthNotNumber, std::string(field_text)};
      return false;
    }
    piece.width = width;
    pattern.pieces.push_back(std::move(piece));
    piece = {};
  }
  if (!piece.literal.empty()) pattern.pieces.push_back(std::move(piece));
  return true;
}

std::error_code ExpandTagPattern(const TagPattern& pattern, const TagFields& tags,
                                 std::string& stem) {
  stem.clear();
  for (const TagPattern::Piece& piece : pattern.pieces) {
    stem += piece.literal;
    if (!piece.field) continue;
    const std::optional<std::string>& value = tags[*piece.field];
    if (IsEmptyValue(value)) return MissingTag(*piece.field);
    AppendSafe(stem, *value, piece.width);
  }
  return {};
}

}  // namespace zav
