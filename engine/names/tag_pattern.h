// SPDX-License-Identifier: MIT
// Names made from a file's own tags: the fields a pattern may name, the
// pattern itself, and its expansion into the stem of a new name. Pure text:
// the tags are read elsewhere (engine/tags).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zav {

// The fields a pattern can take from the tags: music first, then photos.
enum class TagField : unsigned char {
  kArtist,
  kAlbumArtist,
  kAlbum,
  kTitle,
  kTrack,
  kDisc,
  kYear,
  kGenre,
  kDate,   // a photo's date taken, 2024-05-17
  kTime,   // and its time, 14-03-22
  kMake,   // the camera's make
  kModel,  // and its model
};
inline constexpr std::size_t kTagFieldCount = 12;
// The fields before it are music's, those from it on a photo's (a photo
// also gives the year).
inline constexpr std::size_t kFirstPhotoField = std::size_t(TagField::kDate);

// How a pattern names each field, in TagField's order: "%albumartist%".
inline constexpr std::array<std::string_view, kTagFieldCount> kTagFieldNames = {
    "artist", "albumartist", "album", "title", "track", "disc",
    "year",   "genre",       "date",  "time",  "make",  "model"};

// Whether the field is a number that a pattern may pad with zeros.
constexpr bool IsNumberField(TagField field) {
  return field == TagField::kTrack || field == TagField::kDisc;
}

// A date and time as a calendar and a clock show them.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const DateTime&) const = default;
};

// The dates a pattern takes from the file itself: when it was last modified,
// when it was created (where its file system keeps it), when a photo was
// taken (EXIF DateTimeOriginal, else DateTimeDigitized, else the modified
// time).
enum class FileDate : unsigned char { kModified, kCreated, kTaken };
inline constexpr std::size_t kFileDateCount = 3;
inline constexpr std::array<std::string_view, kFileDateCount> kFileDateNames = {"modified",
                                                                                "created", "taken"};

// The tags of one file as read, UTF-8; a field the file does not carry is
// empty (no value).
struct TagFields {
  std::array<std::optional<std::string>, kTagFieldCount> values;
  // The file's dates, in local time: the photo reader gives the date taken
  // from the EXIF data, the run the others (and the modified time for a file
  // without that date).
  std::array<std::optional<DateTime>, kFileDateCount> dates;
  // The file's running number as the run writes it, and the width it pads
  // it to (0: none).
  std::string number;
  std::uint64_t number_width = 0;
  // The fields the caller needs: a reader may leave the others empty where
  // reading them costs more than the rest.
  std::array<bool, kTagFieldCount> wanted = [] {
    std::array<bool, kTagFieldCount> all;
    all.fill(true);
    return all;
  }();

  bool Wants(TagField field) const { return wanted[std::size_t(field)]; }

  std::optional<std::string>& operator[](TagField field) { return values[std::size_t(field)]; }
  const std::optional<std::string>& operator[](TagField field) const {
    return values[std::size_t(field)];
  }
};

// Why a file's tags give it no name. The first twelve are TagField's order:
// the pattern needs a field the file lacks.
enum class TagError {
  kNoArtist = 1,
  kNoAlbumArtist,
  kNoAlbum,
  kNoTitle,
  kNoTrack,
  kNoDisc,
  kNoYear,
  kNoGenre,
  kNoDate,
  kNoTime,
  kNoMake,
  kNoModel,
  kUnknownFormat,     // neither music nor a photo the readers know
  kUnreadable,        // the readers gave up on the file's tags
  kNotRegularFile,    // a directory, device, FIFO or socket: nothing is read from it
  kBadPattern,        // the run's pattern itself is wrong
  kNestsTooDeeply,    // structures within structures past what the readers take (a crafted file)
  kInflatesTooLarge,  // compressed tags that would inflate past what the readers take
  kNoCreationTime,    // %created%, on a file system that keeps no birth time
  kNoFileDate,        // a date the file's times cannot give (none in local time)
};
const std::error_category& TagCategory() noexcept;
std::error_code make_error_code(TagError e) noexcept;

// The refusal of a file lacking `field`: "no title tag".
std::error_code MissingTag(TagField field) noexcept;

// A pattern checked once per run: literal text, then a tag field, one of the
// file's dates or the running number.
struct TagPattern {
  struct Piece {
    std::string literal;  // before the value; the whole piece when it has none
    std::optional<TagField> field;
    std::optional<FileDate> date;
    bool number = false;  // %n%
    // The width a number (track, disc, the running number) is padded to with
    // zeros; 0: as it is, and the running number as the run writes it.
    unsigned width = 0;
    // How a date is written: YYYY, YY, MM, DD, hh, mm and ss stand for its
    // parts, every other character is kept.
    std::string format;
  };
  std::vector<Piece> pieces;

  // The fields the pattern names, each once.
  std::array<bool, kTagFieldCount> Uses() const;
  // Whether it names any tag field, the date `date`, the running number.
  bool UsesTags() const;
  bool UsesDate(FileDate date) const;
  bool UsesNumber() const;
};

// A date's format when the pattern gives none.
inline constexpr std::string_view kDefaultDateFormat = "YYYY-MM-DD";

// What is wrong with a pattern; the front ends word it in their language.
struct TagPatternMistake {
  enum class Kind {
    kNone,
    kUnclosed,        // a "%" without its closing "%"
    kBadWidth,        // "%track:0%": the width is not a digit from 1 to 9
    kUnknownField,    // "%artst%"
    kWidthNotNumber,  // "%title:2%": only track, disc and n take a width
    kBadDateFormat,   // "%modified:%", "%taken:day%": the format names no part of a date
  };
  Kind kind = Kind::kNone;
  // What stood between the two "%", as written ("track:0"); for kUnclosed,
  // what follows the lone "%"; for kWidthNotNumber, the field's name.
  std::string piece;
};

// Reads `text`: "%field%", "%track:2%" (the width of a number field, 1 to 9),
// "%modified%", "%created%" and "%taken%" with a format after ":"
// ("%taken:YYYY-MM-DD hh.mm%"), "%n%" and "%n:3%" for the running number, and
// "%%" for a percent sign. On a mistake returns false with `mistake` saying
// what is wrong.
bool ParseTagPattern(std::string_view text, TagPattern& pattern, TagPatternMistake& mistake);

// `when` written as `format` says (see TagPattern::Piece::format).
std::string FormatDate(const DateTime& when, std::string_view format);

// Makes the stem a file's tags, dates and running number give it under
// `pattern`, or the refusal of the first field the file lacks (an empty or
// blank value counts as lacking; a date lacking is kNoCreationTime for
// %created%, kNoFileDate for the others).
// Every value is written in a safe form, so no tag can add a directory level
// or hide the file: blanks at its ends trimmed, each "/", NUL and other
// control byte (below 0x20, and 0x7F) made "_", and each "." it starts with
// made "_".
std::error_code ExpandTagPattern(const TagPattern& pattern, const TagFields& tags,
                                 std::string& stem);

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::TagError> : std::true_type {};
