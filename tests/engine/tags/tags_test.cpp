// SPDX-License-Identifier: MIT
// Reading the files' tags: every format, against files the tests write with
// the same libraries, damaged, nested too deep or changed while read.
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

using testing::kFullMusic;
using testing::Music;
using testing::TempDir;
using testing::WriteFlac;
using testing::WriteJpeg;
using testing::WriteMp3;
using testing::WriteOggVorbis;
using testing::WritePhoto;
using F = TagField;

// Reads `name` of `dir` through the real reader.
std::error_code ReadFrom(const TempDir& dir, const char* name, TagFields& tags) {
  std::unique_ptr<Directory> directory;
  if (auto error = PosixFileSystem().OpenDirectory(dir.path(), directory)) return error;
  return FileTagReader().Read(*directory, name, tags);
}

TEST(TagReaderTest, ReadsEveryFieldOfEachFormatItsContentsSay) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
    std::map<TagField, std::string> want;  // every other field must be empty
    std::error_code error = {};
  };
  using testing::Id3;
  const std::map<TagField, std::string> full = {
      {F::kArtist, "Ana"}, {F::kAlbumArtist, "Vari"}, {F::kAlbum, "Album"}, {F::kTitle, "Uno"},
      {F::kTrack, "7"},    {F::kDisc, "2"},           {F::kYear, "1999"},   {F::kGenre, "Jazz"}};
  const std::map<TagField, std::string> photo = {{F::kDate, "2024-05-17"},
                                                 {F::kTime, "14-03-22"},
                                                 {F::kYear, "2024"},
                                                 {F::kMake, "Canon"},
                                                 {F::kModel, "EOS 5D"}};
  using Writer = std::function<void(const std::string&)>;
  using testing::Photo;
  const auto tagged = [](void (*write)(const std::string&, const testing::MusicTags&)) -> Writer {
    return [write](const std::string& path) { write(path, kFullMusic); };
  };
  const auto taken = [](Photo format) -> Writer {
    return [format](const std::string& path) {
      WritePhoto(path, format, "2024:05:17 14:03:22", "Canon", "EOS 5D");
    };
  };
  const Writer m4a = [](const std::string& path) { testing::WriteMp4(path, kFullMusic); };
  // The file as `write` makes it, cut to half its length.
  const auto cut = [](Writer write) -> Writer {
    return [write](const std::string& path) {
      write(path);
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      ASSERT_EQ(::truncate(path.c_str(), st.st_size / 2), 0);
    };
  };
  const testing::MusicTags accents = Music("Caf\xc3\xa9", "Citt\xc3\xa0 \xe2\x82\xac");
  const testing::MusicTags latin = Music("Caf\xc3\xa9", "Citt\xc3\xa0");
  const Case cases[] = {
      {"id3v24.mp3", [&](auto& p) { WriteMp3(p, kFullMusic); }, full},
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
      {"song.flac", [&](auto& p) { WriteFlac(p, kFullMusic); }, full},
      {"song.ogg", [&](auto& p) { WriteOggVorbis(p, kFullMusic); }, full},
      {"song.opus", tagged(testing::WriteOpus), full},
      {"song.m4a", m4a, full},
      // A brand Exiv2 takes for a QuickTime video.
      {"mp41.m4a", [&](auto& p) { testing::WriteMp4(p, kFullMusic, "mp41"); }, full},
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
    tags[F::kGenre] = "left from before";
    EXPECT_EQ(ReadFrom(dir, c.name, tags), c.error);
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

TEST(TagReaderTest, DamagedTagsGiveMissingFieldsOrARefusalNeverACrash) {
  TempDir dir;
  WriteMp3(dir / "good.mp3", kFullMusic);
  const std::string good = dir.Read("good.mp3");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string huge = good;
  huge[6] = huge[7] = huge[8] = huge[9] = '\x7f';  // the tag claims 256 MB
  std::string cut = good.substr(0, 40);
  std::string frames = good;
  for (std::size_t i = 10; i < 60 && i < frames.size(); ++i) frames[i] = char(0xFF - i);
  std::string jpeg;
  {
    TempDir d;
    WriteJpeg(d / "p.jpg", "2024:05:17 14:03:22", "Canon", "EOS");
    jpeg = d.Read("p.jpg");
  }
  std::string exif = jpeg;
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
      out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
    }
    TagFields tags;
    const std::error_code error = ReadFrom(dir, c.what, tags);
    if (error) {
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
  std::string tiff =
      "II*\0\x08\0\0\0"s                     // little-endian, the IFD at 8
      "\x01\0"s                              // one entry
      "\x0f\x01\x02\0\x06\0\0\0\0\x20\0\0"s  // Make, ASCII, 6 bytes at 8192
      "\0\0\0\0"s;                           // no next IFD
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
      ASSERT_EQ(::truncate(path.c_str(), kHuge), 0);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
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
  WriteMp3(dir / "real.mp3", kFullMusic);
  dir.AddSymlink("link.mp3", "real.mp3");
  dir.AddDirectory("folder.mp3");
  ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);  // opening it must not block
  for (const char* name : {"link.mp3", "folder.mp3", "fifo.mp3"}) {
    SCOPED_TRACE(name);
    TagFields tags;
    EXPECT_EQ(ReadFrom(dir, name, tags), TagError::kNotRegularFile);
  }
  TagFields tags;
  EXPECT_EQ(ReadFrom(dir, "gone.mp3", tags), std::errc::no_such_file_or_directory);
  ::chmod((dir / "real.mp3").c_str(), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(ReadFrom(dir, "real.mp3", tags), std::errc::permission_denied);
  }
}

}  // namespace
}  // namespace zav
