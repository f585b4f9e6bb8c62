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
    {TagError::kNoCreationTime, N_("its file system keeps no creation time")},
    {TagError::kNoFileDate, N_("its date cannot be told in local time")},
};

// MissingTag and the message table both rely on TagField's order, so this check stops the build
// when a row is moved, misspelt or given another field's code.
constexpr bool NamesEachField() {
  for (std::size_t i = 0; i < kTagFieldCount; ++i) {
    const std::string_view words = kTagWords[i].english;
    const std::string_view field = kTagFieldNames[i];
    // The 7 is the length of "no " plus " tag": "artist" has 6 characters and "no artist tag" has
    // 13. Without the size test, "no albumartist tag" would also pass for the field "album",
    // because its start, its middle and its end all match.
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
  // Testing the width first keeps the subtraction from wrapping. With width 2, "7" becomes "07",
  // while "3/12" is not all digits and gets no zeros. An empty value counts as all digits here,
  // but ExpandTagPattern turns away blank fields before this call.
  if (width > value.size() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    out.append(width - value.size(), '0');
  bool leading = true;
  for (const char c : value) {
    // Stays true only up to the first character that is not a dot, so "..a.b" becomes "__a.b" and
    // later dots are kept.
    leading = leading && c == '.';
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would pass
    // the test for control bytes. As unsigned values they are 0x80 or more and are kept.
    const auto byte = static_cast<unsigned char>(c);
    out += leading || c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c;
  }
}

// An empty string counts as blank too, since all_of holds for no characters. The blanks are those
// AppendSafe trims, so a value that passes here still has a character left after trimming.
bool IsEmptyValue(const std::optional<std::string>& value) {
  return !value || std::all_of(value->begin(), value->end(), IsBlank);
}

}  // namespace

const std::error_category& TagCategory() noexcept {
  // Error codes compare their categories by address, so one object has to serve each call; it is
  // built on the first.
  static const ReasonCategory category("zavfiles-tags", kTagWords);
  return category;
}

// With is_error_code_enum specialised in the header, this is what lets ExpandTagPattern return a
// bare TagError.
std::error_code make_error_code(TagError e) noexcept {
  return {static_cast<int>(e), TagCategory()};
}

std::error_code MissingTag(TagField field) noexcept {
  // kNoArtist is 1, as 0 would mean success in an error_code. For kTitle, at index 3, the sum is
  // 4, which is kNoTitle.
  return TagError(int(TagError::kNoArtist) + int(field));
}

std::array<bool, kTagFieldCount> TagPattern::Uses() const {
  std::array<bool, kTagFieldCount> uses{};
  for (const Piece& piece : pieces)
    if (piece.field) uses[std::size_t(*piece.field)] = true;
  return uses;
}

bool TagPattern::UsesTags() const {
  return std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.field; });
}

bool TagPattern::UsesDate(FileDate date) const {
  // An empty optional never equals a date, so pieces of other kinds do not match.
  return std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.date == date; });
}

bool TagPattern::UsesNumber() const {
  return std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.number; });
}

namespace {

// The parts of a date a format names, longest first: "YYYY" before "YY".
struct DatePart {
  std::string_view mark;
  // A pointer to member, through which FormatDate reads the part from whichever DateTime it is
  // given.
  int DateTime::*value;
  int digits;
};
constexpr DatePart kDateParts[] = {
    {"YYYY", &DateTime::year, 4}, {"YY", &DateTime::year, 2}, {"MM", &DateTime::month, 2},
    {"DD", &DateTime::day, 2},    {"hh", &DateTime::hour, 2}, {"mm", &DateTime::minute, 2},
    {"ss", &DateTime::second, 2},
};

const DatePart* PartAt(std::string_view format) {
  for (const DatePart& part : kDateParts)
    if (format.starts_with(part.mark)) return &part;
  return nullptr;
}

// Tries every starting position, as a part may follow other text: "day" holds none, "(YY)" holds
// one at its second character.
bool NamesADatePart(std::string_view format) {
  for (; !format.empty(); format.remove_prefix(1))
    if (PartAt(format)) return true;
  return false;
}

// `value` in `digits` digits at least; in two, its last two ("YY").
void AppendPart(std::string& out, int value, int digits) {
  if (digits == 2) value %= 100;
  // The remainder of a negative number stays negative, so it is written as 0, without a minus
  // sign.
  const std::string text = std::to_string(value < 0 ? 0 : value);
  // A text longer than `digits` would make the count negative and, as a size_t, huge; max keeps it
  // at 0, and the year 12024 is written whole.
  out.append(std::size_t(std::max(0, digits - int(text.size()))), '0').append(text);
}

}  // namespace

// Scans the format once and takes a whole mark at a time, so "YYMMDD" gives "240517" for 17 May
// 2024. Marks are case-sensitive: "MM" is the month, "mm" the minute.
std::string FormatDate(const DateTime& when, std::string_view format) {
  std::string out;
  while (!format.empty()) {
    if (const DatePart* part = PartAt(format)) {
      AppendPart(out, when.*part->value, part->digits);
      format.remove_prefix(part->mark.size());
    } else {
      out += format.front();
      format.remove_prefix(1);
    }
  }
  return out;
}

// Each turn of the loop reads up to one closing "%". On failure `pattern` keeps the pieces read so
// far, and `mistake` is written only then, so the result has to be checked first.
bool ParseTagPattern(std::string_view text, TagPattern& pattern, TagPatternMistake& mistake) {
  using Kind = TagPatternMistake::Kind;
  pattern.pieces.clear();
  TagPattern::Piece piece;
  while (!text.empty()) {
    const std::size_t percent = text.find('%');
    // Appends because the literal may already hold text from before a "%%". With no "%" left this
    // takes the whole rest, which is stored after the loop.
    piece.literal.append(text.substr(0, percent));
    if (percent == std::string_view::npos) break;
    text.remove_prefix(percent + 1);
    const std::size_t close = text.find('%');
    if (close == std::string_view::npos) {
      mistake = {Kind::kUnclosed, std::string(text)};
      return false;
    }
    std::string_view name = text.substr(0, close);
    // Copied before the argument is cut off, so that a mistake can quote "track:0" in full.
    const std::string written(name);
    text.remove_prefix(close + 1);
    // The piece is not finished here: "100%% %title%" becomes one piece with the literal "100% "
    // and the field title.
    if (name.empty()) {
      piece.literal += '%';
      continue;
    }
    std::optional<std::string_view> argument;
    // Only the first colon splits, so "taken:hh:mm" keeps the format "hh:mm". A colon with nothing
    // after it gives an empty argument, not a missing one, and is refused below rather than given
    // the default.
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
      argument = name.substr(colon + 1);
      name = name.substr(0, colon);
    }
    const auto date = std::find(kFileDateNames.begin(), kFileDateNames.end(), name);
    const auto field = std::find(kTagFieldNames.begin(), kTagFieldNames.end(), name);
    if (date != kFileDateNames.end()) {
      piece.date = FileDate(date - kFileDateNames.begin());
      piece.format = argument.value_or(kDefaultDateFormat);
      if (!NamesADatePart(piece.format)) {
        mistake = {Kind::kBadDateFormat, written};
        return false;
      }
    } else {
      if (name == "n") {
        piece.number = true;
      } else if (field != kTagFieldNames.end()) {
        piece.field = TagField(field - kTagFieldNames.begin());
      } else {
        mistake = {Kind::kUnknownField, written};
        return false;
      }
      if (argument) {
        // The size test comes first, so an empty argument is never indexed.
        if (argument->size() != 1 || (*argument)[0] < '1' || (*argument)[0] > '9') {
          mistake = {Kind::kBadWidth, written};
          return false;
        }
        // "%n:3%" passes because it sets no field. The digit is checked earlier, so "%title:x%" is
        // reported as a bad width and "%title:2%" as a width on a field that is no number.
        if (piece.field && !IsNumberField(*piece.field)) {
          mistake = {Kind::kWidthNotNumber, std::string(name)};
          return false;
        }
        piece.width = unsigned((*argument)[0] - '0');
      }
    }
    pattern.pieces.push_back(std::move(piece));
    // Clears what the move left behind, so no field, date or width carries over to the next piece.
    piece = {};
  }
  if (!piece.literal.empty()) pattern.pieces.push_back(std::move(piece));
  return true;
}

// Builds the stem piece by piece and stops at the first value that is lacking, so after an error
// `stem` holds only a beginning and is not a usable name.
std::error_code ExpandTagPattern(const TagPattern& pattern, const TagFields& tags,
                                 std::string& stem) {
  stem.clear();
  for (const TagPattern::Piece& piece : pattern.pieces) {
    stem += piece.literal;
    if (piece.field) {
      const std::optional<std::string>& value = tags[*piece.field];
      if (IsEmptyValue(value)) return MissingTag(*piece.field);
      AppendSafe(stem, *value, piece.width);
    } else if (piece.date) {
      const std::optional<DateTime>& when = tags.dates[std::size_t(*piece.date)];
      if (!when)
        return *piece.date == FileDate::kCreated ? TagError::kNoCreationTime
                                                 : TagError::kNoFileDate;
      stem += FormatDate(*when, piece.format);
    } else if (piece.number) {
      // The pattern's own width wins over the run's. The run's is cut to 64 before it is narrowed
      // to unsigned, which bounds the zeros even for a kAutoWidth that was never resolved.
      const auto width =
          piece.width ? piece.width : unsigned(std::min<std::uint64_t>(tags.number_width, 64));
      AppendSafe(stem, tags.number, width);
    }
  }
  return {};
}

}  // namespace zav
