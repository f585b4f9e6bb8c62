// SPDX-License-Identifier: MIT
// The steps of the name beyond the window's thirteen: regular expressions,
// portable names, transliteration, Unicode and title case, the extension
// kept and cased, characters removed at a place.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/engine.h"
#include "tests/support/portable_check.h"

namespace zav {
namespace {

// Starts from default options and applies the case's own changes, so a row names only the fields
// it is about and the rest stay at their defaults.
RenameOptions With(const std::function<void(RenameOptions&)>& set) {
  RenameOptions o;
  set(o);
  return o;
}

// One row of the table below: `name` goes through TransformName under the defaults as changed by
// `set`, and must come out as `want`. `title` serves only to tell the rows apart when one fails.
struct StepCase {
  const char* title;
  std::string name;
  std::function<void(RenameOptions&)> set;
  std::string want;
};

// Runs the rows from `begin` up to, not including, `end`. The index passed is 0 throughout, so a
// row that numbers its name gets NumberStart itself: with a start of 1 and a width of 3 that is
// "001".
void ExpectNames(const StepCase* begin, const StepCase* end) {
  for (const StepCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->title);
    // EXPECT rather than ASSERT, so one failing row does not stop those after it.
    EXPECT_EQ(TransformName(c->name, 0, With(c->set)), c->want);
  }
}

// Most rows switch on two or more steps whose result depends on which runs first. Moving a step
// inside TransformName should therefore show up here, under the title of the row that relies on
// the order.
TEST(NameStepsTest, EachTakesItsPlaceAmongTheThirteen) {
  using Position = RenameOptions::Position;
  using LetterCase = RenameOptions::LetterCase;
  const StepCase cases[] = {
      {"values set, options off: the thirteen steps alone", "IMG_1.JPG",
       [](RenameOptions& o) {
         // A count of 0 removes nothing, and the replacement and the text to find have no effect
         // without Portable and Substitute. Only the underscore step acts, which shows that a
         // value alone does not switch its step on.
         o.RemoveChars = {1, 0};
         o.PortableReplacement = "?";
         o.FindText = "(";
         o.UnderscoresToSpaces = true;
       },
       "IMG 1.JPG"},
      {"rename all keeps the extension", "IMG_1234.jpg",
       [](RenameOptions& o) {
         // The base name takes the place of "IMG_1234" while ".jpg" is kept, and the end position
         // means the end of the stem: "Holiday", then the default separator, then "001", then
         // ".jpg".
         o.RenameAll = o.KeepExtension = o.Insert = true;
         o.BaseName = "Holiday";
         o.InsertPosition = Position::kEnd;
         o.NumberStart = 1;
         o.NumberWidth = 3;
       },
       "Holiday 001.jpg"},
      {"rename all keeps no extension where there is none", "README",
       [](RenameOptions& o) { o.RenameAll = o.KeepExtension = true; }, "Track"},
      {"keep extension alone does nothing", "a_b.txt",
       [](RenameOptions& o) { o.KeepExtension = true; }, "a_b.txt"},
      {"characters removed before the spaces are made", "ab_cd.mp3",
       [](RenameOptions& o) {
         // Places count from 1, so start 3 with count 1 takes out the "_" of "ab_cd". No
         // underscore is left to become a space, hence "abcd".
         o.RemoveChars = {3, 1};
         o.UnderscoresToSpaces = true;
       },
       "abcd.mp3"},
      {"characters removed from the base name", "x.mp3",
       [](RenameOptions& o) {
         // No BaseName is set, so the stem becomes the default "Track". Removing the last two
         // characters of that gives "Tra", which shows that the removal works on the new name and
         // not on the old "x".
         o.RenameAll = o.KeepExtension = true;
         o.RemoveChars = {-2, 2};
       },
       "Tra.mp3"},
      {"substitution before transliteration", "Ærøskøbing.txt",
       [](RenameOptions& o) {
         // The order shows in "ø": substitution turns it into "oe" while it is still there to be
         // found. Transliterated first it would already be "o", the pattern would match nothing,
         // and the name would come out as "AEroskobing.txt".
         o.Substitute = o.Regex = o.Transliterate = true;
         o.FindText = "ø";
         o.ReplaceText = "oe";
       },
       "AEroeskoebing.txt"},
      {"transliteration before the A-Z case steps", "ÉCOLE DE ÆRØ.txt",
       [](RenameOptions& o) { o.Transliterate = o.TitleCase = true; }, "Ecole De Aero.txt"},
      {"title case", "05 - PINK FLOYD - Time.ogg", [](RenameOptions& o) { o.TitleCase = true; },
       "05 - Pink Floyd - Time.ogg"},
      {"title case after \"(\"", "BEST OF (LIVE)", [](RenameOptions& o) { o.TitleCase = true; },
       "Best Of (Live)"},
      {"title case before the numerals' capitals", "ROCKY II 3D.avi",
       [](RenameOptions& o) { o.TitleCase = o.RomanToUpper = o.NdToUpper = true; },
       "Rocky II 3D.avi"},
      {"lower case still after title case", "PINK FLOYD",
       [](RenameOptions& o) { o.TitleCase = o.LowerCase = true; }, "pink floyd"},
      {"title case of every letter", "ÉTÉ ÀÉÎ",
       [](RenameOptions& o) { o.TitleCase = o.UnicodeCase = true; }, "Été Àéî"},
      {"word initials and brackets of every letter", "èra nuova (città ß)",
       [](RenameOptions& o) { o.WordInitials = o.UpperInParentheses = o.UnicodeCase = true; },
       "Èra Nuova (CITTÀ SS)"},
      {"lower case of every letter", "ÀÉÎ İ.TXT",
       [](RenameOptions& o) { o.LowerCase = o.UnicodeCase = true; }, "àéî i\xcc\x87.txt"},
      {"first upper of every letter", "ßtraße",
       [](RenameOptions& o) { o.FirstUpper = o.UnicodeCase = true; }, "Sstraße"},
      {"not UTF-8: the A-Z rule",
       "\xff\xc3"
       "ABC (x)",
       [](RenameOptions& o) { o.LowerCase = o.UpperInParentheses = o.UnicodeCase = true; },
       "\xff\xc3\x61\x62\x63 (x)"},
      {"unicode case alone does nothing", "ÀÉÎ", [](RenameOptions& o) { o.UnicodeCase = true; },
       "ÀÉÎ"},
      {"extension small", "IMG.JPG", [](RenameOptions& o) { o.ExtensionCase = LetterCase::kLower; },
       "IMG.jpg"},
      {"extension capital", "photo.jpeg",
       [](RenameOptions& o) { o.ExtensionCase = LetterCase::kUpper; }, "photo.JPEG"},
      {"extension after lower case", "Song.Mp3",
       [](RenameOptions& o) {
         // Lower case covers the whole name, extension included, and gives "song.mp3". The
         // extension's own case has to come later, or its capitals would be undone.
         o.LowerCase = true;
         o.ExtensionCase = LetterCase::kUpper;
       },
       "song.MP3"},
      {"extension, A-Z only", "x.ÉTÉ",
       [](RenameOptions& o) { o.ExtensionCase = LetterCase::kLower; }, "x.ÉtÉ"},
      {"extension, every letter", "x.ÉTÉ",
       [](RenameOptions& o) {
         // The same name as the row above, now with UnicodeCase: there only the "T" became small
         // and both "É" stayed, here all three letters change.
         o.ExtensionCase = LetterCase::kLower;
         o.UnicodeCase = true;
       },
       "x.été"},
      {"portable last: an inserted separator replaced", "Artist.mp3",
       [](RenameOptions& o) {
         // The name reaches the portable step as "Artist : a?b.mp3". Both the ":" of the separator
         // and the "?" of the inserted text become "_", which works only if that step runs after
         // the insertion.
         o.Insert = o.Portable = true;
         o.InsertPosition = Position::kEnd;
         o.InsertKind = RenameOptions::Kind::kText;
         o.InsertText = "a?b";
         o.SeparatorKind = RenameOptions::Separator::kCustom;
         o.CustomSeparator = " : ";
       },
       "Artist _ a_b.mp3"},
      {"portable after the extension's case", "con.TXT",
       [](RenameOptions& o) {
         // Two changes meet here: the extension becomes small, and "con" is a device name whatever
         // its case, so "_" is put after the stem and not after the extension.
         o.Portable = true;
         o.ExtensionCase = LetterCase::kLower;
       },
       "con_.txt"},
  };
  ExpectNames(std::begin(cases), std::end(cases));
}

// The characters that may go are those of the stem, the part before the last dot. The span asked
// for is cut to what lies inside it, so the extension stays whole even for a count of 100.
TEST(RemoveCharactersTest, CountsCharactersBeforeTheExtension) {
  const struct {
    const char* title;
    std::string name;
    // Counts from 1 at the front, or from the stem's end when negative: -3 in "abcdef" is "d", and
    // a count of 2 then leaves "abcf". A start of -10 in "abc" lies seven places before the "a",
    // so a count of 8 reaches only the "a" and gives "bc.txt".
    std::int64_t start;
    // Unsigned, so there is no removing backwards; 0 leaves the name as it is.
    std::uint64_t count;
    std::string want;
  } cases[] = {
      {"from the first", "track01.mp3", 1, 5, "01.mp3"},
      {"from the end", "track01.mp3", -2, 2, "track.mp3"},
      {"the count cut at the extension", "abc.txt", 2, 100, "a.txt"},
      {"the whole stem", "abc.txt", 1, 3, ".txt"},
      {"past the end: nothing", "abc.txt", 4, 5, "abc.txt"},
      {"before the start: what lies inside", "abc.txt", -10, 8, "bc.txt"},
      {"no count: nothing", "abc.txt", 1, 0, "abc.txt"},
      {"no extension", "abcdef", -3, 2, "abcf"},
      {"characters of UTF-8", "città.txt", 4, 2, "cit.txt"},
      {"a byte outside UTF-8 is one character",
       "a\xff\xfe"
       "b.txt",
       2, 2, "ab.txt"},
      {"a four-byte character whole",
       "a\xf0\x9f\x98\x80"
       "b",
       -2, 1, "ab"},
      {"the last dot only", "a.b.c", 2, 2, "a.c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // RemoveCharacters edits its argument in place, so it is given a copy of the const row's name.
    std::string name = c.name;
    RemoveCharacters(name, c.start, c.count);
    EXPECT_EQ(name, c.want);
  }
}

// A row is the pattern, the replacement, the name and the result. For "a*" on "baaac" the matches
// are the empty one before "b", "aaa", the empty one before "c" and the empty one at the end,
// which gives "-b--c-". The row of forty "a" and a "!" makes the pattern backtrack exponentially;
// the search is given up and the name is left alone.
TEST(RegexReplaceTest, FillsInTheGroupsOfEveryMatch) {
  const struct {
    const char* pattern;
    const char* replacement;
    std::string name;
    std::string want;
  } cases[] = {
      {"(\\w+)-(\\w+)", "$2-$1", "ab-cd.txt", "cd-ab.txt"},
      {"(?<year>\\d{4})", "[${year}]", "song 1999.mp3", "song [1999].mp3"},
      {"(\\d)", "<${1}>", "a1b2", "a<1>b<2>"},
      {"o", "$0$0", "foo", "foooo"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "$12$11$1", "abcdefghijkl", "lka"},
      {"(a)", "$12", "a", "a2"},  // no group 12: group 1, then "2"
      {"(\\d+)", "\\1\\1", "x12y", "x1212y"},
      {"x", "$$", "axb", "a$b"},
      {"x", "\\\\", "axb", "a\\b"},
      {"x", "$ \\ $a", "x", "$ \\ $a"},
      {"(a)|b", "[$1]", "ab", "[a][]"},  // a group outside the match: empty
      {"a", "aa", "aaa", "aaaaaa"},      // the replacement is not searched again
      {"a*", "-", "baaac", "-b--c-"},    // empty matches, each once
      {"^", "01 ", "song", "01 song"},
      {"(?i)SONG", "Track", "song.mp3", "Track.mp3"},
      {"é", "e", "café", "cafe"},
      {".", "_", "é", "_"},             // a character, not a byte
      {"\\w+", "W", "città ß", "W W"},  // Unicode's letters
      {".", "_", "a\xff", "__"},        // not UTF-8: bytes
      {"a", "b",
       "\xff"
       "a\xfe",
       "\xff"
       "b\xfe"},
      {"\\x{100}", "x", "\xff\xc4\x80", "\xff\xc4\x80"},  // no such byte: left as it is
      {"(a+)+$", "x", std::string(40, 'a') + "!", std::string(40, 'a') + "!"},  // past the limit
      {"", "x", "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " -> " + c.replacement + " on " + c.name);
    // A refused pattern also leaves the name unchanged, as the next test shows. Asserting first
    // keeps a mistyped row from looking like a replacement that did not match.
    ASSERT_FALSE(CheckRegex(c.pattern, c.replacement))
        << CheckRegex(c.pattern, c.replacement).message;
    std::string name = c.name;
    RegexReplaceAll(name, c.pattern, c.replacement);
    EXPECT_EQ(name, c.want);
  }
}

// A pattern's offset is where reading it stopped, so "(" gives 1, just past the bracket. A
// replacement's offset is where the bad reference begins, so "x${name}" gives 1, at the "$".
TEST(RegexReplaceTest, RefusesABadPatternOrReplacementWithWhere) {
  using Where = RegexMistake::Where;
  const struct {
    std::string pattern;
    const char* replacement;
    Where where;
    // Counted in characters: "é(" is three bytes long, yet its mistake is at 2.
    std::size_t offset;
  } cases[] = {
      {"(", "", Where::kPattern, 1},
      {"a[b", "", Where::kPattern, 3},
      {"x\\", "", Where::kPattern, 2},
      {"é(", "", Where::kPattern, 2},  // in characters, not bytes
      {"a\xff", "", Where::kPattern, 1},
      {"a\\C", "", Where::kPattern, 3},
      {"(?<n", "", Where::kPattern, 4},
      {"(a)", "$2", Where::kReplacement, 0},
      {"(a)", "é\\3", Where::kReplacement, 1},
      {"(a)", "x${name}", Where::kReplacement, 1},
      {"(a)", "${1", Where::kReplacement, 0},
      {"(a)", "${}", Where::kReplacement, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " -> " + c.replacement);
    const RegexMistake mistake = CheckRegex(c.pattern, c.replacement);
    // The mistake converts to true when there is one. Without one the checks below would compare
    // meaningless fields, so the test stops here.
    ASSERT_TRUE(mistake);
    EXPECT_EQ(mistake.where, c.where);
    EXPECT_EQ(mistake.offset, c.offset);
    EXPECT_FALSE(mistake.message.empty());
    // The step leaves the name alone.
    std::string name = "a(é)";
    RegexReplaceAll(name, c.pattern, c.replacement);
    EXPECT_EQ(name, "a(é)");
  }
}

// The rows fix the limit at 255 UTF-16 units: 251 letters and ".jpg" make exactly that. The cut
// comes before the trimming of trailing spaces: 254 letters and " b" are cut to 255 units ending
// in a space, which then goes and leaves 254.
TEST(PortableNameTest, GivesANameEveryFileSystemTakes) {
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  std::string emojis;
  // 150 of them are 300 units, well past the limit before ".txt" is even added.
  for (int i = 0; i < 150; ++i) emojis += emoji;
  std::string kept_emojis;
  // 125 of them and ".txt" are 254 units. One more would make 256, and half of one is not allowed,
  // so a unit is left unused.
  for (int i = 0; i < 125; ++i) kept_emojis += emoji;
  const struct {
    const char* title;
    std::string name;
    // May be empty, and then forbidden characters simply disappear. Its own forbidden characters
    // are dropped before use, so "<x>" acts as "x".
    const char* replacement;
    std::string want;
  } cases[] = {
      {"every forbidden character", "a<b>c:d\"e/f\\g|h?i*j.txt", "_", "a_b_c_d_e_f_g_h_i_j.txt"},
      {"control characters",
       "a\x01"
       "b\x1f"
       "c\x7f"
       "d\xc2\x85"
       "e.txt",
       "_", "a_b_c_d_e.txt"},
      {"another replacement", "a?b", "-", "a-b"},
      {"an empty replacement", "a?b*", "", "ab"},
      {"the replacement's own forbidden characters left out", "a?b", "<x>", "axb"},
      {"bytes that are not UTF-8", "bad\xff\xc3.txt", "_", "bad__.txt"},
      {"trailing dot and space", "name. ", "_", "name"},
      {"trailing dots", "name...", "_", "name"},
      {"nothing left", ". .", "_", "_"},
      {"a device", "CON", "_", "CON_"},
      {"a device with an extension", "con.txt", "_", "con_.txt"},
      {"a device with two", "Com1.tar.gz", "_", "Com1_.tar.gz"},
      {"a device in capitals and small", "lPt9.MP3", "_", "lPt9_.MP3"},
      {"a device before spaces", "NUL .txt", "_", "NUL_ .txt"},
      {"AUX and PRN", "aux.x", "-", "aux_.x"},
      {"no device: COM0", "COM0.txt", "_", "COM0.txt"},
      {"no device: COM10", "COM10.txt", "_", "COM10.txt"},
      {"no device: CONSOLE", "CONSOLE.txt", "_", "CONSOLE.txt"},
      {"no device: a dot first", ".con", "_", ".con"},
      {"NFD composed", "Cafe\xcc\x81.txt", "_", "Caf\xc3\xa9.txt"},
      {"300 characters cut before the extension", std::string(300, 'a') + ".jpg", "_",
       std::string(251, 'a') + ".jpg"},
      {"never inside a character", emojis + ".txt", "_", kept_emojis + ".txt"},
      {"an extension too long to keep: cut at the end", "a." + std::string(300, 'x'), "_",
       "a." + std::string(253, 'x')},
      {"a cut that leaves a trailing space", std::string(254, 'a') + " b", "_",
       std::string(254, 'a')},
      {"already portable", "Song (Live) - 01.mp3", "_", "Song (Live) - 01.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string name = c.name;
    MakePortable(name, c.replacement);
    EXPECT_EQ(name, c.want);
    // Checked for each row apart from the expected text, so a mistaken `want` that is not a
    // portable name fails as well.
    EXPECT_TRUE(testing::IsPortable(name));
    EXPECT_LE(Utf16Units(name), kPortableNameUnits);
  }
}

// One character may become several, as "Æ" and "ß" do, so the length of a name can grow. A name
// that is not UTF-8 comes back byte for byte.
TEST(TransliterateTest, MakesLettersOfSeveralScriptsAscii) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"Ærøskøbing Café.txt", "AEroskobing Cafe.txt"},
      {"Straße Œuvre", "Strasse OEuvre"},
      {"Cafe\xcc\x81", "Cafe"},  // decomposed
      {"Москва", "Moskva"},
      {"Αθήνα", "Athena"},
      {"東京", "dong jing"},
      {"plain ASCII (1).mp3", "plain ASCII (1).mp3"},
      {"not UTF-8: \xff\xe9", "not UTF-8: \xff\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    TransliterateToAscii(name);
    EXPECT_EQ(name, c.want);
  }
}

// The mappings are not one letter for one letter: "ß" becomes "SS" in capitals but "Ss" in title
// case, and "İ" becomes an "i" and a combining dot. Code that keeps an offset into the name across
// such a call may find it has moved.
TEST(UnicodeCaseTest, MapsEveryLetter) {
  const struct {
    const char* title;
    std::string name;
    // The functions take different arguments, so each row wraps its call in a lambda of one shape
    // and the loop need not know which one it runs.
    std::function<void(std::string&)> map;
    std::string want;
  } cases[] = {
      {"lower", "ÀÉÎ", [](std::string& n) { UnicodeLower(n); }, "àéî"},
      {"lower of a dotted I", "İ", [](std::string& n) { UnicodeLower(n); }, "i\xcc\x87"},
      {"lower of a final sigma", "ΟΔΟΣ", [](std::string& n) { UnicodeLower(n); }, "οδος"},
      {"upper of sharp s", "ß", [](std::string& n) { UnicodeUpperFrom(n, 0); }, "SS"},
      {"upper from a place", "àb.é", [](std::string& n) { UnicodeUpperFrom(n, 3); }, "àb.É"},
      {"first: title of sharp s", "ßa", [](std::string& n) { UnicodeFirstUpper(n); }, "Ssa"},
      {"first: title of a digraph", "ǆemal", [](std::string& n) { UnicodeFirstUpper(n); }, "ǅemal"},
      {"first: the rest as it was", "éCOLE", [](std::string& n) { UnicodeFirstUpper(n); }, "ÉCOLE"},
      {"after each space", "èra (città) ß", [](std::string& n) { UnicodeCapitalizeAfter(n, ' '); },
       "Èra (città) Ss"},
      {"after each bracket", "(è(à", [](std::string& n) { UnicodeCapitalizeAfter(n, '('); },
       "(È(À"},
      {"inside brackets", "x) (straße) é", [](std::string& n) { UnicodeUppercaseInParentheses(n); },
       "x) (STRASSE) é"},
      {"ASCII as A-Z", "abc (d)", [](std::string& n) { UnicodeUppercaseInParentheses(n); },
       "abc (D)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string name = c.name;
    // Maps the copy in place.
    c.map(name);
    EXPECT_EQ(name, c.want);
  }
}

}  // namespace
}  // namespace zav
