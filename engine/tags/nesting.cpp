// SPDX-License-Identifier: MIT
// Each check walks a structure as the library would, iteratively or to the
// depth of its limit, so the check itself needs no more stack than that.
#include "engine/tags/internal/nesting.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2footer.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/rifffile.h>
#include <taglib/unknownframe.h>

#include "engine/names/tag_pattern.h"

namespace zav {
namespace {

using TagLib::ByteVector;
namespace ID3v2 = TagLib::ID3v2;

bool IsChapter(const ByteVector& id) {
  return id == "CHAP" || id == "CTOC";
}

// TagLib 1.13 keeps the name of a frame's header protected, public as its
// members are.
struct FrameNames : ID3v2::Frame {
  using Header = ID3v2::Frame::Header;
};
using FrameHeader = FrameNames::Header;

class ChapterSafeFactory final : public ID3v2::FrameFactory {
 public:
  // A frame kept unknown is not parsed: TagLib reads the frames a chapter
  // frame holds by recursion, each through FrameFactory::instance().
  bool updateFrame(FrameHeader* header) const override {
    return FrameFactory::updateFrame(header) && !IsChapter(header->frameID());
  }
};

// Moves `position` past the NUL-terminated Latin-1 text at it, as TagLib
// reads a chapter's element ID; leaves it where it is when no NUL follows.
void SkipText(const ByteVector& data, unsigned& position) {
  const int end = data.find(ByteVector(1, '\0'), position);
  if (end >= 0 && unsigned(end) >= position) position = unsigned(end) + 1;
}

// Whether the frames held in `fields`, the data of a chapter frame (`toc`: a
// table of contents) at `depth`, go too deep. Walks them as TagLib's
// ChapterFrame and TableOfContentsFrame read them, to the same positions.
bool HeldTooDeeply(const ByteVector& fields, bool toc, const ID3v2::Header& tag, int depth) {
  if (depth > kMaxChapterDepth) return true;
  const unsigned version = tag.majorVersion();
  const unsigned header_size = FrameHeader::size(version);
  unsigned size = fields.size();
  if (size < (toc ? 6u : 18u)) return false;
  unsigned position = 0;
  SkipText(fields, position);  // the element ID
  if (toc) {
    const unsigned entries =
        position + 1 < size ? static_cast<unsigned char>(fields[position + 1]) : 0;
    position += 2;  // the flags and the count of entries
    for (unsigned i = 0; i < entries; ++i) SkipText(fields, position);
  } else {
    position += 16;  // start and end, in time and in bytes
  }
  size -= position;  // wraps where TagLib's does
  if (size < header_size) return false;
  for (unsigned at = 0; at < size - header_size;) {
    const ByteVector rest = fields.mid(position + at);
    const FrameHeader header(rest, version);
    if (header.compression() && !header.encryption()) return true;
    const std::unique_ptr<ID3v2::Frame> frame(ChapterSafeFrames()->createFrame(rest, &tag));
    if (!frame || frame->size() == 0) return false;
    at += frame->size() + header_size;
    const auto* held = dynamic_cast<const ID3v2::UnknownFrame*>(frame.get());
    if (held && IsChapter(frame->frameID()) && !header.encryption() &&
        HeldTooDeeply(held->data(), frame->frameID() == "CTOC", tag, depth + 1))
      return true;
  }
  return false;
}

// How many bytes the zlib stream at the start of `input` inflates to, as
// TagLib's zlib::decompress inflates it (to its end, or to the first error),
// counted only until they pass `limit`.
std::uint64_t Inflated(const ByteVector& input, std::uint64_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return 0;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = input.size();
  std::array<Bytef, 64 * 1024> out;
  std::uint64_t total = 0;
  int result = Z_OK;
  while (result == Z_OK && total <= limit) {
    stream.next_out = out.data();
    stream.avail_out = out.size();
    result = inflate(&stream, Z_NO_FLUSH);
    total += out.size() - stream.avail_out;
  }
  inflateEnd(&stream);
  return total;
}

// Whether `id`, a frame's ID, is one TagLib's frame factory takes.
bool ValidFrameId(const ByteVector& id, unsigned version) {
  if (id.size() != (version < 3 ? 3u : 4u)) return false;
  // TagLib reads the ID of an ID3v2.2 frame iTunes stored in a 2.3 tag.
  const unsigned length = version == 3 && id[3] == '\0' ? 3 : id.size();
  for (unsigned i = 0; i < length; ++i)
    if ((id[i] < 'A' || id[i] > 'Z') && (id[i] < '0' || id[i] > '9')) return false;
  return true;
}

// `a` + `b` as TagLib's atoms add them, in a long that may wrap.
long Sum(long a, long b) {
  return static_cast<long>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b));
}

bool IsContainer(const ByteVector& name) {
  // TagLib's MP4::Atom::containers: the atoms whose children it reads.
  for (const char* container :
       {"moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"})
    if (name == container) return true;
  return false;
}

// A WAV or AIFF file's chunks as TagLib lists them.
class Chunks final : public TagLib::RIFF::File {
 public:
  Chunks(TagLib::IOStream* stream, bool big_endian)
      : TagLib::RIFF::File(stream, big_endian ? BigEndian : LittleEndian) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }

  // Where the data of the first ID3v2 chunk starts, -1 without one: the tag
  // TagLib reads of both formats.
  long Id3v2() const {
    for (unsigned i = 0; i < chunkCount(); ++i) {
      const ByteVector name = chunkName(i);
      if (name == "ID3 " || name == "id3 ") return long(chunkOffset(i));
    }
    return -1;
  }
};

std::uint32_t Get32(const unsigned char* p, bool little) {
  return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24
                : std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
                      std::uint32_t(p[0]) << 24;
}

std::uint16_t Get16(const unsigned char* p, bool little) {
  return little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[1] | p[0] << 8);
}

// Whether the CIFF directory of `size` bytes at `directory`, at `depth`,
// goes too deep, `readings` counting the directories read so far. Follows
// Exiv2's CiffDirectory::readDirectory, which reads a directory each time an
// entry names one. Exiv2 also keeps an entry's directory clear of the entry
// itself; that is not counted on here, the depth bounds a directory that
// holds itself.
bool CiffTooDeep(const unsigned char* directory, std::uint32_t size, bool little, int depth,
                 int& readings) {
  if (depth > kMaxCiffDepth || ++readings > kMaxCiffDirectories) return true;
  if (size < 4) return false;
  std::uint32_t at = Get32(directory + size - 4, little);
  if (at > size - 2) return false;
  const std::uint32_t count = Get16(directory + at, little);
  at += 2;
  if (count * 10 > size - at) return false;
  for (std::uint32_t i = 0; i < count; ++i, at += 10) {
    const std::uint16_t tag = Get16(directory + at, little);
    // A directory (of type 0x2800 or 0x3000) whose data lies elsewhere in
    // its parent; one kept in the entry's own 8 bytes holds no entry.
    const unsigned type = tag & 0x3800u;
    if ((type != 0x2800u && type != 0x3000u) || (tag & 0xC000u) != 0) continue;
    const std::uint64_t length = Get32(directory + at + 2, little);
    const std::uint64_t offset = Get32(directory + at + 6, little);
    if (offset + length > size) continue;
    if (CiffTooDeep(directory + offset, std::uint32_t(length), little, depth + 1, readings))
      return true;
  }
  return false;
}

}  // namespace

ID3v2::FrameFactory* ChapterSafeFrames() {
  static ChapterSafeFactory factory;
  return &factory;
}

std::error_code MeasureChapters(const ID3v2::Tag& tag) {
  for (const ID3v2::Frame* frame : tag.frameList()) {
    const auto* chapter = dynamic_cast<const ID3v2::UnknownFrame*>(frame);
    if (chapter && IsChapter(frame->frameID()) &&
        HeldTooDeeply(chapter->data(), frame->frameID() == "CTOC", *tag.header(), 1))
      return TagError::kNestsTooDeeply;
  }
  return {};
}

std::error_code MeasureCompressed(const ID3v2::Header& header, const ByteVector& body) {
  // TagLib's ID3v2::Tag::parse, FrameFactory::createFrame and
  // Frame::fieldData: the tag unsynchronised whole before version 4, the
  // extended header and the footer passed by, then frame after frame to the
  // padding or the first frame the factory refuses. A compressed frame's data
  // starts after its header and a 4-byte length, and runs to the end of the
  // tag (of the frame, when unsynchronised on its own): zlib stops where the
  // stream ends.
  const unsigned version = header.majorVersion();
  const unsigned header_size = FrameHeader::size(version);
  const ByteVector data =
      header.unsynchronisation() && version <= 3 ? ID3v2::SynchData::decode(body) : body;
  unsigned position = 0;
  unsigned length = data.size();
  if (header.extendedHeader()) {
    ID3v2::ExtendedHeader extended;
    extended.setData(data);
    if (extended.size() <= data.size()) position += extended.size();
  }
  if (header.footerPresent() && ID3v2::Footer::size() <= length) length -= ID3v2::Footer::size();
  std::uint64_t inflated = 0;
  while (position < length - header_size && position < data.size() && data[position] != 0) {
    const ByteVector rest = data.mid(position);
    const FrameHeader frame(rest, version);
    if (!ValidFrameId(frame.frameID(), version) ||
        frame.frameSize() <= (frame.dataLengthIndicator() ? 4u : 0u) ||
        frame.frameSize() > rest.size())
      break;
    if (frame.compression() && !frame.encryption()) {
      const ByteVector fields =
          version > 3 && (header.unsynchronisation() || frame.unsynchronisation())
              ? ID3v2::SynchData::decode(rest.mid(header_size, frame.frameSize()))
              : rest.mid(header_size);
      if (fields.size() > 4) inflated += Inflated(fields.mid(4), kMaxInflatedBytes - inflated);
      if (inflated > kMaxInflatedBytes) return TagError::kInflatesTooLarge;
    }
    position += frame.frameSize() + header_size;
  }
  return {};
}

std::error_code MeasureAtoms(TagLib::IOStream& stream) {
  // TagLib's MP4::Atoms and MP4::Atom constructors, with a stack of where
  // each atom being read ends in place of their recursion. Any atom it
  // cannot read ends the whole walk, as it ends TagLib's.
  const long size = stream.length();
  stream.seek(0);
  std::vector<long> ends;
  for (;;) {
    const long at = stream.tell();
    if (ends.empty() ? Sum(at, 8) > size : at >= ends.back()) {
      if (ends.empty()) return {};
      ends.pop_back();
      continue;
    }
    if (ends.size() >= std::size_t(kMaxAtomDepth)) return TagError::kNestsTooDeeply;
    const ByteVector header = stream.readBlock(8);
    if (header.size() != 8) return {};
    long length = long(header.toUInt(true));
    if (length == 0)
      length = size - at;  // to the end of the file
    else if (length == 1)
      length = long(stream.readBlock(8).toLongLong(true));
    if (length < 8) return {};
    const ByteVector name = header.mid(4, 4);
    if (!IsContainer(name)) {
      // TagLib goes on from where the atom ends: a length that takes it
      // back would have it read the same atoms for ever.
      if (Sum(at, length) <= at) return TagError::kUnreadable;
      stream.seek(Sum(at, length));
      continue;
    }
    if (name == "meta") {
      // A full atom's version and flags, unless a child's header follows.
      const long after = stream.tell();
      const ByteVector next = stream.readBlock(8).mid(4, 4);
      bool full = true;
      for (const char* child : {"hdlr", "ilst", "mhdr", "ctry", "lang"})
        if (next == child) full = false;
      stream.seek(after + (full ? 4 : 0));
    } else if (name == "stsd") {
      stream.seek(8, TagLib::IOStream::Current);
    }
    ends.push_back(Sum(at, length));
  }
}

std::error_code MeasureRiffId3(TagLib::IOStream& stream, bool big_endian) {
  stream.seek(0);
  Chunks chunks(&stream, big_endian);
  const long at = chunks.Id3v2();
  if (at < 0) return {};
  const ID3v2::Tag tag(&chunks, at, ChapterSafeFrames());
  return MeasureChapters(tag);
}

std::error_code MeasureImage(const unsigned char* data, std::size_t size) {
  // Exiv2's PgfImage::readMetadata: the PGF signature, a version byte, the
  // header's size, its 16 bytes (and a colour table after them when the
  // mode is indexed), then the image carried, up to 8 bytes past the
  // header's size, opened as an image of any format.
  for (int depth = 1; size >= 3 && std::memcmp(data, "PGF", 3) == 0; ++depth) {
    if (depth > kMaxPgfDepth) return TagError::kNestsTooDeeply;
    if (size < 24) return {};
    const std::uint64_t end = std::uint64_t(Get32(data + 4, true)) + 8;
    const std::size_t start = data[20] == 2 ? 24 + 256 * 3 : 24;
    if (end <= start || end > size) return {};
    data += start;
    size = std::size_t(end - start);
  }
  // Exiv2's CiffHeader::read: the byte order, where the root directory
  // starts, and the signature.
  if (size < 14 || !(data[0] == data[1] && (data[0] == 'I' || data[0] == 'M')) ||
      std::memcmp(data + 6, "HEAPCCDR", 8) != 0)
    return {};
  const bool little = data[0] == 'I';
  const std::uint32_t root = Get32(data + 2, little);
  if (root > size || size - root > UINT32_MAX) return {};
  int readings = 0;
  if (CiffTooDeep(data + root, std::uint32_t(size - root), little, 1, readings))
    return TagError::kNestsTooDeeply;
  return {};
}

std::uint64_t PgfBytesRead(const unsigned char* head, std::size_t size) {
  if (size < 8 || std::memcmp(head, "PGF", 3) != 0) return 0;
  return std::uint64_t(Get32(head + 4, true)) + 8;
}

}  // namespace zav
