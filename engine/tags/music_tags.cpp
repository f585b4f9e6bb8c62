// SPDX-License-Identifier: MIT
// Music's tags through TagLib, over a stream of the file the run opened: TagLib
// asks for the blocks of the tags alone, audio left unread.
#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include "engine/tags/internal/nesting.h"
#include "engine/tags/internal/readers.h"

namespace zav {
namespace {

// A read-only stream over the file: every write is ignored, and a block is
// never larger than what is left of the file, whatever length a damaged tag
// claims. Blocks inside the head already read come from it, and those inside
// the last 512 bytes from one read of them: TagLib looks at the start and the
// end of a file several times, in small pieces. While Keep() is on, each block
// read is kept and given again whenever it is asked for: a check of the file's
// structure and TagLib's parse after it see the same bytes, whatever another
// process writes in between. An ID3v2 tag's frames are measured (Refusal())
// in the block TagLib parses them from.
class FileStream final : public TagLib::IOStream {
 public:
  FileStream(const ReadOnlyFile& file, std::string_view head)
      : file_(file), size_(long(std::min<std::uint64_t>(file.Size(), LONG_MAX))), head_(head) {}

  // No name: TagLib then tells the format from the contents alone.
  TagLib::FileName name() const override { return ""; }

  TagLib::ByteVector readBlock(unsigned long length) override {
    const long at = position_;
    TagLib::ByteVector block = Block(length);
    MeasureId3v2(at, length, block);
    return block;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? position_ : size_;
    position_ = std::max(0L, base + offset);
  }
  long tell() const override { return position_; }
  long length() override { return size_; }
  void truncate(long) override {}

  // The error of the first read that failed, none when none failed.
  std::error_code Failed() const { return failed_; }

  // Why the file is refused once an ID3v2 tag TagLib was given is measured;
  // none otherwise.
  std::error_code Refusal() const { return refusal_; }

  // Whether the blocks read from now on are kept (those kept stay kept).
  void Keep(bool keeping) { keeping_ = keeping; }

  // Reads up to `size` bytes at `offset`: fewer only at the end of the file
  // or on a failure, which Failed() then tells.
  std::size_t ReadAt(char* out, std::size_t size, long offset) {
    std::size_t got = 0;
    const std::error_code error = file_.ReadAt(std::uint64_t(offset), out, size, got);
    if (error && !failed_) failed_ = error;
    return got;
  }

 private:
  static constexpr std::size_t kTail = 512;

  TagLib::ByteVector Block(unsigned long length) {
    const unsigned long left =
        position_ < size_ ? static_cast<unsigned long>(size_ - position_) : 0;
    length = std::min(length, left);
    if (auto it = kept_.upper_bound(position_); it != kept_.begin()) {
      --it;
      if (position_ + long(length) <= it->first + long(it->second.size())) {
        TagLib::ByteVector block =
            it->second.mid(unsigned(position_ - it->first), unsigned(length));
        position_ += long(length);
        return block;
      }
    }
    if (std::size_t(position_) + length <= head_.size()) {
      TagLib::ByteVector block(head_.data() + position_, unsigned(length));
      position_ += long(length);
      return block;
    }
    const long tail_start = std::max(0L, size_ - long(kTail));
    if (position_ >= tail_start) {
      if (tail_size_ < 0)
        tail_size_ = long(ReadAt(tail_.data(), std::size_t(size_ - tail_start), tail_start));
      if (position_ + long(length) <= tail_start + tail_size_) {
        TagLib::ByteVector block(tail_.data() + (position_ - tail_start), unsigned(length));
        position_ += long(length);
        return block;
      }
    }
    TagLib::ByteVector block(unsigned(length), '\0');
    const std::size_t got = ReadAt(block.data(), block.size(), position_);
    block.resize(unsigned(got));
    if (keeping_ && got > 0) kept_.emplace(position_, block);
    position_ += long(got);
    return block;
  }

  // TagLib reads an ID3v2 tag (ID3v2::Tag::read) as its 10-byte header, then
  // at once the rest of the tag, `asked` the size the header gives, and parses
  // that. Its compressed frames are measured there, before they are inflated;
  // past the limit the file is refused and TagLib given zeros, which it takes
  // for padding: it parses no frame of the tag.
  void MeasureId3v2(long at, unsigned long asked, TagLib::ByteVector& block) {
    const TagLib::ByteVector header = std::exchange(id3v2_header_, {});
    if (!header.isEmpty() && at == id3v2_body_at_) {
      const TagLib::ID3v2::Header tag(header);
      if (asked == tag.tagSize()) {
        if (const std::error_code refusal = MeasureCompressed(tag, block)) {
          if (!refusal_) refusal_ = refusal;
          block = TagLib::ByteVector(block.size(), '\0');
        }
        return;
      }
    }
    if (block.size() == TagLib::ID3v2::Header::size() &&
        block.startsWith(TagLib::ID3v2::Header::fileIdentifier())) {
      id3v2_header_ = block;
      id3v2_body_at_ = at + long(block.size());
    }
  }

  const ReadOnlyFile& file_;
  long size_;
  std::string_view head_;
  std::array<char, kTail> tail_;
  long tail_size_ = -1;  // not read yet
  long position_ = 0;
  std::error_code failed_;
  std::error_code refusal_;
  bool keeping_ = false;
  std::map<long, TagLib::ByteVector> kept_;  // by where each block starts
  TagLib::ByteVector id3v2_header_;          // the last block, when an ID3v2 tag's header
  long id3v2_body_at_ = 0;                   // where the rest of that tag starts
};

std::optional<std::string> Text(const TagLib::String& text) {
  if (text.isEmpty()) return std::nullopt;
  return text.to8Bit(true);
}

std::optional<std::string> Number(unsigned value) {
  if (value == 0) return std::nullopt;
  return std::to_string(value);
}

// The first value of a property, and of a "1/2" number the part before "/".
std::optional<std::string> Property(const TagLib::PropertyMap& properties, const char* key,
                                    bool number = false) {
  const auto it = properties.find(key);
  if (it == properties.end() || it->second.isEmpty()) return std::nullopt;
  std::string value = it->second.front().to8Bit(true);
  if (number) {
    value.erase(std::find(value.begin(), value.end(), '/'), value.end());
    if (value.find_first_not_of('0') == std::string::npos) return std::nullopt;
  }
  return value;
}

// Fills `tags` from `tag`, and album artist and disc from `properties()`
// when they are wanted: they have no accessor of their own, and the map of
// every frame as text is a fifth of the time the reading takes.
template <typename Properties>
void Fill(const TagLib::Tag& tag, Properties properties, TagFields& tags) {
  tags[TagField::kArtist] = Text(tag.artist());
  tags[TagField::kAlbum] = Text(tag.album());
  tags[TagField::kTitle] = Text(tag.title());
  tags[TagField::kTrack] = Number(tag.track());
  tags[TagField::kYear] = Number(tag.year());
  tags[TagField::kGenre] = Text(tag.genre());
  if (tags.Wants(TagField::kAlbumArtist) || tags.Wants(TagField::kDisc)) {
    const TagLib::PropertyMap map = properties();
    tags[TagField::kAlbumArtist] = Property(map, "ALBUMARTIST");
    tags[TagField::kDisc] = Property(map, "DISCNUMBER", true);
  }
}

// A file that is its stream alone, for reading one tag at a known place.
class StreamOnly final : public TagLib::File {
 public:
  explicit StreamOnly(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

// An MP3's leading ID3v2 tag read alone, without the search for APE and
// ID3v1 tags at the end that opening the whole file makes. TagLib answers
// each field from the first of ID3v2, APE and ID3v1 that holds it, and the
// map of properties from the first tag not empty: so when this tag holds
// every field wanted, the answer is the same. False when it lacks one, or
// with `refusal` set when its chapters nest too deeply.
bool ReadLeadingId3v2(FileStream& stream, TagFields& tags, std::error_code& refusal) {
  StreamOnly file(&stream);
  const TagLib::ID3v2::Tag id3(&file, 0, ChapterSafeFrames());
  if ((refusal = stream.Refusal()) || stream.Failed() || id3.isEmpty()) return false;
  if ((refusal = MeasureChapters(id3))) return false;
  Fill(
      id3, [&] { return id3.properties(); }, tags);
  for (std::size_t field = 0; field < kTagFieldCount; ++field)
    if (tags.wanted[field] && !tags.values[field]) return false;
  return true;
}

// A format that may hold an ID3v2 tag, its tag read with ChapterSafeFrames()
// and measured.
template <typename Format>
std::unique_ptr<TagLib::File> OpenWithId3v2(FileStream& stream, std::error_code& refusal) {
  auto opened = std::make_unique<Format>(&stream, ChapterSafeFrames(), false);
  if (const TagLib::ID3v2::Tag* id3 = opened->ID3v2Tag()) refusal = MeasureChapters(*id3);
  return opened;
}

// A format whose structure is measured before TagLib parses it, by `measure`
// over the same stream: TagLib is given the blocks the measure read.
template <typename Format, typename Measure>
std::unique_ptr<TagLib::File> OpenMeasured(FileStream& stream, std::error_code& refusal,
                                           Measure measure) {
  stream.Keep(true);
  refusal = measure();
  stream.Keep(false);
  stream.seek(0, TagLib::IOStream::Beginning);
  if (refusal || stream.Refusal()) return nullptr;
  return std::make_unique<Format>(&stream, false);
}

std::unique_ptr<TagLib::File> OpenMp4(FileStream& stream, std::error_code& refusal) {
  return OpenMeasured<TagLib::MP4::File>(stream, refusal, [&] { return MeasureAtoms(stream); });
}

template <typename Format>
std::unique_ptr<TagLib::File> OpenRiff(FileStream& stream, bool big_endian,
                                       std::error_code& refusal) {
  return OpenMeasured<Format>(stream, refusal, [&] { return MeasureRiffId3(stream, big_endian); });
}

// The commonest formats, told from the first bytes: TagLib's own detection
// tries format after format, each reading the head again, which costs more
// than reading the tags. Null for the others, which TagLib then tells, and
// when `tags` were read from an MP3's leading tag alone (`read` says so).
std::unique_ptr<TagLib::File> OpenCommon(FileStream& stream, std::string_view head, TagFields& tags,
                                         bool& read, std::error_code& refusal) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() >= 10 && head.substr(0, 3) == "ID3") {
    // FLAC may also start with an ID3v2 tag: what follows the tag says.
    const std::uint64_t after =
        10 + ((std::uint64_t(byte(6) & 0x7F) << 21) | (std::uint64_t(byte(7) & 0x7F) << 14) |
              (std::uint64_t(byte(8) & 0x7F) << 7) | std::uint64_t(byte(9) & 0x7F));
    char magic[4] = {};
    const bool in_head = after + 4 <= head.size();
    if (in_head) head.substr(std::size_t(after), 4).copy(magic, 4);
    if ((in_head || stream.ReadAt(magic, 4, long(after)) == 4) &&
        std::string_view(magic, 4) == "fLaC")
      return OpenWithId3v2<TagLib::FLAC::File>(stream, refusal);
    read = ReadLeadingId3v2(stream, tags, refusal);
    if (read || refusal) return nullptr;
    return OpenWithId3v2<TagLib::MPEG::File>(stream, refusal);
  }
  if (head.substr(0, 4) == "fLaC") return OpenWithId3v2<TagLib::FLAC::File>(stream, refusal);
  if (head.size() >= 36 && head.substr(0, 4) == "OggS") {
    const std::string_view packet = head.substr(28);
    if (packet.substr(0, 7) == "\x01vorbis")
      return std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
    if (packet.substr(0, 8) == "OpusHead")
      return std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
    if (packet.substr(0, 5) ==
        "\x7f"
        "FLAC")
      return std::make_unique<TagLib::Ogg::FLAC::File>(&stream, false);
  }
  if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return OpenMp4(stream, refusal);
  return nullptr;
}

// TagLib's FileRef detection by contents, in its order: the first format
// whose test takes the stream, or null. Done here so that every format that
// may hold an ID3v2 tag or MP4 atoms is opened as above.
std::unique_ptr<TagLib::File> OpenDetected(FileStream& stream, std::error_code& refusal) {
  using namespace TagLib;
  if (MPEG::File::isSupported(&stream)) return OpenWithId3v2<MPEG::File>(stream, refusal);
  if (Ogg::Vorbis::File::isSupported(&stream))
    return std::make_unique<Ogg::Vorbis::File>(&stream, false);
  if (Ogg::FLAC::File::isSupported(&stream))
    return std::make_unique<Ogg::FLAC::File>(&stream, false);
  if (FLAC::File::isSupported(&stream)) return OpenWithId3v2<FLAC::File>(stream, refusal);
  if (MPC::File::isSupported(&stream)) return std::make_unique<MPC::File>(&stream, false);
  if (WavPack::File::isSupported(&stream)) return std::make_unique<WavPack::File>(&stream, false);
  if (Ogg::Speex::File::isSupported(&stream))
    return std::make_unique<Ogg::Speex::File>(&stream, false);
  if (Ogg::Opus::File::isSupported(&stream))
    return std::make_unique<Ogg::Opus::File>(&stream, false);
  if (TrueAudio::File::isSupported(&stream)) return OpenWithId3v2<TrueAudio::File>(stream, refusal);
  if (MP4::File::isSupported(&stream)) return OpenMp4(stream, refusal);
  if (ASF::File::isSupported(&stream)) return std::make_unique<ASF::File>(&stream, false);
  if (RIFF::AIFF::File::isSupported(&stream))
    return OpenRiff<RIFF::AIFF::File>(stream, true, refusal);
  if (RIFF::WAV::File::isSupported(&stream))
    return OpenRiff<RIFF::WAV::File>(stream, false, refusal);
  if (APE::File::isSupported(&stream)) return std::make_unique<APE::File>(&stream, false);
  return nullptr;
}

}  // namespace

std::error_code ReadMusicTags(const ReadOnlyFile& file, std::string_view head, TagFields& tags) {
  FileStream stream(file, head);
  try {
    bool read = false;
    std::error_code refusal;
    std::unique_ptr<TagLib::File> opened = OpenCommon(stream, head, tags, read, refusal);
    if (!opened && !read && !refusal && !stream.Refusal()) opened = OpenDetected(stream, refusal);
    // A failed read first: what TagLib made of the blocks it had is no answer.
    if (stream.Failed()) return stream.Failed();
    if (stream.Refusal()) return stream.Refusal();
    if (refusal) return refusal;
    if (read) return {};
    if (!opened || !opened->isValid()) return TagError::kUnknownFormat;
    const TagLib::Tag* tag = opened->tag();
    if (!tag) return TagError::kUnreadable;
    Fill(
        *tag, [&] { return opened->properties(); }, tags);
  } catch (...) {
    // TagLib may throw std::bad_alloc on a damaged size: no exception leaves the reader.
    return TagError::kUnreadable;
  }
  return {};
}

}  // namespace zav
