// SPDX-License-Identifier: MIT
#include "tests/support/tag_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

// Exiv2 0.27 hands images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <taglib/asffile.h>
#include <taglib/chapterframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4atom.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggpage.h>
#include <taglib/opusfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <exiv2/exiv2.hpp>

namespace zav::testing {
namespace {

// Makes tiny audio and image files for the tests. Each writer first puts a hand-made container on
// disk, then reopens it with TagLib or Exiv2 and lets the library add the tags. The byte helpers
// compose nested structures from the inside out, because a size or checksum can be written only
// once the contents it covers are finished. Properties turns MusicTags into one map for the audio
// formats; ID3v1 goes through SetId3v1 instead. Check turns a failed TagLib save into an
// exception.
void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// TagLib takes a std::string as Latin-1 unless told otherwise; without the encoding a UTF-8 "é",
// two bytes, would become two characters.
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
  for (const auto& [key, value] : tags.more) map.insert(Text(key), TagLib::StringList(Text(value)));
  return map;
}

void Check(bool saved, const std::string& path) {
  if (!saved) throw std::runtime_error("cannot tag " + path);
}

// `value` in `bytes` bytes, lowest first.
std::string LittleEndian(std::uint64_t value, int bytes) {
  // Shifting the low byte out first gives the same order on any host: 44100 is 0xAC44, so two
  // bytes come out as 44 AC. Higher bits are dropped, and `bytes` must not exceed 8, as a shift by
  // 64 is undefined.
  std::string out;
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
  return out;
}

std::string LittleEndian32(std::uint32_t value) {
  return LittleEndian(value, 4);
}

// Highest byte first, as MP4 boxes and PNG chunks store their numbers: 1000 gives 00 00 03 E8.
std::string BigEndian32(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
  return out;
}

// An Ogg stream of one logical stream: each group of packets starts a page.
std::string OggStream(const std::vector<std::vector<std::string>>& groups) {
  std::string stream;
  // Runs on across the groups, because each Ogg page carries its sequence number and a gap reads
  // as lost data. It counts pages, not groups, since a large group can take several pages.
  int page_number = 0;
  for (const std::vector<std::string>& group : groups) {
    TagLib::ByteVectorList packets;
    for (const std::string& bytes : group)
      packets.append(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
    TagLib::List<TagLib::Ogg::Page*> pages =
        TagLib::Ogg::Page::paginate(packets, TagLib::Ogg::Page::SinglePagePerGroup, 1, page_number);
    for (TagLib::Ogg::Page* page : pages) {
      const TagLib::ByteVector rendered = page->render();
      stream.append(rendered.data(), rendered.size());
      ++page_number;
      delete page;
    }
  }
  return stream;
}

// An MP4 box: its size, type and contents.
std::string Box(std::string_view type, const std::string& contents) {
  // The size includes its own four bytes and the four of the type, so an empty box says 8. `type`
  // must be four characters.
  return BigEndian32(std::uint32_t(8 + contents.size())) + std::string(type) + contents;
}

// An ASF object: its GUID, size and contents.
std::string AsfObject(std::string_view guid, const std::string& contents) {
  return std::string(guid) + LittleEndian(24 + contents.size(), 8) + contents;
}

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction makes a mask: all ones when the low bit is set, so the polynomial is
    // applied, and 0 when it is clear, which leaves the plain shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG chunk: length, type, data and the CRC of type and data.
std::string PngChunk(std::string_view type, const std::string& data) {
  // The length field counts the data alone, without type and CRC: IEND has no data, says 0 and
  // still takes 12 bytes.
  const std::string typed = std::string(type) + data;
  return BigEndian32(std::uint32_t(data.size())) + typed + BigEndian32(Crc32(typed));
}

// The bytes of a 1x1 image of `format`, without metadata.
std::string Image(Photo format) {
  using namespace std::string_literals;
  // Literals with zero bytes in them need an explicit length or the s suffix; as plain char
  // pointers they would end at the first zero.
  switch (format) {
    case Photo::kJpeg: {
      // SOI, JFIF, a quantisation table, a 1x1 grey frame, two one-code
      // Huffman tables, the scan with one byte of data, EOI.
      std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
      bytes += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
      bytes += std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
      for (const char table : {'\x00', '\x10'})
        bytes += std::string("\xFF\xC4\x00\x15", 4) + table + '\x01' + std::string(15, '\0') + '\0';
      bytes += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
      return bytes + std::string("\x00\xFF\xD9", 3);
    }
    case Photo::kTiff: {
      // Little-endian; one IFD at 8 of nine entries (width, height, 8 bits,
      // no compression, black is zero, the strip at 122, one sample, one
      // row, one byte), then the strip's one grey byte.
      std::string tiff = "II*\0\x08\0\0\0\x09\0"s;
      // Each entry has a count of 1 and its value inline. A 16-bit value needs no shifting, since
      // its two bytes come first in little-endian order.
      auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        tiff += LittleEndian(tag, 2) + LittleEndian(type, 2) + LittleEndian32(1) +
                LittleEndian32(value);
      };
      entry(256, 3, 1), entry(257, 3, 1), entry(258, 3, 8), entry(259, 3, 1), entry(262, 3, 1);
      // The strip offset 122 is the sum of what precedes it: 8 for the header, 2 for the entry
      // count, 9 × 12 for the entries and 4 for the next-IFD offset. One more entry would make it
      // 134 and the count 10.
      entry(273, 4, 122), entry(277, 3, 1), entry(278, 3, 1), entry(279, 4, 1);
      return tiff + "\0\0\0\0"s + "\x80"s;
    }
    case Photo::kPng: {
      // 1x1, 8-bit grey; the row (filter 0, one byte) in a stored zlib block.
      const std::string header = BigEndian32(1) + BigEndian32(1) + "\x08\0\0\0\0"s;
      const std::string row = "\x78\x01\x01\x02\0\xFD\xFF\0\0\0\x02\0\x01"s;
      return "\x89PNG\r\n\x1A\n"s + PngChunk("IHDR", header) + PngChunk("IDAT", row) +
             PngChunk("IEND", "");
    }
    case Photo::kWebp:
      // A lossless 1x1 picture.
      return "RIFF\x1A\0\0\0WEBPVP8L\x0D\0\0\0\x2F\0\0\0\x10\x07\x10\x11\x11\x88\x88\xFE\x07\0"s;
  }
  return {};
}

}  // namespace

namespace {

// ID3v1 has no field for the album artist or the disc, so both are dropped. Artist, album and
// title are cut to 30 characters, and the genre is stored as a number from a fixed list.
void SetId3v1(TagLib::ID3v1::Tag& tag, const MusicTags& tags) {
  tag.setArtist(Text(tags.artist));
  tag.setAlbum(Text(tags.album));
  tag.setTitle(Text(tags.title));
  tag.setGenre(Text(tags.genre));
  tag.setTrack(tags.track);
  tag.setYear(tags.year);
}

}  // namespace

void WriteMp3(const std::string& path, const MusicTags& tags, Id3 id3, std::size_t frames) {
  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
  std::string frame(417, '\0');
  // The frame length follows from this header: 144 × 128000 / 44100 is 417.9, cut to 417. With
  // another bit rate or sample rate the length must change too, or readers miss the next frame's
  // header.
  frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
  {
    // The inner block closes the stream, and so flushes the frames, before TagLib opens the same
    // path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < frames; ++i) out.write(frame.data(), std::streamsize(frame.size()));
  }
  TagLib::ID3v2::FrameFactory& factory = *TagLib::ID3v2::FrameFactory::instance();
  factory.setDefaultTextEncoding(id3 == Id3::kV2Utf16    ? TagLib::String::UTF16
                                 : id3 == Id3::kV2Latin1 ? TagLib::String::Latin1
                                                         : TagLib::String::UTF8);
  TagLib::MPEG::File file(path.c_str(), false);
  if (id3 == Id3::kV1) {
    SetId3v1(*file.ID3v1Tag(true), tags);
    Check(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers), path);
  } else {
    file.ID3v2Tag(true)->setProperties(Properties(tags));
    // UTF-8 text exists only from ID3v2.4 on, so the other encodings go with version 2.3.
    // DoNotDuplicate keeps TagLib from copying values between ID3v1 and ID3v2.
    Check(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                    id3 == Id3::kV2Utf8 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3,
                    TagLib::File::DoNotDuplicate),
          path);
  }
  // The factory is one object for the whole process; without this line the encoding chosen above
  // would carry over to later tags.
  factory.setDefaultTextEncoding(TagLib::String::Latin1);
}

void AddId3v1(const std::string& path, const MusicTags& tags) {
  TagLib::MPEG::File file(path.c_str(), false);
  SetId3v1(*file.ID3v1Tag(true), tags);
  // StripNone keeps the ID3v2 tag. Without DoNotDuplicate, TagLib would fill fields missing in one
  // tag from the other, and the two could not differ there.
  Check(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4,
                  TagLib::File::DoNotDuplicate),
        path);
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
  // Saved once empty first: the first save of a FLAC file without a comment
  // block copies the basic fields over the new comment, a track TagLib reads
  // as 0 ("00/12") dropped.
  Check(TagLib::FLAC::File(path.c_str(), false).save(), path);
  TagLib::FLAC::File file(path.c_str(), false);
  file.xiphComment(true)->setProperties(Properties(tags));
  Check(file.save(), path);
}

void WriteOggVorbis(const std::string& path, const MusicTags& tags) {
  std::string ident = "\x01vorbis" + LittleEndian32(0) + '\x01' + LittleEndian32(44100) +
                      LittleEndian32(0) + LittleEndian32(128000) + LittleEndian32(0) + "\xB8\x01";
  const std::string comment = "\x03vorbis" + LittleEndian32(0) + LittleEndian32(0) + "\x01";
  const std::string setup = "\x05vorbis" + std::string(16, '\0');
  // Vorbis requires the identification header alone on the first page; the comment and setup
  // headers share the next one.
  const std::string stream = OggStream({{ident}, {comment, setup}});
  WriteBytes(path, stream);
  TagLib::Ogg::Vorbis::File file(path.c_str(), false);
  file.tag()->setProperties(Properties(tags));
  Check(file.save(), path);
}

void WriteOpus(const std::string& path, const MusicTags& tags) {
  // Version 1, one channel, 312 samples to skip, 48 kHz, no gain, mapping 0.
  const std::string head =
      "OpusHead\x01\x01" + LittleEndian(312, 2) + LittleEndian32(48000) + std::string(3, '\0');
  const std::string comment = "OpusTags" + LittleEndian32(3) + "zav" + LittleEndian32(0);
  WriteBytes(path, OggStream({{head}, {comment}}));
  TagLib::Ogg::Opus::File file(path.c_str(), false);
  file.tag()->setProperties(Properties(tags));
  Check(file.save(), path);
}

void WriteMp4(const std::string& path, const MusicTags& tags, const std::string& brand) {
  // After the major brand and a version of 0 come the compatible brands, with no separators, so
  // `brand` must be exactly four characters, as the padded "M4A " is.
  const std::string file_type = brand + BigEndian32(0) + brand + "mp42isom";
  // Version 0, no dates, 1000 units a second, no duration, rate 1.0, full
  // volume, the identity matrix, the next track's number.
  std::string movie = std::string(16, '\0') + BigEndian32(1000) + BigEndian32(0) +
                      BigEndian32(0x10000) + std::string("\x01\x00", 2) + std::string(10, '\0');
  for (const std::uint32_t cell : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
    movie += BigEndian32(cell);
  movie += std::string(24, '\0') + BigEndian32(1);
  WriteBytes(path, Box("ftyp", file_type) + Box("moov", Box("mvhd", movie)));
  TagLib::MP4::File file(path.c_str(), false);
  file.tag()->setProperties(Properties(tags));
  Check(file.save(), path);
}

void WriteAsf(const std::string& path, const MusicTags& tags) {
  const std::string_view header_guid(
      "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  const std::string_view file_guid(
      "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
  const std::string_view stream_guid(
      "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
  const std::string_view audio_guid(
      "\x40\x9E\x69\xF8\x4D\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B", 16);
  const std::string_view no_correction_guid(
      "\x00\x57\xFB\x20\x55\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B", 16);
  const std::string_view data_guid(
      "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  // No packets, no duration; packets of 3200 bytes.
  const std::string file_properties = std::string(16 + 8 + 8 + 8 + 8 + 8 + 8, '\0') +
                                      LittleEndian32(2) + LittleEndian32(3200) +
                                      LittleEndian32(3200) + LittleEndian32(128000);
  // Stream 1, WMA version 2: two channels, 44.1 kHz, 16 kB/s, 16 bits.
  const std::string wave = LittleEndian(0x161, 2) + LittleEndian(2, 2) + LittleEndian32(44100) +
                           LittleEndian32(16000) + LittleEndian(2972, 2) + LittleEndian(16, 2) +
                           LittleEndian(0, 2);
  const std::string stream_properties =
      std::string(audio_guid) + std::string(no_correction_guid) + LittleEndian(0, 8) +
      LittleEndian32(std::uint32_t(wave.size())) + LittleEndian32(0) + LittleEndian(1, 2) +
      LittleEndian32(0) + wave;
  const std::string objects =
      AsfObject(file_guid, file_properties) + AsfObject(stream_guid, stream_properties);
  // The 2 is the number of objects inside the header and has to follow `objects` when one is
  // added.
  const std::string header =
      AsfObject(header_guid, LittleEndian32(2) + std::string("\x01\x02", 2) + objects);
  const std::string data =
      AsfObject(data_guid, std::string(16, '\0') + LittleEndian(0, 8) + std::string("\x01\x01", 2));
  WriteBytes(path, header + data);
  TagLib::ASF::File file(path.c_str(), false);
  file.tag()->setProperties(Properties(tags));
  Check(file.save(), path);
}

namespace {

std::string SynchSafe(std::uint32_t value) {
  return {char((value >> 21) & 0x7F), char((value >> 14) & 0x7F), char((value >> 7) & 0x7F),
          char(value & 0x7F)};
}

// An ID3v2 frame's header for `size` bytes of data: synch-safe in `v4`.
std::string Id3FrameHeader(std::string_view id, std::size_t size, bool v4) {
  const auto n = std::uint32_t(size);
  return std::string(id) + (v4 ? SynchSafe(n) : BigEndian32(n)) + std::string(2, '\0');
}

// An ID3v2 tag: the title, then `depth` chapter frames (`toc`: tables of
// contents) each holding the next. Written outermost first, each frame's
// size that of all it holds, so a deep one costs no more than its bytes.
std::string NestedId3(bool toc, int depth, bool v4, const std::string& before = {}) {
  using namespace std::string_literals;
  // What each frame holds before the next: an empty element ID, then a
  // table's flags and count of entries, a chapter's times and offsets.
  const std::string own = toc ? "\0\0\0"s : std::string(17, '\0');
  // The innermost has an element ID "a" and nothing after its own fields.
  const std::string innermost = toc ? "a\0\0\0\0\0"s : "a\0"s + std::string(16, '\0');
  const std::string_view id = toc ? "CTOC" : "CHAP";
  std::string frames = before + Id3FrameHeader("TIT2", 5, v4) + "\0Deep"s;
  for (int level = 0; level < depth; ++level) {
    const int inside = depth - 1 - level;  // frames this one holds
    const std::size_t size = innermost.size() + std::size_t(inside) * (10 + own.size());
    frames += Id3FrameHeader(id, size, v4) + (inside > 0 ? own : innermost);
  }
  return "ID3"s + (v4 ? '\4' : '\3') + "\0\0"s + SynchSafe(std::uint32_t(frames.size())) + frames;
}

// Silent MPEG-1 Layer III frames, 417 bytes each.
std::string MpegFrames(std::size_t count) {
  std::string frame(417, '\0');
  frame[0] = char(0xFF), frame[1] = char(0xFB), frame[2] = char(0x90), frame[3] = char(0x64);
  std::string frames;
  for (std::size_t i = 0; i < count; ++i) frames += frame;
  return frames;
}

// A RIFF chunk, padded to an even length.
std::string Chunk(std::string_view name, const std::string& data, bool big_endian) {
  const auto n = std::uint32_t(data.size());
  return std::string(name) + (big_endian ? BigEndian32(n) : LittleEndian32(n)) + data +
         (data.size() % 2 ? std::string(1, '\0') : std::string());
}

// A Canon CRW whose root holds `depth` directories, each in the last, the
// innermost (0x2807) holding the camera's make and model; in `shared`, each
// directory names the one it holds twice. Each directory's data comes before
// its entries, so the file is written innermost first.
std::string NestedCiff(int depth, bool shared) {
  using namespace std::string_literals;
  auto entry = [](std::uint16_t tag, std::size_t size) {
    return LittleEndian(tag, 2) + LittleEndian32(std::uint32_t(size)) + LittleEndian32(0);
  };
  std::string region = "Deep\0EOS\0\0"s;  // 0x080a: make and model
  region += LittleEndian(1, 2) + entry(0x080a, 10) + LittleEndian32(10);
  for (int level = 1; level < depth; ++level) {
    const std::size_t held = region.size();
    const std::uint16_t tag = level == 1 ? 0x2807 : 0x300a;
    region += LittleEndian(shared ? 2 : 1, 2) + entry(tag, held);
    if (shared) region += entry(tag, held);
    region += LittleEndian32(std::uint32_t(held));
  }
  return "II"s + LittleEndian32(26) + "HEAPCCDR"s + std::string(12, '\0') + region;
}

// `depth` PGF images, each carrying the next, the innermost a TIFF whose
// camera's make is "Deep".
std::string NestedPgf(int depth) {
  using namespace std::string_literals;
  const std::string tiff = "II*\0"s + LittleEndian32(8) + LittleEndian(1, 2) +
                           LittleEndian(0x010f, 2) + LittleEndian(2, 2) + LittleEndian32(5) +
                           LittleEndian32(26) + LittleEndian32(0) + "Deep\0"s;
  std::string headers;
  for (int level = 0; level < depth; ++level) {
    const std::size_t carried = tiff.size() + std::size_t(depth - 1 - level) * 24;
    // Version 6, 1x1 pixels, one level, 8 bits of one channel, grey.
    headers += "PGF6"s + LittleEndian32(std::uint32_t(16 + carried)) + LittleEndian32(1) +
               LittleEndian32(1) + "\x01\x00\x08\x01\x01\x08\x00\x00"s;
  }
  return headers + tiff;
}

// `bytes` as the deflate stream zlib makes of them.
std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("cannot compress");
  out.resize(size);
  return out;
}

// ID3v2 unsynchronisation as TagLib undoes it: a 0 after every 0xFF.
std::string Unsynchronised(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    out += byte;
    if (byte == '\xFF') out += '\0';
  }
  return out;
}

std::string NestedAtoms(int depth) {
  using namespace std::string_literals;
  const std::string title = Box("\xa9nam", Box("data", BigEndian32(1) + BigEndian32(0) + "Deep"));
  const std::string udta = Box("udta", Box("meta", BigEndian32(0) + Box("ilst", title)));
  // moov holds the title's atoms, then moov atoms each holding the next to
  // `depth` atoms deep, moov itself the first.
  const std::size_t chain = std::size_t(std::max(depth - 1, 0));
  std::string moov = BigEndian32(std::uint32_t(8 + udta.size() + 8 * chain)) + "moov" + udta;
  for (std::size_t i = 0; i < chain; ++i)
    moov += BigEndian32(std::uint32_t(8 * (chain - i))) + "moov";
  return Box("ftyp", "M4A "s + BigEndian32(0) + "M4A mp42isom") + moov;
}

// A file that is its stream alone, for TagLib's readers of one structure.
class StreamOnly final : public TagLib::File {
 public:
  explicit StreamOnly(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

int ChapterDepth(const TagLib::ID3v2::FrameList& frames) {
  int deepest = 0;
  for (const TagLib::ID3v2::Frame* frame : frames) {
    if (const auto* chapter = dynamic_cast<const TagLib::ID3v2::ChapterFrame*>(frame))
      deepest = std::max(deepest, 1 + ChapterDepth(chapter->embeddedFrameList()));
    if (const auto* toc = dynamic_cast<const TagLib::ID3v2::TableOfContentsFrame*>(frame))
      deepest = std::max(deepest, 1 + ChapterDepth(toc->embeddedFrameList()));
  }
  return deepest;
}

int AtomDepth(const TagLib::MP4::AtomList& atoms) {
  int deepest = 0;
  for (const TagLib::MP4::Atom* atom : atoms)
    deepest = std::max(deepest, 1 + AtomDepth(atom->children));
  return deepest;
}

}  // namespace

std::string CraftedFile(Crafted kind, int depth) {
  using namespace std::string_literals;
  switch (kind) {
    case Crafted::kCtoc:
      return NestedId3(true, depth, true) + MpegFrames(4);
    case Crafted::kChap:
      return NestedId3(false, depth, true) + MpegFrames(4);
    case Crafted::kCtocV3:
      return NestedId3(true, depth, false) + MpegFrames(4);
    case Crafted::kCtocAfterByte: {
      // A private frame holding two MPEG frame headers a frame apart, within
      // the first kilobyte: TagLib takes the file for an MP3 and finds the tag.
      const std::string mpeg = MpegFrames(1) + MpegFrames(1).substr(0, 4);
      const std::string priv = Id3FrameHeader("PRIV", 2 + mpeg.size(), true) + "x\0"s + mpeg;
      return "\0"s + NestedId3(true, depth, true, priv) + MpegFrames(4);
    }
    case Crafted::kCtocInWav: {
      // PCM, one channel, 8 kHz, 16 bits.
      const std::string format = LittleEndian(1, 2) + LittleEndian(1, 2) + LittleEndian32(8000) +
                                 LittleEndian32(16000) + LittleEndian(2, 2) + LittleEndian(16, 2);
      const std::string body = "WAVE"s + Chunk("fmt ", format, false) +
                               Chunk("data", std::string(2, '\0'), false) +
                               Chunk("id3 ", NestedId3(true, depth, true), false);
      return "RIFF"s + LittleEndian32(std::uint32_t(body.size())) + body;
    }
    case Crafted::kChapInAiff: {
      // One channel, no frames, 16 bits, 44.1 kHz as an 80-bit float.
      const std::string common = "\0\x01\0\0\0\0\0\x10\x40\x0e\xac\x44\0\0\0\0\0\0"s;
      const std::string body = "AIFF"s + Chunk("COMM", common, true) +
                               Chunk("SSND", std::string(8, '\0'), true) +
                               Chunk("ID3 ", NestedId3(false, depth, true), true);
      return "FORM"s + BigEndian32(std::uint32_t(body.size())) + body;
    }
    case Crafted::kAtoms:
      return NestedAtoms(depth);
    case Crafted::kCiff:
      return NestedCiff(depth, false);
    case Crafted::kCiffShared:
      return NestedCiff(depth, true);
    case Crafted::kPgf:
      return NestedPgf(depth);
    case Crafted::kAtomWrapping:
      return Box("ftyp", "M4A "s + BigEndian32(0) + "M4A mp42isom") + BigEndian32(1) + "free"s +
             BigEndian32(0x7FFFFFFF) + BigEndian32(0xFFFFFFF0) + std::string(32, '\0');
  }
  return {};
}

std::string PackedId3(Packed kind, const std::vector<PackedFrame>& frames) {
  using namespace std::string_literals;
  const bool v4 = kind != Packed::kV23;
  std::string body;
  for (const PackedFrame& frame : frames) {
    const auto declared = std::uint32_t(frame.declared ? frame.declared : frame.inflated.size());
    std::string data = Deflated(frame.inflated);
    if (kind == Packed::kV24Unsynchronised) data = Unsynchronised(data);
    // Before the data, the size it inflates to: synch-safe in 2.4.
    data = (v4 ? SynchSafe(declared) : BigEndian32(declared)) + data;
    // 2.4: compressed, unsynchronised, with a data length; 2.3: compressed.
    const char flags = kind == Packed::kV24                 ? '\x09'
                       : kind == Packed::kV24Unsynchronised ? '\x0B'
                                                            : '\x80';
    const auto size = std::uint32_t(data.size());
    body += frame.id + (v4 ? SynchSafe(size) : BigEndian32(size)) + '\0' + flags + data;
  }
  if (!v4) body = Unsynchronised(body);
  const char tag_flags = v4 ? '\0' : '\x80';
  return "ID3"s + (v4 ? '\4' : '\3') + '\0' + tag_flags + SynchSafe(std::uint32_t(body.size())) +
         body;
}

std::string WithId3(Id3In where, const std::string& tag) {
  using namespace std::string_literals;
  switch (where) {
    case Id3In::kMp3:
      return tag + MpegFrames(4);
    case Id3In::kFlac: {
      // STREAMINFO alone, the last block, as WriteFlac starts.
      std::string flac = "fLaC"s + "\x80\0\0\x22"s + "\x10\0\x10\0"s + std::string(6, '\0');
      const std::uint64_t info =
          (std::uint64_t(44100) << 44) | (std::uint64_t(1) << 41) | (std::uint64_t(15) << 36);
      for (int shift = 56; shift >= 0; shift -= 8) flac += char((info >> shift) & 0xFF);
      return tag + flac + std::string(16, '\0') + "\xFF\xF8"s + std::string(30, '\0');
    }
    case Id3In::kWav: {
      const std::string format = LittleEndian(1, 2) + LittleEndian(1, 2) + LittleEndian32(8000) +
                                 LittleEndian32(16000) + LittleEndian(2, 2) + LittleEndian(16, 2);
      const std::string body = "WAVE"s + Chunk("fmt ", format, false) +
                               Chunk("data", std::string(2, '\0'), false) +
                               Chunk("id3 ", tag, false);
      return "RIFF"s + LittleEndian32(std::uint32_t(body.size())) + body;
    }
  }
  return {};
}

void WriteWav(const std::string& path, const MusicTags& id3, const MusicTags& info) {
  using namespace std::string_literals;
  // PCM, one channel, 8 kHz, 16 bits.
  const std::string format = LittleEndian(1, 2) + LittleEndian(1, 2) + LittleEndian32(8000) +
                             LittleEndian32(16000) + LittleEndian(2, 2) + LittleEndian(16, 2);
  const std::string body =
      "WAVE"s + Chunk("fmt ", format, false) + Chunk("data", std::string(2, '\0'), false);
  WriteBytes(path, "RIFF"s + LittleEndian32(std::uint32_t(body.size())) + body);
  TagLib::RIFF::WAV::File file(path.c_str(), false);
  file.ID3v2Tag()->setProperties(Properties(id3));
  TagLib::RIFF::Info::Tag& list = *file.InfoTag();
  list.setArtist(Text(info.artist));
  list.setAlbum(Text(info.album));
  list.setTitle(Text(info.title));
  list.setGenre(Text(info.genre));
  list.setTrack(info.track);
  list.setYear(info.year);
  for (const auto& [id, value] : info.more)
    list.setFieldText(TagLib::ByteVector(id.data(), unsigned(id.size())), Text(value));
  Check(file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v4),
        path);
}

const std::vector<ReaderFixture>& ReaderFixtures() {
  const auto song = [](const char* artist, const char* title, unsigned track,
                       std::vector<std::pair<std::string, std::string>> more = {}) {
    MusicTags tags;
    tags.artist = artist;
    tags.title = title;
    tags.track = track;
    tags.more = std::move(more);
    return tags;
  };
  const auto photo = [](const char* original, const char* digitized) {
    return [=](const std::string& path) {
      WritePhoto(path, Photo::kJpeg, original, "", "", digitized);
    };
  };
  const auto with_disc = [](MusicTags tags, const char* disc) {
    tags.disc = disc;
    return tags;
  };
  const MusicTags two_artists = song("Alpha", "Uno", 0, {{"ARTIST", "Beta"}});
  static const std::vector<ReaderFixture> fixtures = {
      {"info.wav",
       [=](const std::string& p) {
         MusicTags info = song("Ana", "Uno", 7);
         info.year = 1999;
         info.album = "Album";
         info.genre = "Jazz";
         WriteWav(p, {}, info);
       }},
      {"both.wav",
       [=](const std::string& p) {
         MusicTags id3 = song("", "Nuovo", 0);
         id3.album_artist = "Vari";
         WriteWav(p, id3, song("Ana", "Vecchio", 0));
       }},
      {"itrk.wav",
       [=](const std::string& p) {
         WriteWav(p, {}, song("", "Uno", 0, {{"ITRK", "03"}}));
       }},
      {"album-artist-space.flac",
       [=](const std::string& p) {
         WriteFlac(p, song("", "Uno", 0, {{"ALBUM ARTIST", "Vari"}}));
       }},
      {"album-artist-underscore.ogg",
       [=](const std::string& p) {
         WriteOggVorbis(p, song("", "Uno", 0, {{"ALBUM_ARTIST", "Vari"}}));
       }},
      {"album-artist-both.opus",
       [=](const std::string& p) {
         MusicTags tags = song("", "Uno", 0, {{"ALBUM ARTIST", "Altri"}});
         tags.album_artist = "Vari";
         WriteOpus(p, tags);
       }},
      {"zero-original.jpg", photo("0000:00:00 00:00:00", "2023:01:02 03:04:05")},
      {"blank-original.jpg", photo("    :  :     :  :  ", "2023:01:02 03:04:05")},
      {"month-13.jpg", photo("2024:13:01 10:00:00", "2023:01:02 03:04:05")},
      {"both-unknown.jpg", photo("0000:00:00 00:00:00", "0000:00:00 00:00:00")},
      {"digitized-only.jpg", photo("", "2023:01:02 03:04:05")},
      {"disc-01-of-02.mp3",
       [=](const std::string& p) { WriteMp3(p, with_disc(song("", "Uno", 3), "01/02")); }},
      {"disc-a1.flac",
       [=](const std::string& p) { WriteFlac(p, with_disc(song("", "Uno", 0), "A1")); }},
      {"track-0.mp3",
       [=](const std::string& p) {
         WriteMp3(p, song("", "Uno", 0, {{"TRACKNUMBER", "0"}}));
       }},
      {"track-00.flac",
       [=](const std::string& p) {
         WriteFlac(p, song("", "Uno", 0, {{"TRACKNUMBER", "00/12"}}));
       }},
      {"track-007.m4a",
       [=](const std::string& p) {
         WriteMp4(p, song("", "Uno", 0, {{"TRACKNUMBER", "007"}}));
       }},
      {"two-artists.flac", [=](const std::string& p) { WriteFlac(p, two_artists); }},
      {"two-artists.mp3", [=](const std::string& p) { WriteMp3(p, two_artists); }},
      {"two-artists.m4a", [=](const std::string& p) { WriteMp4(p, two_artists); }},
      {"two-artists.opus", [=](const std::string& p) { WriteOpus(p, two_artists); }},
      {"genre-number.mp3",
       [=](const std::string& p) {
         WriteMp3(p, song("", "Uno", 0, {{"GENRE", "17"}, {"GENRE", "Rock"}}));
       }},
  };
  return fixtures;
}

int TagLibChapterDepth(const std::string& bytes) {
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
  StreamOnly file(&stream);
  const TagLib::ID3v2::Tag tag(&file, 0);
  return ChapterDepth(tag.frameList());
}

int TagLibAtomDepth(const std::string& bytes) {
  TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.data(), unsigned(bytes.size())));
  StreamOnly file(&stream);
  const TagLib::MP4::Atoms atoms(&file);
  return AtomDepth(atoms.atoms);
}

void WritePhoto(const std::string& path, Photo format, const std::string& taken,
                const std::string& make, const std::string& model, const std::string& digitized) {
  WriteBytes(path, Image(format));
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  if (!taken.empty()) exif["Exif.Photo.DateTimeOriginal"] = taken;
  if (!digitized.empty()) exif["Exif.Photo.DateTimeDigitized"] = digitized;
  if (!make.empty()) exif["Exif.Image.Make"] = make;
  if (!model.empty()) exif["Exif.Image.Model"] = model;
  image->writeMetadata();
}

}  // namespace zav::testing

#pragma GCC diagnostic pop
