// SPDX-License-Identifier: MIT
// Names from the files' tags: the pattern, its fields, dates and mistakes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/names/tag_pattern.h"

namespace zav {
namespace {

using F = TagField;

// Fields not in the map stay as a new TagFields has them, which the expansion treats as missing.
TagFields Fields(const std::map<TagField, std::string>& values) {
  TagFields tags;
  for (const auto& [field, value] : values) tags[field] = value;
  return tags;
}

// A value is made fit for a file name before it goes in: "/" and control characters become "_", as
// do the dots it starts with. So "../../etc" becomes "___.._etc", where the later dots stay. This
// holds in the middle of a name too: "x %title%" with "..." gives "x ___".
TEST(TagPatternTest, ExpandsFieldsInTheirSafeFormOrRefusesTheFirstMissing) {
  struct Case {
    const char* pattern;
    std::map<TagField, std::string> tags;
    std::string stem;  // when it expands
    // Empty means the pattern expands, so the rows that succeed can leave it out.
    std::error_code refusal = {};
  };
  const Case cases[] = {
      {"%track:2% - %artist% - %title%",
       {{F::kTrack, "3"}, {F::kArtist, "Ana"}, {F::kTitle, "Uno"}},
       "03 - Ana - Uno"},
      {"%track:3%", {{F::kTrack, "1234"}}, "1234"},  // longer than the width: whole
      {"%disc:2%", {{F::kDisc, "A1"}}, "A1"},        // not a number: as it is
      {"%date% %time%", {{F::kDate, "2024-05-17"}, {F::kTime, "14-03-22"}}, "2024-05-17 14-03-22"},
      {"100%% %album%", {{F::kAlbum, "Pure"}}, "100% Pure"},
      {"no fields", {}, "no fields"},
      {"%artist%", {{F::kArtist, "AC/DC"}}, "AC_DC"},
      {"%artist%", {{F::kArtist, "../../etc"}}, "___.._etc"},
      {"%title%", {{F::kTitle, ".hidden"}}, "_hidden"},
      {"x %title%", {{F::kTitle, "..."}}, "x ___"},
      {"%title%", {{F::kTitle, std::string("a\0b\nc\x7f", 6)}}, "a_b_c_"},
      {"%title%", {{F::kTitle, "  Uno \n"}}, "Uno"},
      {"%albumartist% %genre% %year% %make% %model%",
       {{F::kAlbumArtist, "V.A."},
        {F::kGenre, "Jazz"},
        {F::kYear, "1999"},
        {F::kMake, "Canon"},
        {F::kModel, "EOS"}},
       "V.A. Jazz 1999 Canon EOS"},
      {"%artist% - %title%", {{F::kArtist, "Ana"}}, "", TagError::kNoTitle},
      {"%artist% - %title%", {{F::kTitle, "Uno"}}, "", TagError::kNoArtist},
      {"%title%", {{F::kTitle, " \t"}}, "", TagError::kNoTitle},  // blank is missing
      {"%model%", {{F::kMake, "Canon"}}, "", TagError::kNoModel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TagPattern pattern;
    TagPatternMistake mistake;
    // Parsing must succeed even in the rows that are refused: a missing tag is found only on
    // expanding, when the file's tags are known.
    ASSERT_TRUE(ParseTagPattern(c.pattern, pattern, mistake)) << mistake.piece;
    std::string stem;
    EXPECT_EQ(ExpandTagPattern(pattern, Fields(c.tags), stem), c.refusal);
    // After a refusal the stem is not looked at, so nothing here relies on what it then holds.
    if (!c.refusal) {
      EXPECT_EQ(stem, c.stem);
    }
  }
  // The message names the field as it is spelled in a pattern.
  EXPECT_EQ(std::error_code(TagError::kNoTitle).message(), "no title tag");
  EXPECT_EQ(std::error_code(TagError::kNoAlbumArtist).message(), "no albumartist tag");
}

// Field names are matched in small letters only. For a field that takes no width the width is
// still read first: "genre:x" is refused for its width, while "title:2", with a good one, is
// refused for the field.
TEST(TagPatternTest, MistakesAreRefusedWithWhatIsWrong) {
  using Kind = TagPatternMistake::Kind;
  struct Case {
    const char* pattern;
    Kind kind;
    // What stands after the opening "%", without the "%" itself. In "50% off" the "%" opens a
    // field that is not closed, so the piece is " off"; a plain percent sign is written "%%".
    const char* piece;
  } const cases[] = {
      {"%artst%", Kind::kUnknownField, "artst"},
      {"%title", Kind::kUnclosed, "title"},
      {"50% off", Kind::kUnclosed, " off"},
      {"%title:2%", Kind::kWidthNotNumber, "title"},
      {"%track:0%", Kind::kBadWidth, "track:0"},
      {"%track:10%", Kind::kBadWidth, "track:10"},
      {"%track:%", Kind::kBadWidth, "track:"},
      {"%ARTIST%", Kind::kUnknownField, "ARTIST"},
      {"%artist% %genre:x%", Kind::kBadWidth, "genre:x"},  // after a good field
      {"%n:0%", Kind::kBadWidth, "n:0"},
      {"%n:12%", Kind::kBadWidth, "n:12"},
      {"%N%", Kind::kUnknownField, "N"},
      {"%modified:%", Kind::kBadDateFormat, "modified:"},
      {"%taken:day%", Kind::kBadDateFormat, "taken:day"},
      {"%created:y-m-d%", Kind::kBadDateFormat, "created:y-m-d"},
      {"%Modified%", Kind::kUnknownField, "Modified"},
      {"%taken:YYYY", Kind::kUnclosed, "taken:YYYY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TagPattern pattern;
    TagPatternMistake mistake;
    EXPECT_FALSE(ParseTagPattern(c.pattern, pattern, mistake));
    EXPECT_EQ(mistake.kind, c.kind);
    EXPECT_EQ(mistake.piece, c.piece);
  }
}

// The file's dates and its running number, as the run gives them.
TEST(TagPatternTest, DatesAndTheRunningNumberAreWrittenAsThePatternSays) {
  TagFields tags;
  // One-digit parts, which must come out with two digits. The creation date is left unset for the
  // rows that are refused.
  tags.dates[std::size_t(FileDate::kModified)] = DateTime{2024, 7, 4, 9, 5, 3};
  // A year of three digits, written "0987" by YYYY and "87" by YY, and a leap second, which is
  // written as 60 and not carried over.
  tags.dates[std::size_t(FileDate::kTaken)] = DateTime{987, 12, 31, 23, 59, 60};
  tags.number = "7";
  // The width for a bare %n%, giving "007". A width in the pattern wins over it: %n:1% gives "7"
  // and %n:5% gives "00007".
  tags.number_width = 3;
  tags[F::kTitle] = "Uno";
  struct Case {
    const char* pattern;
    std::string stem;
    std::error_code refusal = {};
  } const cases[] = {
      {"%modified%", "2024-07-04"},
      {"%modified:YYYYMMDD-hhmmss%", "20240704-090503"},
      {"%modified:YY%", "24"},
      {"%modified:YYYYY%", "2024Y"},  // the longest mark first
      {"%modified:hh:mm%", "09:05"},  // a ":" in the format is kept
      {"%modified:MM/DD%", "07/04"},  // as the pattern's own "/" is
      {"%taken:YYYY YY ss%", "0987 87 60"},
      {"%n%", "007"},
      {"%n:1% %n:5%", "7 00007"},
      {"%title% %n% %taken:YYYY%", "Uno 007 0987"},
      {"%created%", "", TagError::kNoCreationTime},
      {"%title% %created:YYYY%", "", TagError::kNoCreationTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TagPattern pattern;
    TagPatternMistake mistake;
    ASSERT_TRUE(ParseTagPattern(c.pattern, pattern, mistake)) << mistake.piece;
    std::string stem;
    EXPECT_EQ(ExpandTagPattern(pattern, tags, stem), c.refusal);
    if (!c.refusal) {
      EXPECT_EQ(stem, c.stem);
    }
  }
  TagPattern pattern;
  TagPatternMistake mistake;
  ASSERT_TRUE(ParseTagPattern("%taken%", pattern, mistake));
  // With no dates at all, %taken% is refused with a different error from that of a missing
  // creation time.
  TagFields none;
  std::string stem;
  EXPECT_EQ(ExpandTagPattern(pattern, none, stem), TagError::kNoFileDate);
  EXPECT_EQ(std::error_code(TagError::kNoCreationTime).message(),
            "its file system keeps no creation time");
  // A year longer than its mark is written whole by YYYY, while YY still takes its last two
  // digits: 12345 gives "12345" and "45".
  EXPECT_EQ(FormatDate(DateTime{12345, 1, 2, 3, 4, 5}, "YYYY.YY"), "12345.45");
}

}  // namespace
}  // namespace zav
