// SPDX-License-Identifier: MIT
#include "engine/tags/tag_reader.h"

#include <string_view>

#include "engine/tags/internal/readers.h"

namespace zav {
namespace {

// Music the first bytes leave no doubt about: Exiv2's test of an image
// tries every format it knows, at many times the cost of reading the tags.
bool SurelyMusic(std::string_view head) {
  if (head.substr(0, 3) == "ID3" || head.substr(0, 4) == "fLaC" || head.substr(0, 4) == "OggS")
    return true;
  // MPEG audio frames; a JPEG's FF D8 is no frame.
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
      (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)
    return true;
  // MP4 audio; the brands of HEIF and AVIF photos go to Exiv2.
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    const std::string_view brand = head.substr(8, 4);
    return brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "mp42" ||
           brand == "isom" || brand == "dash";
  }
  return false;
}

class FileTagReaderImpl final : public TagReader {
 public:
  std::error_code Read(Directory& directory, const char* name, TagFields& tags) override {
    ReadOnlyFile file;
    if (auto error = directory.OpenToRead(name, file)) return error;
    return ReadTags(file, tags);
  }
  // Each file is read through its own stream and its own parse: the tag
  // libraries share nothing between two files but what they set up once.
  bool ReadsAtOnce() const override { return true; }
};

}  // namespace

TagReader& FileTagReader() {
  static FileTagReaderImpl reader;
  return reader;
}

std::error_code ReadTags(const ReadOnlyFile& file, TagFields& tags) {
  tags.values = {};
  tags.dates = {};
  // Enough for every image signature Exiv2 knows, and for most music's
  // tags, which the music reader then takes from here.
  unsigned char head[4096];
  std::size_t got = 0;
  if (auto error = file.ReadAt(0, head, sizeof head, got)) return error;
  if (got == 0) return TagError::kUnknownFormat;
  const std::string_view text(reinterpret_cast<const char*>(head), got);
  if (!SurelyMusic(text) && IsPhoto(head, got)) return ReadPhotoTags(file, tags);
  return ReadMusicTags(file, text, tags);
}

}  // namespace zav
