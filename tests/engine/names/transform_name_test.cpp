// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/names/rename_options.h"

namespace zav {
namespace {

// Tests how one name is turned into another by a set of options, and how the running number in it
// is written. The pipeline table pairs a name and an ordinal with a small function that switches
// options on; With applies it to default options, and TransformName must give the wanted name.
// Further tables check RunningNumber for start, step and padding, and RunningNumberDigits for the
// automatic width. The last test compares the in-place and copying forms on a long combination of
// options.
struct PipelineCase {
  const char* title;
  std::string name;
  std::size_t ordinal;
  std::function<void(RenameOptions&)> set;
  std::string want;
};

// Starts from default options each time, so a row states just what differs and nothing carries
// over from the row before.
RenameOptions With(const std::function<void(RenameOptions&)>& set) {
  RenameOptions o;
  set(o);
  return o;
}

using Kind = RenameOptions::Kind;
using Position = RenameOptions::Position;
using Separator = RenameOptions::Separator;

// Leaves InsertKind at its default, which inserts the running number; rows that want a text set
// the kind themselves afterwards.
void InsertAt(RenameOptions& o, Position position, Separator separator) {
  o.Insert = true;
  o.InsertPosition = position;
  o.SeparatorKind = separator;
}

TEST(TransformNameTest, FollowsTheThirteenSteps) {
  // Rows with several flags pin the order of the steps, whatever order the flags are assigned in.
  // With hyphens turned to spaces, "Artist - Title" holds three spaces and no " - ", so swap finds
  // nothing to split at. Collapsing then makes one space of the first pair and keeps the third,
  // which leaves two.
  const PipelineCase cases[] = {
      {"every flag off", "My_Song - (x).MP3", 7, [](RenameOptions&) {}, "My_Song - (x).MP3"},
      {"extension takes part", "My_Song.MP3", 0,
       [](RenameOptions& o) { o.UnderscoresToSpaces = o.LowerCase = true; }, "my song.mp3"},
      {"rename all drops the extension", "song.mp3", 0,
       [](RenameOptions& o) {
         // The whole name, extension included, gives way to "Track" before the number is inserted,
         // so ordinal 0 yields "0 Track".
         o.RenameAll = true;
         InsertAt(o, Position::kStart, Separator::kSpace);
       },
       "0 Track"},
      {"rename all, next file", "other.wav", 1,
       [](RenameOptions& o) {
         o.RenameAll = true;
         InsertAt(o, Position::kStart, Separator::kSpace);
       },
       "1 Track"},
      {"hyphens gone before swap", "Artist - Title.mp3", 0,
       [](RenameOptions& o) { o.HyphensToSpaces = o.Swap = true; }, "Artist   Title.mp3"},
      {"hyphens, swap and collapse", "Artist - Title.mp3", 0,
       [](RenameOptions& o) { o.HyphensToSpaces = o.Swap = o.CollapseSpaces = true; },
       "Artist  Title.mp3"},
      {"lower case undoes initials", "the best of (live)", 0,
       [](RenameOptions& o) { o.WordInitials = o.LowerCase = true; }, "the best of (live)"},
      {"first upper after lower case", "the BEST", 0,
       [](RenameOptions& o) { o.WordInitials = o.LowerCase = o.FirstUpper = true; }, "The best"},
      {"word initials", "the best of (live)", 0, [](RenameOptions& o) { o.WordInitials = true; },
       "The Best Of (Live)"},
      {"roman ignores words", "hawaii", 0, [](RenameOptions& o) { o.RomanToUpper = true; },
       "hawaII"},
      {"roman four", "iiii", 0, [](RenameOptions& o) { o.RomanToUpper = true; }, "IIII"},
      {"roman after capital", "Rocky Ii", 0, [](RenameOptions& o) { o.RomanToUpper = true; },
       "Rocky II"},
      {"roman single", "pi", 0, [](RenameOptions& o) { o.RomanToUpper = true; }, "pi"},
      {"nd to upper", "2d 3d 4d 5d", 0, [](RenameOptions& o) { o.NdToUpper = true; },
       "2D 3D 4D 5d"},
      {"substitute", "a-b-a", 0,
       [](RenameOptions& o) {
         o.Substitute = true;
         o.FindText = "a";
         o.ReplaceText = "xy";
       },
       "xy-b-xy"},
      {"substitute with empty find", "abc", 0,
       [](RenameOptions& o) {
         // An empty search text matches nowhere; "z" must not turn up between the letters.
         o.Substitute = true;
         o.ReplaceText = "z";
       },
       "abc"},
      {"parentheses", "song (live)", 0, [](RenameOptions& o) { o.UpperInParentheses = true; },
       "song (LIVE)"},
      {"collapse once", "a    b", 0, [](RenameOptions& o) { o.CollapseSpaces = true; }, "a  b"},
      {"insert start", "song.mp3", 3,
       [](RenameOptions& o) { InsertAt(o, Position::kStart, Separator::kSpace); }, "3 song.mp3"},
      {"insert end before extension", "song.mp3", 3,
       [](RenameOptions& o) { InsertAt(o, Position::kEnd, Separator::kSpaceHyphenSpace); },
       "song - 3.mp3"},
      {"insert end after extension", "song.mp3", 3,
       [](RenameOptions& o) {
         // With the extension included, the insertion point moves from the last dot to the end of
         // the name.
         InsertAt(o, Position::kEnd, Separator::kSpaceHyphenSpace);
         o.IncludeExtension = true;
       },
       "song.mp3 - 3"},
      {"insert end, no dot", "song", 3,
       [](RenameOptions& o) { InsertAt(o, Position::kEnd, Separator::kSpaceHyphenSpace); },
       "song - 3"},
      {"insert end, no dot, with extension", "song", 3,
       [](RenameOptions& o) {
         // A name without a dot has one possible end, so this flag makes no difference to the
         // result.
         InsertAt(o, Position::kEnd, Separator::kSpaceHyphenSpace);
         o.IncludeExtension = true;
       },
       "song - 3"},
      {"insert end, trailing dot", "name.", 3,
       [](RenameOptions& o) { InsertAt(o, Position::kEnd, Separator::kSpaceHyphenSpace); },
       "name - 3."},
      {"insert end, leading dot", ".profile", 3,
       [](RenameOptions& o) { InsertAt(o, Position::kEnd, Separator::kSpaceHyphenSpace); },
       " - 3.profile"},
      {"insert empty text keeps separator", "song.mp3", 3,
       [](RenameOptions& o) {
         // The separator is added even when the inserted text is empty, hence the leading " - ".
         InsertAt(o, Position::kStart, Separator::kSpaceHyphenSpace);
         o.InsertKind = Kind::kText;
       },
       " - song.mp3"},
      {"insert text, custom separator", "song.mp3", 12,
       [](RenameOptions& o) {
         // The ordinal 12 plays no part when a text is inserted: "_" and "live" go in before
         // ".mp3".
         InsertAt(o, Position::kEnd, Separator::kCustom);
         o.InsertKind = Kind::kText;
         o.InsertText = "live";
         o.CustomSeparator = "_";
       },
       "song_live.mp3"},
      {"insert number, empty custom separator", "song.mp3", 12,
       [](RenameOptions& o) { InsertAt(o, Position::kStart, Separator::kCustom); }, "12song.mp3"},
      {"insert before swap", "Artist - Title.mp3", 0,
       [](RenameOptions& o) {
         // The insertion comes first and makes "0 Artist - Title"; the swap then carries the
         // number along with the artist.
         InsertAt(o, Position::kStart, Separator::kSpace);
         o.Swap = true;
       },
       "Title - 0 Artist.mp3"},
      {"swap", "Artist - Title.mp3", 0, [](RenameOptions& o) { o.Swap = true; },
       "Title - Artist.mp3"},
      {"swap, no extension", "Artist - Title", 0, [](RenameOptions& o) { o.Swap = true; },
       "Title - Artist"},
      {"swap short", "A - B", 0, [](RenameOptions& o) { o.Swap = true; }, "B - A"},
      {"swap first separator only", "A - B - C.mp3", 0, [](RenameOptions& o) { o.Swap = true; },
       "B - C - A.mp3"},
      {"swap empty front", " - Title.mp3", 0, [](RenameOptions& o) { o.Swap = true; },
       "Title - .mp3"},
      {"swap needs a title", "Artist - .mp3", 0, [](RenameOptions& o) { o.Swap = true; },
       "Artist - .mp3"},
      {"swap separator in extension", "a.b - c", 0, [](RenameOptions& o) { o.Swap = true; },
       "a.b - c"},
      {"swap is case-sensitive", "A x B", 0,
       [](RenameOptions& o) {
         // The separator is matched exactly, so " X " is not found in " x " and the name stays
         // whole.
         o.Swap = true;
         o.SwapSeparator = " X ";
       },
       "A x B"},
      {"empty swap separator", "A - B", 0,
       [](RenameOptions& o) {
         // An empty separator gives no place to split, so the name is left as it was.
         o.Swap = true;
         o.SwapSeparator = "";
       },
       "A - B"},
      {"emptied name stays empty", "__", 0,
       [](RenameOptions& o) {
         // Replacing both underscores with nothing empties the name before its first letter is due
         // to be raised, so that step must cope with an empty string.
         o.Substitute = o.LowerCase = o.FirstUpper = true;
         o.FindText = "_";
       },
       ""},
      {"non-ASCII untouched", "èra_città (ñ)", 0,
       [](RenameOptions& o) {
         // The first byte of "è" is not an ASCII letter, so the first word keeps its case while
         // "città" after the space gains a capital.
         o.UnderscoresToSpaces = o.WordInitials = o.UpperInParentheses = o.FirstUpper = true;
       },
       "èra Città (ñ)"},
      {"invalid UTF-8 bytes pass", "a\xff_\x80.mp3", 0,
       [](RenameOptions& o) { o.UnderscoresToSpaces = o.FirstUpper = true; }, "A\xff \x80.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(TransformName(c.name, c.ordinal, With(c.set)), c.want);
  }
}

// The running number: start + step x place, with leading zeros to a width;
// a longer number is written whole, and no sum is cut to 64 bits.
TEST(RunningNumberTest, StartStepAndWidth) {
  constexpr std::uint64_t kAuto = RenameOptions::kAutoWidth;
  // The value is start + step x ordinal: 1 + 10 x 3 = 31. In the last row it is twice UINT64_MAX,
  // which would wrap in 64-bit arithmetic, so the expected values are strings.
  struct Case {
    std::uint64_t start, step, width;
    std::size_t ordinal;
    std::string want;
  } cases[] = {
      {0, 1, 0, 0, "0"},
      {0, 1, 0, 12, "12"},
      {1, 1, 0, 0, "1"},
      {1, 10, 0, 3, "31"},
      {5, 0, 0, 1000, "5"},
      {0, 1, 3, 7, "007"},
      {0, 1, 2, 123, "123"},
      {0, 1, 64, 1, std::string(63, '0') + "1"},
      {0, 1, kAuto, 42, "42"},  // unresolved: no padding
      {1'000'000'000'000'000'000, 1'000'000'000'000, 0, 1'000'000'000'000'000,
       "1000000001000000000000000000"},
      {UINT64_MAX, UINT64_MAX, 0, 1, "36893488147419103230"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    RenameOptions o;
    o.NumberStart = c.start;
    o.NumberStep = c.step;
    o.NumberWidth = c.width;
    EXPECT_EQ(RunningNumber(c.ordinal, o), c.want);
    // Turning on Insert alone puts the number and a space in front, so the same digits are checked
    // again through the whole pipeline.
    o.Insert = true;
    EXPECT_EQ(TransformName("x", c.ordinal, o), c.want + " x");
  }
}

// "auto": as many digits as the run's largest number.
TEST(RunningNumberTest, AutoWidthTakesTheDigitsOfTheLargest) {
  // The largest number is start + step x (files - 1). From 0 by 1, ten files end at 9 and need one
  // digit, while eleven end at 10 and need two. No files still gives one digit, and a step of 0
  // leaves the start as the largest.
  struct Case {
    std::uint64_t start, step;
    std::size_t files;
    std::uint64_t digits;
  } cases[] = {
      {0, 1, 0, 1},   {0, 1, 1, 1},   {0, 1, 9, 1},     {0, 1, 10, 1},  {0, 1, 11, 2},
      {1, 1, 9, 1},   {1, 1, 10, 2},  {1, 1, 99, 2},    {1, 1, 100, 3}, {0, 1, 100, 2},
      {0, 10, 10, 2}, {0, 10, 11, 3}, {95, 0, 1000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.step) + " over " +
                 std::to_string(c.files));
    RenameOptions o;
    o.NumberStart = c.start;
    o.NumberStep = c.step;
    EXPECT_EQ(RunningNumberDigits(c.files, o), c.digits);
  }
}

TEST(TransformNameTest, InPlaceMatchesCopyWithEveryOptionOn) {
  RenameOptions o;
  o.UnderscoresToSpaces = o.HyphensToSpaces = o.Substitute = o.NdToUpper = o.RomanToUpper =
      o.WordInitials = o.UpperInParentheses = o.CollapseSpaces = o.Insert = o.Swap = true;
  o.FindText = "feat";
  o.ReplaceText = "ft";
  o.InsertPosition = Position::kEnd;
  o.SeparatorKind = Separator::kSpaceHyphenSpace;
  // By the time of the swap the original " - " has become three spaces and been collapsed to two,
  // so two spaces are what divides artist from title.
  o.SwapSeparator = "  ";
  const std::string name = "the_artist-feat guest - song ii (live 2d).mp3";
  std::string in_place = name;
  TransformNameInPlace(in_place, 42, o);
  EXPECT_EQ(in_place, TransformName(name, 42, o));
  // The literal catches a mistake that both forms share, which comparing them with each other
  // would miss. The number was added at the end of the title before the swap, so it moves to the
  // front half with it.
  EXPECT_EQ(in_place, "Song II (LIVE 2D) - 42  The Artist Ft Guest.mp3");
}

}  // namespace
}  // namespace zav
