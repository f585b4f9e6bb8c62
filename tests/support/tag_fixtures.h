// SPDX-License-Identifier: MIT
// Small files with tags, made by the tests themselves with the libraries the
// engine reads them with: MP3 frames under ID3v2/ID3v1, FLAC, Ogg Vorbis and
// Opus streams with Vorbis comments, MP4 and ASF headers with their own tags,
// WAV files with ID3v2 and RIFF INFO tags,
// JPEG, TIFF, PNG and WebP images with EXIF data. The containers are the
// smallest the libraries accept, written here as bytes; the tags are written
// by the libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zav::testing {

// The music tags to write; an empty text or a 0 is left out.
struct MusicTags {
  std::string artist, album_artist, album, title, genre, disc;
  unsigned track = 0, year = 0;
  // Further values by TagLib's names of properties, after the fields above:
  // {"ARTIST", "Beta"} a second artist, {"ALBUM ARTIST", "Vari"} a key of its
  // own in a Vorbis comment, {"TRACKNUMBER", "0"} a track 0.
  std::vector<std::pair<std::string, std::string>> more;
};

inline MusicTags Music(std::string artist, std::string title, unsigned track = 0,
                       unsigned year = 0) {
  MusicTags tags;
  tags.artist = std::move(artist);
  tags.title = std::move(title);
  tags.track = track;
  tags.year = year;
  return tags;
}

// Every field of MusicTags given.
inline const MusicTags kFullMusic = [] {
  MusicTags tags = Music("Ana", "Uno", 7, 1999);
  tags.album_artist = "Vari";
  tags.album = "Album";
  tags.genre = "Jazz";
  tags.disc = "2/3";
  return tags;
}();

// How the ID3 tags of an MP3 are written.
enum class Id3 {
  kV2Utf8,    // ID3v2.4, UTF-8 frames
  kV2Utf16,   // ID3v2.3, UTF-16 frames
  kV2Latin1,  // ID3v2.3, Latin-1 frames
  kV1,        // ID3v1 alone, Latin-1
};

// `frames` silent MPEG-1 Layer III frames of 417 bytes, then the tags.
void WriteMp3(const std::string& path, const MusicTags& tags, Id3 id3 = Id3::kV2Utf8,
              std::size_t frames = 4);
// Adds an ID3v1 tag of `tags` at the end of the MP3 at `path`, leaving its
// ID3v2 tag as it is.
void AddId3v1(const std::string& path, const MusicTags& tags);
// A FLAC stream: STREAMINFO, then a Vorbis comment.
void WriteFlac(const std::string& path, const MusicTags& tags);
// An Ogg Vorbis stream's three header packets with the comment.
void WriteOggVorbis(const std::string& path, const MusicTags& tags);
// An Ogg Opus stream's two header packets with the comment.
void WriteOpus(const std::string& path, const MusicTags& tags);
// An MP4 audio file of the major `brand`: the file type and a movie header,
// then the iTunes-style items TagLib adds.
void WriteMp4(const std::string& path, const MusicTags& tags, const std::string& brand = "M4A ");
// A WMA file's ASF header: file and stream properties, then the content
// descriptions TagLib adds.
void WriteAsf(const std::string& path, const MusicTags& tags);

// A WAV file (PCM, two bytes of samples) with an ID3v2 chunk of `id3` and a
// RIFF INFO list of `info`; a tag with nothing in it is not written. `more`
// of `info` are INFO's own fields: {"ITRK", "3"}.
void WriteWav(const std::string& path, const MusicTags& id3, const MusicTags& info);

// The image formats a photo is written in.
enum class Photo { kJpeg, kTiff, kPng, kWebp };

// A 1x1 image with EXIF data: `taken` as EXIF writes it
// ("2024:05:17 14:03:22") as its DateTimeOriginal, the camera's make and
// model, and `digitized` as its DateTimeDigitized; an empty text is left out.
void WritePhoto(const std::string& path, Photo format, const std::string& taken,
                const std::string& make, const std::string& model,
                const std::string& digitized = {});
inline void WriteJpeg(const std::string& path, const std::string& taken, const std::string& make,
                      const std::string& model) {
  WritePhoto(path, Photo::kJpeg, taken, make, model);
}

// A file showing one way a reader can part from the established readers
// (ffprobe, exiftool, mutagen): a WAV file's RIFF INFO list, alone and under
// an ID3v2 chunk; album artist under "ALBUM ARTIST" and "ALBUM_ARTIST"; a
// DateTimeOriginal left unknown beside a DateTimeDigitized; a disc "01/02";
// track 0; two artists; a genre by its ID3v1 number. Its name says which.
struct ReaderFixture {
  std::string name;
  std::function<void(const std::string& path)> write;
};
const std::vector<ReaderFixture>& ReaderFixtures();

// Files crafted as an attacker would, to overflow a tag reader's stack: a
// structure nested `depth` deep, written as bytes. Each gives "Deep" as its
// title, or as its camera's make, where it is read.
enum class Crafted {
  kCtoc,           // an MP3's ID3v2.4 tag of table-of-contents frames, each in the last
  kChap,           // the same of chapter frames
  kCtocV3,         // kCtoc in an ID3v2.3 tag
  kCtocAfterByte,  // kCtoc after a stray byte: TagLib then searches for the tag
  kCtocInWav,      // kCtoc in a WAV file's ID3 chunk
  kChapInAiff,     // kChap in an AIFF file's ID3 chunk
  kAtoms,          // an M4A: beside the title's atoms, moov atoms each in the last
  kCiff,           // a Canon CRW: directories each in the last
  kCiffShared,     // a CRW whose directories each name the one they hold twice
  kPgf,            // PGF images each carrying the next, then a TIFF
  kAtomWrapping,   // an M4A whose atom's 64-bit length wraps the position (depth unused)
};
std::string CraftedFile(Crafted kind, int depth);

// ID3v2 tags whose frames are compressed with zlib, crafted as an attacker
// would to inflate far past their size (a zip bomb): TagLib inflates every
// compressed frame whole, whatever size it declares.
enum class Packed {
  kV24,                // ID3v2.4, each frame with its data length
  kV24Unsynchronised,  // the same, each frame unsynchronised on its own
  kV23,                // ID3v2.3, the whole tag unsynchronised
};
struct PackedFrame {
  std::string id;              // "TIT2", "PRIV"
  std::string inflated;        // its fields: "\0Title" for a Latin-1 text frame
  std::uint32_t declared = 0;  // the size it says it inflates to; 0: the true one
};
std::string PackedId3(Packed kind, const std::vector<PackedFrame>& frames);

// Where a crafted ID3v2 tag is put: before MPEG frames, before a FLAC
// stream, in a WAV file's ID3 chunk.
enum class Id3In { kMp3, kFlac, kWav };
std::string WithId3(Id3In where, const std::string& tag);

// How deep TagLib's own reading nests: the chapter frames of the ID3v2 tag
// at the start of `bytes`, the atoms of an MP4 file. Read as TagLib reads
// them, without bound: only for bytes known to nest a few levels.
int TagLibChapterDepth(const std::string& bytes);
int TagLibAtomDepth(const std::string& bytes);

}  // namespace zav::testing
