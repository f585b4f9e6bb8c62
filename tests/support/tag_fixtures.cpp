// SPDX-License-Identifier: MIT
#include "tests/support/tag_fixtures.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

// Exiv2 0.27 hands images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggpage.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <exiv2/exiv2.hpp>

namespace zav::testing {
namespace {

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TagLib::String Text(const std::string& text) {
  return TagLib::String(text, TagLib::String::UTF8);
}

TagLib::PropertyMap Properties(const MusicTags& tags) {
  TagLib::PropertyMap map;
  auto put = [&](const char* key, const std::string& value) {
    if (!value.empty()) map.insert(key, TagLib::StringList(Text(value)));
  };
  put("ARTIST", tags.artist);
  put("ALBUMARTIST", tags.album_artist);
  put("ALBUM", tags.album);
  put("TITLE", tags.title);
  put("GENRE", tags.genre);
  put("DISCNUMBER", tags.disc);
  if (tags.track) put("TRACKNUMBER", std::to_string(tags.track));
  if (tags.year) put("DATE", std::to_string(tags.year));
  return map;
}

void Check(bool saved, const std::string& path) {
  if (!saved) throw std::runtime_error("cannot tag " + path);
}

std::string LittleEndian32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace

void WriteMp3(const std::string& path, const MusicTags& tags, Id3 id3, std::size_t frames) {
  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
  std::string frame(417, '\0');
  frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < frames; ++i) out.write(frame.data(), std::streamsize(frame.size()));
  }
  TagLib::ID3v2::FrameFactory& factory = *TagLib::ID3v2::FrameFactory::instance();
  factory.setDefaultTextEncoding(id3 == Id3::kV2Utf16    ? TagLib::String::UTF16
                                 : id3 == Id3::kV2Latin1 ? TagLib::String::Latin1
                                                         : TagLib::String::UTF8);
  TagLib::MPEG::File file(path.c_str(), false);
  if (id3 == Id3::kV1) {
    TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
    tag->setArtist(Text(tags.artist));
    tag->setAlbum(Text(tags.album));
    tag->setTitle(Text(tags.title));
    tag->setGenre(Text(tags.genre));
    tag->setTrack(tags.track);
    tag->setYear(tags.year);
    Check(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers), path);
  } else {
    file.ID3v2Tag(true)->setProperties(Properties(tags));
    Check(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                    id3 == Id3::kV2Utf8 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3,
                    TagLib::File::DoNotDuplicate),
          path);
  }
  factory.setDefaultTextEncoding(TagLib::String::Latin1);
}

void WriteFlac(const std::string& path, const MusicTags& tags) {
  // STREAMINFO, the last block: 4096-sample blocks, 44.1 kHz, 2 channels,
  // 16 bits, no samples; then a few bytes where the frames would be.
  std::string bytes = "fLaC";
  bytes += std::string("\x80\x00\x00\x22", 4);
  bytes += std::string("\x10\x00\x10\x00", 4) + std::string(6, '\0');
  const std::uint64_t info =
      (std::uint64_t(44100) << 44) | (std::uint64_t(1) << 41) | (std::uint64_t(15) << 36);
  for (int shift = 56; shift >= 0; shift -= 8) bytes += char((info >> shift) & 0xFF);
  bytes += std::string(16, '\0');
  bytes += std::string("\xFF\xF8", 2) + std::string(30, '\0');
  WriteBytes(path, bytes);
  TagLib::FLAC::File file(path.c_str(), false);
  file.xiphComment(true)->setProperties(Properties(tags));
  Check(file.save(), path);
}

void WriteOggVorbis(const std::string& path, const MusicTags& tags) {
  std::string ident = "\x01vorbis" + LittleEndian32(0) + '\x01' + LittleEndian32(44100) +
                      LittleEndian32(0) + LittleEndian32(128000) + LittleEndian32(0) + "\xB8\x01";
  const std::string comment = "\x03vorbis" + LittleEndian32(0) + LittleEndian32(0) + "\x01";
  const std::string setup = "\x05vorbis" + std::string(16, '\0');
  auto packet = [](const std::string& bytes) {
    return TagLib::ByteVector(bytes.data(), unsigned(bytes.size()));
  };
  std::string stream;
  auto render = [&](const TagLib::ByteVectorList& packets, int first) {
    TagLib::List<TagLib::Ogg::Page*> pages =
        TagLib::Ogg::Page::paginate(packets, TagLib::Ogg::Page::SinglePagePerGroup, 1, first);
    for (TagLib::Ogg::Page* page : pages) {
      const TagLib::ByteVector rendered = page->render();
      stream.append(rendered.data(), rendered.size());
      delete page;
    }
  };
  TagLib::ByteVectorList first;
  first.append(packet(ident));
  render(first, 0);
  TagLib::ByteVectorList rest;
  rest.append(packet(comment));
  rest.append(packet(setup));
  render(rest, 1);
  WriteBytes(path, stream);
  TagLib::Ogg::Vorbis::File file(path.c_str(), false);
  file.tag()->setProperties(Properties(tags));
  Check(file.save(), path);
}

void WriteJpeg(const std::string& path, const std::string& taken, const std::string& make,
               const std::string& model) {
  // SOI, JFIF, a quantisation table, a 1x1 grey frame, two one-code Huffman
  // tables, the scan with one byte of data, EOI.
  std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  bytes += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  bytes += std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
  for (const char table : {'\x00', '\x10'})
    bytes += std::string("\xFF\xC4\x00\x15", 4) + table + '\x01' + std::string(15, '\0') + '\0';
  bytes += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  bytes += std::string("\x00\xFF\xD9", 3);
  WriteBytes(path, bytes);
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  if (!taken.empty()) exif["Exif.Photo.DateTimeOriginal"] = taken;
  if (!make.empty()) exif["Exif.Image.Make"] = make;
  if (!model.empty()) exif["Exif.Image.Model"] = model;
  image->writeMetadata();
}

}  // namespace zav::testing

#pragma GCC diagnostic pop
