// SPDX-License-Identifier: MIT
// Names from the files' tags: the pattern, the readers over files the tests
// write with the same libraries, and the run over real directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/tags/internal/nesting_limits.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::TempDir;
using testing::WriteFlac;
using testing::WriteJpeg;
using testing::WriteMp3;
using testing::WriteOggVorbis;
using testing::WritePhoto;
using F = TagField;

// The strings are taken by value and moved into the tags. An empty string or a zero must read back
// as a missing field: title-only.mp3 below is written from Music("", "Solo") and is expected to
// give a title and nothing else.
testing::MusicTags Music(std::string artist, std::string title, unsigned track = 0,
                         unsigned year = 0) {
  testing::MusicTags tags;
  tags.artist = std::move(artist);
  tags.title = std::move(title);
  tags.track = track;
  tags.year = year;
  return tags;
}

// Fields not named in the map stay as a new TagFields has them. A blank value such as " \t" is
// stored as given, so it is the expansion, not this helper, that has to treat it as missing.
TagFields Fields(const std::map<TagField, std::string>& values) {
  TagFields tags;
  for (const auto& [field, value] : values) tags[field] = value;
  return tags;
}

TEST(TagPatternTest, ExpandsFieldsInTheirSafeFormOrRefusesTheFirstMissing) {
  struct Case {
    const char* pattern;
    std::map<TagField, std::string> tags;
    std::string stem;  // when it expands
    // Left at its default, this expects the expansion to succeed. When it is set, stem is not
    // compared, so the cases promise nothing about the stem after a refusal.
    std::error_code refusal = {};
  };
  // The safe form is made per value, not for the finished stem: "..." after "x " still becomes
  // "___". In "../../etc" the two leading dots and both slashes turn into underscores while the
  // inner dots stay, giving "___.._etc". Blanks are trimmed before control characters are
  // replaced, or "  Uno \n" would end in an underscore. The explicit length 6 keeps the NUL inside
  // the string, where a plain literal would end at it.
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
    // ASSERT stops the test here, because expanding a pattern that did not parse would say nothing
    // about the expansion. The piece is printed to show what the parser objected to.
    ASSERT_TRUE(ParseTagPattern(c.pattern, pattern, mistake)) << mistake.piece;
    std::string stem;
    EXPECT_EQ(ExpandTagPattern(pattern, Fields(c.tags), stem), c.refusal);
    if (!c.refusal) {
      EXPECT_EQ(stem, c.stem);
    }
  }
  // These texts reach the user as the reason a file was refused; the run tests below compare them
  // word for word, as in "c.mp3 > : no title tag". The field is spelled as in a pattern, so
  // albumartist is one word.
  EXPECT_EQ(std::error_code(TagError::kNoTitle).message(), "no title tag");
  EXPECT_EQ(std::error_code(TagError::kNoAlbumArtist).message(), "no albumartist tag");
}

TEST(TagPatternTest, MistakesAreRefusedWithWhatIsWrong) {
  using Kind = TagPatternMistake::Kind;
  struct Case {
    const char* pattern;
    Kind kind;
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
  tags.dates[std::size_t(FileDate::kModified)] = DateTime{2024, 7, 4, 9, 5, 3};
  tags.dates[std::size_t(FileDate::kTaken)] = DateTime{987, 12, 31, 23, 59, 60};
  tags.number = "7";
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
  TagFields none;
  std::string stem;
  EXPECT_EQ(ExpandTagPattern(pattern, none, stem), TagError::kNoFileDate);
  EXPECT_EQ(std::error_code(TagError::kNoCreationTime).message(),
            "its file system keeps no creation time");
  EXPECT_EQ(FormatDate(DateTime{12345, 1, 2, 3, 4, 5}, "YYYY.YY"), "12345.45");
}

// Reads `name` of `dir` through the real reader.
std::error_code ReadFrom(const TempDir& dir, const char* name, TagFields& tags) {
  std::unique_ptr<Directory> directory;
  // A directory that cannot be opened returns its own error before the reader is reached, and tags
  // is then left as the caller passed it.
  if (auto error = PosixFileSystem().OpenDirectory(dir.path(), directory)) return error;
  // The result is complete before directory is destroyed, so the reader has an open directory for
  // the whole call.
  return FileTagReader().Read(*directory, name, tags);
}

// The values all differ, so a reader that mixes up two fields cannot pass. The disc is written as
// "2/3" on purpose: the expected value further down is "2", which shows that the total is dropped.
const testing::MusicTags kFull = [] {
  testing::MusicTags tags = Music("Ana", "Uno", 7, 1999);
  tags.album_artist = "Vari";
  tags.album = "Album";
  tags.genre = "Jazz";
  tags.disc = "2/3";
  return tags;
}();

TEST(TagReaderTest, ReadsEveryFieldOfEachFormatItsContentsSay) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
    // A field absent from this map is checked to be unset, not skipped, so a reader that starts to
    // return an extra field fails the case.
    std::map<TagField, std::string> want;  // every other field must be empty
    std::error_code error = {};
  };
  using testing::Id3;
  const std::map<TagField, std::string> full = {
      {F::kArtist, "Ana"}, {F::kAlbumArtist, "Vari"}, {F::kAlbum, "Album"}, {F::kTitle, "Uno"},
      {F::kTrack, "7"},    {F::kDisc, "2"},           {F::kYear, "1999"},   {F::kGenre, "Jazz"}};
  // One EXIF time feeds three fields: "2024:05:17 14:03:22" becomes the date 2024-05-17, the time
  // 14-03-22 and the year 2024. The colons turn into dashes in both the date and the time.
  const std::map<TagField, std::string> photo = {{F::kDate, "2024-05-17"},
                                                 {F::kTime, "14-03-22"},
                                                 {F::kYear, "2024"},
                                                 {F::kMake, "Canon"},
                                                 {F::kModel, "EOS 5D"}};
  using Writer = std::function<void(const std::string&)>;
  using testing::Photo;
  // Turns a plain writer function into a Writer that always writes kFull. The function pointer is
  // captured by value because the returned lambda is called long after this one has ended.
  const auto tagged = [](void (*write)(const std::string&, const testing::MusicTags&)) -> Writer {
    return [write](const std::string& path) { write(path, kFull); };
  };
  const auto taken = [](Photo format) -> Writer {
    return [format](const std::string& path) {
      WritePhoto(path, format, "2024:05:17 14:03:22", "Canon", "EOS 5D");
    };
  };
  const Writer m4a = [](const std::string& path) { testing::WriteMp4(path, kFull); };
  // The file as `write` makes it, cut to half its length.
  const auto cut = [](Writer write) -> Writer {
    // The inner writer is copied into the lambda, since the argument is gone by the time the case
    // runs. The file is first written whole and then truncated in place, so its head stays that of
    // a real file.
    return [write](const std::string& path) {
      write(path);
      struct stat st {};
      // ASSERT inside a lambda leaves only the lambda: the failure is recorded, but the loop over
      // the cases goes on to read the file.
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      ASSERT_EQ(::truncate(path.c_str(), st.st_size / 2), 0);
    };
  };
  // The accents are UTF-8 bytes, the form the readers must return whatever encoding the tag used.
  // The euro sign does not exist in Latin-1, so the Latin-1 case needs its own tags without it.
  const testing::MusicTags accents = Music("Caf\xc3\xa9", "Citt\xc3\xa0 \xe2\x82\xac");
  const testing::MusicTags latin = Music("Caf\xc3\xa9", "Citt\xc3\xa0");
  // An untagged file and an unknown one are told apart: untagged.mp3 is read with success and no
  // fields, while text.mp3 and empty.mp3 are refused with kUnknownFormat. The files with a
  // misleading extension expect the same fields as their correctly named twins.
  const Case cases[] = {
      {"id3v24.mp3", [&](auto& p) { WriteMp3(p, kFull); }, full},
      {"id3v23-utf16.mp3",
       [&](auto& p) { WriteMp3(p, accents, Id3::kV2Utf16); },
       {{F::kArtist, "Caf\xc3\xa9"}, {F::kTitle, "Citt\xc3\xa0 \xe2\x82\xac"}}},
      {"id3v23-latin1.mp3",
       [&](auto& p) { WriteMp3(p, latin, Id3::kV2Latin1); },
       {{F::kArtist, "Caf\xc3\xa9"}, {F::kTitle, "Citt\xc3\xa0"}}},
      {"id3v1.mp3",
       [&](auto& p) { WriteMp3(p, Music("Caf\xc3\xa9", "Uno", 4, 2001), Id3::kV1); },
       {{F::kArtist, "Caf\xc3\xa9"}, {F::kTitle, "Uno"}, {F::kTrack, "4"}, {F::kYear, "2001"}}},
      {"title-only.mp3", [&](auto& p) { WriteMp3(p, Music("", "Solo")); }, {{F::kTitle, "Solo"}}},
      {"untagged.mp3", [&](auto& p) { WriteMp3(p, {}); }, {}},
      {"song.flac", [&](auto& p) { WriteFlac(p, kFull); }, full},
      {"song.ogg", [&](auto& p) { WriteOggVorbis(p, kFull); }, full},
      {"song.opus", tagged(testing::WriteOpus), full},
      {"song.m4a", m4a, full},
      // A brand Exiv2 takes for a QuickTime video.
      {"mp41.m4a", [&](auto& p) { testing::WriteMp4(p, kFull, "mp41"); }, full},
      {"song.wma", tagged(testing::WriteAsf), full},
      {"photo.tif", taken(Photo::kTiff), photo},
      {"photo.png", taken(Photo::kPng), photo},
      {"photo.webp", taken(Photo::kWebp), photo},
      {"photo.jpg",
       [&](auto& p) { WriteJpeg(p, "2024:05:17 14:03:22", "Canon", "EOS 5D"); },
       {{F::kDate, "2024-05-17"},
        {F::kTime, "14-03-22"},
        {F::kYear, "2024"},
        {F::kMake, "Canon"},
        {F::kModel, "EOS 5D"}}},
      {"unknown-date.jpg",
       [&](auto& p) { WriteJpeg(p, "0000:00:00 00:00:00", "Canon", ""); },
       {{F::kMake, "Canon"}}},
      // The contents decide, never the extension.
      {"photo.mp3",
       [&](auto& p) { WriteJpeg(p, "2020:01:02 03:04:05", "", ""); },
       {{F::kDate, "2020-01-02"}, {F::kTime, "03-04-05"}, {F::kYear, "2020"}}},
      {"song.jpg", [&](auto& p) { WriteFlac(p, Music("", "Uno")); }, {{F::kTitle, "Uno"}}},
      {"opus.ogg.mp3", tagged(testing::WriteOpus), full},
      {"m4a.flac", m4a, full},
      {"wma.m4a", tagged(testing::WriteAsf), full},
      {"tiff.jpg", taken(Photo::kTiff), photo},
      {"png.mp3", taken(Photo::kPng), photo},
      {"webp.png", taken(Photo::kWebp), photo},
      // Cut in half: refused, or no field at all where the libraries take
      // what is left as untagged; never a hang, a crash or bytes from past
      // the end.
      {"cut.opus", cut(tagged(testing::WriteOpus)), {}},
      {"cut.m4a", cut(m4a), {}, TagError::kUnknownFormat},
      {"cut.wma", cut(tagged(testing::WriteAsf)), {}, TagError::kUnknownFormat},
      {"cut.tif", cut(taken(Photo::kTiff)), {}},
      {"cut.png", cut(taken(Photo::kPng)), {}, TagError::kUnreadable},
      {"cut.webp", cut(taken(Photo::kWebp)), {}, TagError::kUnreadable},
      {"text.mp3",
       [&](auto& p) {
         // The stream is closed when the lambda returns, which flushes the text before the reader
         // opens the file.
         std::ofstream out(p);
         out << "just some text, not music\n";
       },
       {},
       TagError::kUnknownFormat},
      {"empty.mp3", [&](auto& p) { std::ofstream{p}; }, {}, TagError::kUnknownFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.write(dir / c.name);
    TagFields tags;
    // A value from an earlier file must not survive. Title-only.mp3 has no genre, so the loop
    // below fails if the reader merely adds to the fields it is given.
    tags[F::kGenre] = "left from before";
    EXPECT_EQ(ReadFrom(dir, c.name, tags), c.error);
    // After an expected refusal the fields are not looked at, so a caller cannot count on them
    // being empty then.
    if (c.error) continue;
    for (std::size_t f = 0; f < kTagFieldCount; ++f) {
      SCOPED_TRACE(kTagFieldNames[f]);
      const auto want = c.want.find(TagField(f));
      if (want == c.want.end())
        EXPECT_FALSE(tags.values[f]) << *tags.values[f];
      else
        EXPECT_EQ(tags.values[f].value_or("<none>"), want->second);
    }
  }
}

// Where ffprobe, exiftool and mutagen read a field alike, the readers give
// it too (bench/tags_vs_readers.py compares them over these files): a WAV
// file's RIFF INFO list under its ID3v2 chunk, album artist under its other
// Vorbis spellings, a date the camera left unknown, numbers without their
// leading zeros, track 0, and several values of one field.
TEST(TagReaderTest, ReadsEachFieldAsTheEstablishedReadersDo) {
  const std::map<TagField, std::string> digitized = {
      {F::kDate, "2023-01-02"}, {F::kTime, "03-04-05"}, {F::kYear, "2023"}};
  const std::map<TagField, std::string> joined = {{F::kArtist, "Alpha, Beta"}, {F::kTitle, "Uno"}};
  // By the fixture's name; every other field must be empty.
  const std::map<std::string, std::map<TagField, std::string>> wanted = {
      {"info.wav",
       {{F::kArtist, "Ana"},
        {F::kTitle, "Uno"},
        {F::kAlbum, "Album"},
        {F::kGenre, "Jazz"},
        {F::kTrack, "7"},
        {F::kYear, "1999"}}},
      // ID3v2 first; INFO gives what it lacks.
      {"both.wav", {{F::kArtist, "Ana"}, {F::kTitle, "Nuovo"}, {F::kAlbumArtist, "Vari"}}},
      {"itrk.wav", {{F::kTitle, "Uno"}, {F::kTrack, "3"}}},
      {"album-artist-space.flac", {{F::kTitle, "Uno"}, {F::kAlbumArtist, "Vari"}}},
      {"album-artist-underscore.ogg", {{F::kTitle, "Uno"}, {F::kAlbumArtist, "Vari"}}},
      {"album-artist-both.opus", {{F::kTitle, "Uno"}, {F::kAlbumArtist, "Vari"}}},
      {"zero-original.jpg", digitized},
      {"blank-original.jpg", digitized},
      {"month-13.jpg", digitized},
      {"both-unknown.jpg", {}},
      {"digitized-only.jpg", digitized},
      {"disc-01-of-02.mp3", {{F::kTitle, "Uno"}, {F::kTrack, "3"}, {F::kDisc, "1"}}},
      {"disc-a1.flac", {{F::kTitle, "Uno"}, {F::kDisc, "A1"}}},
      {"track-0.mp3", {{F::kTitle, "Uno"}, {F::kTrack, "0"}}},
      {"track-00.flac", {{F::kTitle, "Uno"}, {F::kTrack, "0"}}},
      {"track-007.m4a", {{F::kTitle, "Uno"}, {F::kTrack, "7"}}},
      {"two-artists.flac", joined},
      {"two-artists.mp3", joined},
      {"two-artists.m4a", joined},
      {"two-artists.opus", joined},
      {"genre-number.mp3", {{F::kTitle, "Uno"}, {F::kGenre, "Rock"}}},
  };
  ASSERT_EQ(testing::ReaderFixtures().size(), wanted.size());
  for (const testing::ReaderFixture& fixture : testing::ReaderFixtures()) {
    SCOPED_TRACE(fixture.name);
    TempDir dir;
    fixture.write(dir / fixture.name);
    TagFields tags;
    ASSERT_EQ(ReadFrom(dir, fixture.name.c_str(), tags), std::error_code());
    const auto want_of = wanted.find(fixture.name);
    ASSERT_NE(want_of, wanted.end());
    for (std::size_t f = 0; f < kTagFieldCount; ++f) {
      SCOPED_TRACE(kTagFieldNames[f]);
      const auto want = want_of->second.find(TagField(f));
      if (want == want_of->second.end())
        EXPECT_FALSE(tags.values[f]) << *tags.values[f];
      else
        EXPECT_EQ(tags.values[f].value_or("<none>"), want->second);
    }
  }
}

// The outcome of a damaged file is left open: either a refusal from the tag category or a
// successful read with whatever fields survived. What is fixed is that any other error category
// fails the test, and that a stem built from the survivors is not empty.
TEST(TagReaderTest, DamagedTagsGiveMissingFieldsOrARefusalNeverACrash) {
  TempDir dir;
  WriteMp3(dir / "good.mp3", kFull);
  const std::string good = dir.Read("good.mp3");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string huge = good;
  // The four size bytes of an ID3v2 header carry seven bits each, and 0x7f is the largest byte
  // with a clear top bit. The size is therefore well formed, 2^28 - 1 bytes, and wrong only
  // because the file is far shorter.
  huge[6] = huge[7] = huge[8] = huge[9] = '\x7f';  // the tag claims 256 MB
  // Forty bytes keep the ten-byte header with its original size, so the tag still claims frames
  // that are no longer there.
  std::string cut = good.substr(0, 40);
  std::string frames = good;
  // Scrambling starts after the ten-byte header, so the tag is still recognised and its frames are
  // parsed. The bytes run from 0xF5 at offset 10 down to 0xC4 at offset 59; none is ASCII, so none
  // can pass for a letter of a frame name.
  for (std::size_t i = 10; i < 60 && i < frames.size(); ++i) frames[i] = char(0xFF - i);
  std::string jpeg;
  {
    TempDir d;
    WriteJpeg(d / "p.jpg", "2024:05:17 14:03:22", "Canon", "EOS");
    jpeg = d.Read("p.jpg");
  }
  std::string exif = jpeg;
  // The first 30 bytes stay intact so that the file is still taken for a JPEG. The loop has no
  // bound check of its own and needs a picture of at least 80 bytes.
  for (std::size_t i = 30; i < 80; ++i) exif[i] = '\xEE';  // the IFD's entries scrambled
  const Case cases[] = {{"size past the end", huge},
                        {"cut in the header", cut},
                        {"frames scrambled", frames},
                        {"EXIF scrambled", exif},
                        {"JPEG cut short", jpeg.substr(0, 50)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(dir / c.what, std::ios::binary);
      // The length is passed explicitly because the bytes contain NULs. The surrounding block
      // closes the stream, so the whole content is on disk before it is read.
      out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
    }
    TagFields tags;
    const std::error_code error = ReadFrom(dir, c.what, tags);
    if (error) {
      // Errors of the tag libraries have to be translated: the caller sees a TagError here, not a
      // system error.
      EXPECT_EQ(error.category(), TagCategory()) << error.message();
    }
    std::string stem;
    TagPattern pattern;
    TagPatternMistake mistake;
    ASSERT_TRUE(ParseTagPattern("%artist% %title%", pattern, mistake));
    if (!error && !ExpandTagPattern(pattern, tags, stem)) {
      EXPECT_FALSE(stem.empty());
    }
  }
}

// Files crafted to nest their tags deeper than a stack holds: on TagLib's or
// Exiv2's recursion each overflowed it, a crash of the whole run. Those past
// a limit are refused with their reason, those at it read.
TEST(TagReaderTest, TagsNestedPastTheirLimitAreRefusedAndThoseAtItRead) {
  using testing::Crafted;
  const std::error_code deep = TagError::kNestsTooDeeply;
  struct Case {
    const char* name;
    Crafted kind;
    int depth;
    std::error_code error;
    TagField field = F::kTitle;  // which holds "Deep" when read
  };
  const Case cases[] = {
      {"ctoc-16.mp3", Crafted::kCtoc, 16, {}},
      {"ctoc-17.mp3", Crafted::kCtoc, 17, deep},
      {"ctoc-30000.mp3", Crafted::kCtoc, 30000, deep},
      {"chap-16.mp3", Crafted::kChap, 16, {}},
      {"chap-30000.mp3", Crafted::kChap, 30000, deep},
      {"ctoc-v23-16.mp3", Crafted::kCtocV3, 16, {}},
      {"ctoc-v23-30000.mp3", Crafted::kCtocV3, 30000, deep},
      {"after-byte-16.mp3", Crafted::kCtocAfterByte, 16, {}},
      {"after-byte-30000.mp3", Crafted::kCtocAfterByte, 30000, deep},
      {"ctoc-16.wav", Crafted::kCtocInWav, 16, {}},
      {"ctoc-30000.wav", Crafted::kCtocInWav, 30000, deep},
      {"chap-16.aif", Crafted::kChapInAiff, 16, {}},
      {"chap-30000.aif", Crafted::kChapInAiff, 30000, deep},
      {"atoms-32.m4a", Crafted::kAtoms, 32, {}},
      {"atoms-33.m4a", Crafted::kAtoms, 33, deep},
      {"atoms-60000.m4a", Crafted::kAtoms, 60000, deep},
      // TagLib read this one's atoms over and over, taking memory until none was left.
      {"length-wraps.m4a", Crafted::kAtomWrapping, 0, TagError::kUnreadable},
      {"dirs-16.crw", Crafted::kCiff, 16, {}, F::kMake},
      {"dirs-17.crw", Crafted::kCiff, 17, deep},
      {"dirs-100000.crw", Crafted::kCiff, 100000, deep},
      // Each level read twice: 1023 directories read, then 2047.
      {"shared-10.crw", Crafted::kCiffShared, 10, {}, F::kMake},
      {"shared-11.crw", Crafted::kCiffShared, 11, deep},
      {"pgf-4.pgf", Crafted::kPgf, 4, {}, F::kMake},
      {"pgf-5.pgf", Crafted::kPgf, 5, deep},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::CraftedFile(c.kind, c.depth);
    dir.AddFile(c.name, &bytes);
    TagFields tags;
    EXPECT_EQ(ReadFrom(dir, c.name, tags), c.error);
    if (!c.error) {
      EXPECT_EQ(tags[c.field].value_or("<none>"), "Deep");
    }
  }
  EXPECT_EQ(deep.message(), "its tags nest too deeply to be read");
}

// ID3v2 frames compressed with zlib: TagLib inflates each whole, whatever
// size it declares, and a 1 MB file of 1 GB of packed text took it 8 GB of
// memory. Those inflating to more than kMaxInflatedBytes in all are refused
// before TagLib sees them; those up to it are read.
TEST(TagReaderTest, CompressedFramesPastTheirLimitAreRefusedAndThoseUpToItRead) {
  using testing::Id3In;
  using testing::Packed;
  using testing::PackedFrame;
  const std::error_code large = TagError::kInflatesTooLarge;
  const PackedFrame title{"TIT2", std::string("\0Packed", 7)};
  // A private frame inflating to `size` bytes in all: its owner, then zeros.
  const auto filler = [](std::uint64_t size, std::uint32_t declared = 0) {
    return PackedFrame{"PRIV", "x" + std::string(std::size_t(size) - 1, '\0'), declared};
  };
  const std::uint64_t limit = kMaxInflatedBytes;
  struct Case {
    const char* name;
    Packed kind;
    std::vector<PackedFrame> frames;
    std::error_code error;
    Id3In in = Id3In::kMp3;
  };
  const Case cases[] = {
      {"title.mp3", Packed::kV24, {title}, {}},
      {"at-limit.mp3", Packed::kV24, {title, filler(limit - 7)}, {}},
      {"past-limit.mp3", Packed::kV24, {title, filler(limit - 6)}, large},
      // Each frame below the limit, together past it.
      {"frames.mp3",
       Packed::kV24,
       {title, filler(limit / 3), filler(limit / 3), filler(limit / 3)},
       large},
      // TagLib inflates to the stream's end whatever the frame says.
      {"declares-little.mp3", Packed::kV24, {title, filler(limit + 1, 100)}, large},
      {"unsynchronised.mp3", Packed::kV24Unsynchronised, {title, filler(limit - 7)}, {}},
      {"unsynchronised-past.mp3", Packed::kV24Unsynchronised, {title, filler(limit)}, large},
      {"v23.mp3", Packed::kV23, {title, filler(limit - 7)}, {}},
      {"v23-past.mp3", Packed::kV23, {title, filler(limit)}, large},
      {"in.flac", Packed::kV24, {title}, {}, Id3In::kFlac},
      {"past-in.flac", Packed::kV24, {title, filler(limit)}, large, Id3In::kFlac},
      {"in.wav", Packed::kV24, {title}, {}, Id3In::kWav},
      {"past-in.wav", Packed::kV24, {title, filler(limit)}, large, Id3In::kWav},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::WithId3(c.in, testing::PackedId3(c.kind, c.frames));
    dir.AddFile(c.name, &bytes);
    TagFields tags;
    EXPECT_EQ(ReadFrom(dir, c.name, tags), c.error);
    if (!c.error) {
      EXPECT_EQ(tags[F::kTitle].value_or("<none>"), "Packed");
    }
  }
  EXPECT_EQ(large.message(), "its compressed tags unpack too large to be read");
}

// A TIFF of one IFD holding the camera's make, "Maker", two pages into the
// file: Exiv2 reads the TIFF-based formats whole, where the JPEG's blocks
// are read one by one.
constexpr std::size_t kMakeAt = 8192;
std::string Tiff() {
  using namespace std::string_literals;
  // The s suffix keeps the NULs that a plain literal would be cut at. The value's offset is stored
  // as 00 20 00 00, which is 0x2000 or 8192 in little-endian order, so it must change together
  // with kMakeAt. The count of 6 is "Maker" with its closing NUL.
  std::string tiff =
      "II*\0\x08\0\0\0"s                     // little-endian, the IFD at 8
      "\x01\0"s                              // one entry
      "\x0f\x01\x02\0\x06\0\0\0\0\x20\0\0"s  // Make, ASCII, 6 bytes at 8192
      "\0\0\0\0"s;                           // no next IFD
  // Pads the 26 bytes of header and IFD with zeros up to kMakeAt, so the text appended next starts
  // exactly at the offset the entry names.
  tiff.resize(kMakeAt, '\0');
  return tiff + "Maker\0"s;
}

// Another process cuts the photo short, or makes it huge, once the run has
// opened it: the reader refuses it and nothing faults (a mapped file would
// raise SIGBUS past its new end).
TEST(TagReaderTest, APhotoChangedAfterItWasOpenedIsRefusedNeverAFault) {
  std::string jpeg;
  {
    TempDir d;
    WriteJpeg(d / "p.jpg", "2024:05:17 14:03:22", "Canon", "EOS");
    jpeg = d.Read("p.jpg");
  }
  struct Case {
    const char* what;
    std::string bytes;
    off_t size_after_open;  // -1: left as written
    std::error_code expected;
  };
  const off_t kHuge = off_t(200) << 20;  // sparse: past what is read whole
  // The cuts fall on different sides of what the reader needs. At 4096 bytes the TIFF's IFD is
  // still there but its value at 8192 is gone, so the format is known and the read fails. At 0
  // bytes there is no head left to recognise, hence kUnknownFormat instead of kUnreadable.
  const Case cases[] = {
      {"TIFF as written", Tiff(), -1, {}},
      // Past the first page, which the head's read takes: the format is told,
      // then the make is a page past the new end.
      {"TIFF cut after its head", Tiff(), 4096, TagError::kUnreadable},
      {"JPEG cut after its head", jpeg, off_t(jpeg.size() / 2), TagError::kUnreadable},
      {"JPEG cut to nothing", jpeg, 0, TagError::kUnknownFormat},
      {"TIFF too big to read whole", Tiff(), kHuge, TagError::kUnreadable},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / c.what;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
    }
    // The huge file is huge when opened; the others change after.
    if (c.size_after_open == kHuge) {
      // Growing a file with truncate writes no data, so the 200 MB take almost no disk space.
      ASSERT_EQ(::truncate(path.c_str(), kHuge), 0);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The size is taken before the file is cut, so the reader starts with a stale one: for the cut
    // TIFF it is told 8198 bytes while 4096 remain. Moving the fstat below the truncate would lose
    // the point of the test.
    const ReadOnlyFile file(fd, std::uint64_t(st.st_size));
    if (c.size_after_open >= 0 && c.size_after_open != kHuge) {
      ASSERT_EQ(::truncate(path.c_str(), c.size_after_open), 0);
    }
    TagFields tags;
    EXPECT_EQ(ReadTags(file, tags), c.expected);
    if (!c.expected) {
      EXPECT_EQ(tags[F::kMake], "Maker");
    }
  }
}

TEST(TagReaderTest, OnlyRegularFilesAreOpenedAndNoLinkIsFollowed) {
  TempDir dir;
  WriteMp3(dir / "real.mp3", kFull);
  // The link points to a good MP3 in the same directory, so a refusal can only come from its being
  // a link.
  dir.AddSymlink("link.mp3", "real.mp3");
  dir.AddDirectory("folder.mp3");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here; a reader
  // that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);  // opening it must not block
  for (const char* name : {"link.mp3", "folder.mp3", "fifo.mp3"}) {
    SCOPED_TRACE(name);
    TagFields tags;
    EXPECT_EQ(ReadFrom(dir, name, tags), TagError::kNotRegularFile);
  }
  TagFields tags;
  EXPECT_EQ(ReadFrom(dir, "gone.mp3", tags), std::errc::no_such_file_or_directory);
  ::chmod((dir / "real.mp3").c_str(), 0);
  // Root may read a file whatever its mode, so the permission check would fail there for no fault
  // of the reader.
  if (::geteuid() != 0) {
    EXPECT_EQ(ReadFrom(dir, "real.mp3", tags), std::errc::permission_denied);
  }
}

// A run and its dry run over the same tagged files.
struct RunResult {
  std::vector<std::string> outcomes;
  std::set<std::string> names;
};

// Expects the run as a whole to succeed; files refused one by one do not count as a run error and
// show up in the outcomes. The names are listed after the run, so they show what it did to the
// directory.
RunResult RunOver(FileSystem& fs, const TempDir& dir, const RenameOptions& options) {
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  const RunSummary summary = ConvertDirectory(fs, listing, options, dir.path(), recorder);
  EXPECT_FALSE(summary.error) << summary.error.message();
  return {recorder.Outcomes(), dir.Names()};
}

TEST(TagRunTest, TagsGiveTheStemEveryLaterStepAppliesAndTheDryRunSaysTheSame) {
  TempDir dir;
  WriteMp3(dir / "a.mp3", Music("Ana", "Uno", 1));
  WriteMp3(dir / "b.mp3", Music("AC/DC", ".Due", 12));
  WriteMp3(dir / "c.mp3", Music("Ana", "", 5));  // no title: refused
  WriteFlac(dir / "d.FLAC", Music("Bo", "Tre", 3));
  dir.AddFile("notes.txt");
  WriteMp3(dir / "e.mp3", Music("Ana", "Uno", 1));  // as a.mp3 gets
  RenameOptions options;
  // For a.mp3 the pattern gives "01 Ana - Uno", lower case makes it "01 ana - uno", and the swap
  // around " - " ends at "uno - 01 ana". The dot that began ".Due" is already an underscore by
  // then, so b.mp3 gets "_due - 12 ac_dc".
  options.FromTags = "%track:2% %artist% - %title%";
  options.LowerCase = true;
  options.Swap = true;
  const std::vector<std::string> want = {
      "a.mp3 > uno - 01 ana.mp3",
      "b.mp3 > _due - 12 ac_dc.mp3",
      "c.mp3 > : no title tag",
      "d.FLAC > tre - 03 bo.flac",
      "e.mp3 > uno - 01 ana.mp3: File exists",
      "notes.txt > : not a music or photo file whose tags can be read",
  };
  // The dry run has to come first, because the real run changes the names both start from. It must
  // also foresee that e.mp3 collides with the name a.mp3 is about to take, though nothing has been
  // renamed yet.
  const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
  EXPECT_EQ(dry.outcomes, want);
  const std::set<std::string> before = dir.Names();
  EXPECT_EQ(dry.names, before);
  const RunResult real = RunOver(PosixFileSystem(), dir, options);
  EXPECT_EQ(real.outcomes, dry.outcomes);
  EXPECT_EQ(real.names, (std::set<std::string>{"uno - 01 ana.mp3", "_due - 12 ac_dc.mp3", "c.mp3",
                                               "tre - 03 bo.flac", "e.mp3", "notes.txt"}));
}

// The crafted files beside a good one: each refused with its reason, the
// good one named, and the dry run says the same.
TEST(TagRunTest, CraftedFilesAreRefusedWithTheirReasonAndTheOthersNamed) {
  using testing::Crafted;
  TempDir dir;
  const struct {
    const char* name;
    Crafted kind;
    int depth;
  } crafted[] = {{"ctoc.mp3", Crafted::kCtoc, 30000},
                 {"chap.mp3", Crafted::kChap, 30000},
                 {"atoms.m4a", Crafted::kAtoms, 60000}};
  for (const auto& c : crafted) {
    const std::string bytes = testing::CraftedFile(c.kind, c.depth);
    dir.AddFile(c.name, &bytes);
  }
  // A Latin-1 title that inflates just past the limit.
  const std::string packed = testing::WithId3(
      testing::Id3In::kMp3,
      testing::PackedId3(testing::Packed::kV24,
                         {{"TIT2", '\0' + std::string(std::size_t(kMaxInflatedBytes), 'A')}}));
  dir.AddFile("packed.mp3", &packed);
  WriteMp3(dir / "good.mp3", Music("Ana", "Uno"));
  RenameOptions options;
  options.FromTags = "%title%";
  const std::vector<std::string> want = {
      "atoms.m4a > : its tags nest too deeply to be read",
      "chap.mp3 > : its tags nest too deeply to be read",
      "ctoc.mp3 > : its tags nest too deeply to be read",
      "good.mp3 > Uno.mp3",
      "packed.mp3 > : its compressed tags unpack too large to be read",
  };
  const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
  EXPECT_EQ(dry.outcomes, want);
  const RunResult real = RunOver(PosixFileSystem(), dir, options);
  EXPECT_EQ(real.outcomes, want);
  EXPECT_EQ(real.names,
            (std::set<std::string>{"atoms.m4a", "chap.mp3", "ctoc.mp3", "Uno.mp3", "packed.mp3"}));
}

// The kernel's calls, but the reads of one file, told by its name, are
// counted, and from the `from`th on (counting from 1) the fault acts.
class FaultyReads final : public SystemCalls {
 public:
  enum class Fault {
    kNone,
    kFailsOnce,        // that read fails with EIO, the later ones do not
    kInterruptedOnce,  // that read is interrupted by a signal
    kHalves,           // each read gives half what it asks, a byte at least
    kCut,              // each read meets the end: the file shrank there
  };
  FaultyReads(std::string name, Fault fault, std::size_t from)
      : name_(std::move(name)), fault_(fault), from_(from) {}

  std::size_t Reads() {
    const std::lock_guard lock(mutex_);
    return reads_;
  }

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (NameOf(fd) != name_) return SystemCalls::Pread(fd, buffer, size, offset);
    std::size_t read;
    {
      const std::lock_guard lock(mutex_);
      read = ++reads_;
    }
    if (read < from_) return SystemCalls::Pread(fd, buffer, size, offset);
    switch (fault_) {
      case Fault::kFailsOnce:
      case Fault::kInterruptedOnce:
        if (read > from_) break;
        errno = fault_ == Fault::kFailsOnce ? EIO : EINTR;
        return -1;
      case Fault::kHalves:
        return SystemCalls::Pread(fd, buffer, std::max<std::size_t>(1, size / 2), offset);
      case Fault::kCut:
        return 0;
      case Fault::kNone:
        break;
    }
    return SystemCalls::Pread(fd, buffer, size, offset);
  }

 private:
  static std::string NameOf(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    if (n <= 0) return {};
    const std::string_view full(path, std::size_t(n));
    return std::string(full.substr(full.rfind('/') + 1));
  }

  const std::string name_;
  const Fault fault_;
  const std::size_t from_;
  std::mutex mutex_;  // the run may read tags on several threads
  std::size_t reads_ = 0;
};

// Every read of the tags goes through the directory's system calls. A read
// that fails anywhere, at the file's head or in the middle of a tag, refuses
// the file with that error (the disk's, not a tag's: a dry run's "tags cannot
// be read" would hide a failing disk); a read interrupted is made again,
// short reads are read on, and a file that shrinks under the reader is read
// as far as it goes or refused; the other file is named each time.
TEST(TagRunTest, AFailedReadAnywhereInTheTagsRefusesTheFileWithItsError) {
  using Fault = FaultyReads::Fault;
  using testing::RenameEvent;
  // Each file's tags reach past the first 4 KB, which the reader takes in one
  // read: the reads after it are in the middle of the tags.
  const auto music = [](const std::string& title) {
    testing::MusicTags tags = Music("Ana", title);
    tags.album = std::string(6000, 'a');
    return tags;
  };
  using Writer = std::function<void(const std::string& path, const std::string& value)>;
  const struct {
    const char* ext;
    const char* pattern;
    Writer write;
  } formats[] = {
      {".mp3", "%title%", [&](auto& path, auto& title) { WriteMp3(path, music(title)); }},
      {".m4a", "%title%", [&](auto& path, auto& title) { testing::WriteMp4(path, music(title)); }},
      {".flac", "%title%", [&](auto& path, auto& title) { WriteFlac(path, music(title)); }},
      {".jpg", "%make%",
       [&](auto& path, auto& make) { WriteJpeg(path, "2024:05:17 14:03:22", make, "EOS"); }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.ext);
    const std::string faulty = "faulty" + std::string(format.ext);
    const std::string good = "good" + std::string(format.ext);
    std::string faulty_bytes, good_bytes;
    {
      TempDir made;
      format.write(made / faulty, "Faulty");
      format.write(made / good, "Good");
      faulty_bytes = made.Read(faulty);
      good_bytes = made.Read(good);
    }
    // A run over the two files, the faulty one read through `calls`.
    const auto run = [&](FaultyReads&& calls) {
      TempDir dir;
      dir.AddFile(faulty, &faulty_bytes);
      dir.AddFile(good, &good_bytes);
      const std::unique_ptr<FileSystem> fs = MakePosixFileSystem(calls);
      RenameOptions options;
      options.FromTags = format.pattern;
      DirectoryListing listing;
      testing::RenameRecorder recorder;
      EXPECT_FALSE(ConvertDirectory(*fs, listing, options, dir.path(), recorder).error);
      std::map<std::string, RenameEvent> events;
      for (const RenameEvent& event : recorder.events) events[event.old_name] = event;
      EXPECT_EQ(events[good], (RenameEvent{good, "Good" + std::string(format.ext), {}}));
      return std::pair(events[faulty], calls.Reads());
    };
    const RenameEvent named{faulty, "Faulty" + std::string(format.ext), {}};
    const auto [clean, reads] = run(FaultyReads(faulty, Fault::kNone, 1));
    EXPECT_EQ(clean, named);
    EXPECT_GE(reads, 2u);
    EXPECT_EQ(run(FaultyReads(faulty, Fault::kHalves, 1)).first, named);
    for (std::size_t n = 1; n <= reads; ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads));
      const std::error_code failed = run(FaultyReads(faulty, Fault::kFailsOnce, n)).first.reason;
      EXPECT_EQ(failed, std::errc::io_error);
      EXPECT_EQ(failed.message(), "Input/output error");
      EXPECT_EQ(run(FaultyReads(faulty, Fault::kInterruptedOnce, n)).first, named);
      const RenameEvent cut = run(FaultyReads(faulty, Fault::kCut, n)).first;
      if (cut.reason) {
        EXPECT_EQ(cut.reason.category(), TagCategory()) << cut.reason.message();
      } else {
        EXPECT_EQ(cut, named);
      }
    }
  }
}

// The run asks the readers only for the fields its pattern names; those
// read another way than the rest (album artist, disc) still come when named.
TEST(TagRunTest, FieldsReadOnlyWhenNamedStillComeWhenNamed) {
  // Both files carry the tags of kFull, whose disc "2/3" is read as "2" and padded to "02" by the
  // width. The last pattern names neither special field and serves as the plain case.
  const struct {
    const char* pattern;
    const char* mp3;
    const char* flac;
  } cases[] = {
      {"%disc:2% %albumartist%", "02 Vari.mp3", "02 Vari.flac"},
      {"%albumartist% - %title%", "Vari - Uno.mp3", "Vari - Uno.flac"},
      {"%title% %disc%", "Uno 2.mp3", "Uno 2.flac"},
      {"%title%", "Uno.mp3", "Uno.flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir dir;
    WriteMp3(dir / "a.mp3", kFull);
    WriteFlac(dir / "b.flac", kFull);
    RenameOptions options;
    options.FromTags = c.pattern;
    const RunResult real = RunOver(PosixFileSystem(), dir, options);
    EXPECT_EQ(real.names, (std::set<std::string>{c.mp3, c.flac}));
  }
}

// An MP3 with both ID3v2 and ID3v1 tags: each field comes from the ID3v2
// tag when it holds it, else from the ID3v1 tag.
TEST(TagRunTest, AFieldTheId3v2TagLacksComesFromTheId3v1Tag) {
  // The third case takes one field from each tag: the track 4 exists only in the ID3v1 tag, while
  // the title "Uno" of the ID3v2 tag wins over "Due", giving "4 Uno.mp3".
  const struct {
    testing::MusicTags v2, v1;
    const char* pattern;
    const char* want;  // the new name, or the refusal
  } cases[] = {
      {Music("", "Uno"), Music("Ana", "Due"), "%artist% - %title%", "Ana - Uno.mp3"},
      {Music("Bo", "Uno"), Music("Ana", "Due"), "%artist% - %title%", "Bo - Uno.mp3"},
      {Music("Bo", "Uno"), Music("Ana", "Due", 4), "%track% %title%", "4 Uno.mp3"},
      {Music("", "Uno"), Music("", "Due"), "%artist%", ": no artist tag"},
      {Music("", ""), Music("Ana", "Due"), "%title%", "Due.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    TempDir dir;
    WriteMp3(dir / "a.mp3", c.v2);
    // The order matters: the MP3 must exist with its ID3v2 tag before the second tag is added to
    // it.
    testing::AddId3v1(dir / "a.mp3", c.v1);
    RenameOptions options;
    options.FromTags = c.pattern;
    const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
    ASSERT_EQ(dry.outcomes.size(), 1u);
    const std::string& outcome = dry.outcomes[0];
    // Skips the old name and the three characters of " > ". A refused file has no new name, so
    // what remains for it begins with the colon, as in ": no artist tag".
    EXPECT_EQ(outcome.substr(outcome.find(" > ") + 3), c.want);
  }
}

TEST(TagRunTest, APatternThatIsNotValidStopsTheRunBeforeAnything) {
  TempDir dir;
  WriteMp3(dir / "a.mp3", kFull);
  RenameOptions options;
  options.FromTags = "%nope%";
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  // RunOver cannot be used here, since it expects a run without an error, and the error is what
  // this test is after.
  const RunSummary summary =
      ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), recorder);
  EXPECT_EQ(summary.error, TagError::kBadPattern);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"a.mp3"});
}

// Gives each name the tags of a table, and counts what it was asked.
class FakeTagReader final : public TagReader {
 public:
  std::map<std::string, TagFields> files;
  std::vector<std::string> asked;
  // The name is noted before the lookup, so a file without an entry is counted as asked too and
  // then refused as unreadable. No lock guards the list, so calls must come one at a time.
  std::error_code Read(Directory&, const char* name, TagFields& tags) override {
    asked.emplace_back(name);
    const auto it = files.find(name);
    if (it == files.end()) return TagError::kUnreadable;
    tags = it->second;
    return {};
  }
};

TEST(TagRunTest, EachFileIsReadOnceInRunOrderAndTheRunWithoutAPatternReadsNone) {
  TempDir dir;
  // Added out of order, so that the order in which the reader is asked shows the run's sorting and
  // not the order of creation. There is no entry for c.mp3 in the reader's table, which makes it
  // the refused file.
  dir.AddFiles({"b.mp3", "a.mp3", "c.mp3"});
  FakeTagReader reader;
  reader.files["a.mp3"] = Fields({{F::kTitle, "Uno"}});
  reader.files["b.mp3"] = Fields({{F::kTitle, "Due"}});
  RenameOptions options;
  options.FromTags = "%title%";
  options.Insert = true;
  options.NumberStart = 1;
  options.NaturalOrder = true;
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), recorder, nullptr, &reader);
  EXPECT_EQ(reader.asked, (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(recorder.Outcomes(), (std::vector<std::string>{"a.mp3 > 1 Uno.mp3", "b.mp3 > 2 Due.mp3",
                                                           "c.mp3 > : tags cannot be read"}));
  // The list is emptied but the reader is passed again, so a single question in the second run
  // would show. Numbering stays on, which gives that run work to do without tags.
  reader.asked.clear();
  options.FromTags.clear();
  ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), recorder, nullptr, &reader);
  EXPECT_TRUE(reader.asked.empty());
}

// Enough files for the readers to share them between threads: each file
// still gets the name its own tags give, in natural order as in list order,
// and the dry run says the same.
TEST(TagRunTest, ManyFilesReadTogetherEachGetTheirOwnTags) {
  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural order" : "listing order");
    TempDir dir;
    std::set<std::string> want;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(i) + ".mp3";
      // Every seventh file, 43 of the 300, has no title and must keep its name. Scattering
      // refusals among the others would expose results that slip by one place when the files are
      // read together.
      const bool titled = i % 7 != 0;
      WriteMp3(dir / name, Music("Ana", titled ? "t" + std::to_string(i) : "", 1));
      want.insert(titled ? "t" + std::to_string(i) + ".mp3" : name);
    }
    RenameOptions options;
    options.FromTags = "%title%";
    options.NaturalOrder = natural;
    const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
    const RunResult real = RunOver(PosixFileSystem(), dir, options);
    EXPECT_EQ(real.outcomes, dry.outcomes);
    EXPECT_EQ(real.names, want);
  }
  // Photos too, those read whole (TIFF) among those read in part (JPEG).
  TempDir dir;
  std::set<std::string> want;
  for (int i = 0; i < 200; ++i) {
    // TIFF and JPEG alternate, so neighbouring files are read in different ways. The model holds
    // the file's own number, so a tag given to the wrong file yields a wrong name.
    const bool tiff = i % 2 == 0;
    const std::string model = "m" + std::to_string(i);
    WritePhoto(dir / ("p" + std::to_string(i) + (tiff ? ".tif" : ".jpg")),
               tiff ? testing::Photo::kTiff : testing::Photo::kJpeg, "2024:05:06 07:08:09", "Make",
               model);
    want.insert(model + (tiff ? ".tif" : ".jpg"));
  }
  RenameOptions options;
  options.FromTags = "%model%";
  EXPECT_EQ(RunOver(PosixFileSystem(), dir, options).names, want);
}

}  // namespace
}  // namespace zav
