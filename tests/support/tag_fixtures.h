// SPDX-License-Identifier: MIT
// Small files with tags, made by the tests themselves with the libraries the
// engine reads them with: MP3 frames under ID3v2/ID3v1, FLAC and Ogg Vorbis
// streams with Vorbis comments, a JPEG with EXIF data.
#pragma once

#include <cstddef>
#include <string>

namespace zav::testing {

// The music tags to write; an empty text or a 0 is left out.
struct MusicTags {
  std::string artist, album_artist, album, title, genre, disc;
  unsigned track = 0, year = 0;
};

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
// A FLAC stream: STREAMINFO, then a Vorbis comment.
void WriteFlac(const std::string& path, const MusicTags& tags);
// An Ogg Vorbis stream's three header packets with the comment.
void WriteOggVorbis(const std::string& path, const MusicTags& tags);
// A 1x1 baseline JPEG with EXIF data: `taken` as EXIF writes it
// ("2024:05:17 14:03:22"), the camera's make and model; an empty text is
// left out.
void WriteJpeg(const std::string& path, const std::string& taken, const std::string& make,
               const std::string& model);

}  // namespace zav::testing
