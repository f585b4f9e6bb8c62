// SPDX-License-Identifier: MIT
// Music's tags through TagLib, over a stream of the file the run opened: TagLib
// asks for the blocks of the tags alone, audio left unread.
#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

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

// Several values of one field (Vorbis comments, ID3v2.4, APE and MP4 keep
// them apart) joined with ", ", as a list is read aloud; none when all are
// empty.
std::optional<std::string> Joined(const TagLib::StringList& values) {
  std::string joined;
  for (const TagLib::String& value : values) {
    if (value.isEmpty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += value.to8Bit(true);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// A track or disc number as written: of "01/12" the part before "/", blanks
// trimmed, and when it is all digits without its leading zeros ("0" stays a
// number: track 0 is a track). A text ("A1", a vinyl side) is kept as it is.
std::optional<std::string> NumberText(const TagLib::String& text) {
  std::string value = text.to8Bit(true);
  value.erase(std::find(value.begin(), value.end(), '/'), value.end());
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && blank(value.back())) value.pop_back();
  value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), blank));
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    value.erase(0, std::min(value.find_first_not_of('0'), value.size() - 1));
  return value;
}

std::optional<std::string> NumberValue(unsigned value) {
  if (value == 0) return std::nullopt;
  return std::to_string(value);
}

// How each text field is named: its ID3v2 frame, then its keys in a Vorbis
// comment and in TagLib's map of properties, the first key the usual one.
// Album artist has three spellings in the wild ("ALBUM ARTIST" from older
// taggers, "ALBUM_ARTIST" from some rippers); a file carrying several is read
// by the first.
struct FieldKeys {
  const char* frame;
  std::array<const char*, 3> keys;
};
constexpr FieldKeys KeysOf(TagField field) {
  switch (field) {
    case TagField::kArtist:
      return {"TPE1", {"ARTIST"}};
    case TagField::kAlbumArtist:
      return {"TPE2", {"ALBUMARTIST", "ALBUM ARTIST", "ALBUM_ARTIST"}};
    case TagField::kAlbum:
      return {"TALB", {"ALBUM"}};
    case TagField::kTitle:
      return {"TIT2", {"TITLE"}};
    case TagField::kTrack:
      return {"TRCK", {"TRACKNUMBER"}};
    case TagField::kDisc:
      return {"TPOS", {"DISCNUMBER"}};
    case TagField::kGenre:
      return {"TCON", {"GENRE"}};
    default:
      return {nullptr, {}};
  }
}

// The values of an ID3v2 tag's text frame `id`; a genre given by its ID3v1
// number ("17", from "(17)") by its name, each genre once.
TagLib::StringList FrameValues(const TagLib::ID3v2::Tag& tag, const char* id) {
  TagLib::StringList values;
  for (const TagLib::ID3v2::Frame* frame : tag.frameList(id)) {
    const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
    const TagLib::StringList fields =
        text ? text->fieldList() : TagLib::StringList(frame->toString());
    for (TagLib::String value : fields) {
      if (std::string_view(id) == "TCON") {
        bool number = false;
        const int genre = value.toInt(&number);
        if (number && genre >= 0 && genre <= 255) value = TagLib::ID3v1::genre(genre);
        if (values.contains(value)) continue;
      }
      values.append(value);
    }
  }
  return values;
}

// The map of properties of a tag: Tag::properties() is not virtual, and the
// base class's knows the basic fields alone.
TagLib::PropertyMap PropertiesOf(const TagLib::Tag& tag) {
  if (const auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag)) return ape->properties();
  if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag)) return mp4->properties();
  if (const auto* asf = dynamic_cast<const TagLib::ASF::Tag*>(&tag)) return asf->properties();
  return tag.properties();
}

// One of the tags a file holds, each field read from it the way its format
// keeps it: every value of the field, and a number as it is written.
class Layer {
 public:
  explicit Layer(const TagLib::Tag* tag)
      : tag_(tag),
        id3v2_(dynamic_cast<const TagLib::ID3v2::Tag*>(tag)),
        xiph_(dynamic_cast<const TagLib::Ogg::XiphComment*>(tag)),
        info_(dynamic_cast<const TagLib::RIFF::Info::Tag*>(tag)),
        id3v1_(dynamic_cast<const TagLib::ID3v1::Tag*>(tag)) {}

  std::optional<std::string> Value(TagField field) const {
    if (field == TagField::kYear) return NumberValue(tag_->year());
    const FieldKeys keys = KeysOf(field);
    const bool number = IsNumberField(field);
    if (id3v2_) {
      const TagLib::StringList values = FrameValues(*id3v2_, keys.frame);
      if (values.isEmpty()) return std::nullopt;
      return number ? NumberText(values.front()) : Joined(values);
    }
    if (info_ || id3v1_) return Accessor(field);
    const TagLib::Map<TagLib::String, TagLib::StringList>& map = Map();
    for (const char* key : keys.keys) {
      if (!key) break;
      const auto it = map.find(key);
      if (it == map.end() || it->second.isEmpty()) continue;
      if (number) return NumberText(it->second.front());
      if (auto joined = Joined(it->second)) return joined;
    }
    return std::nullopt;
  }

 private:
  // RIFF INFO and ID3v1 hold one value of each field; INFO's track is "IPRT",
  // or "ITRK" as many Windows programs write it.
  std::optional<std::string> Accessor(TagField field) const {
    switch (field) {
      case TagField::kArtist:
        return Joined(TagLib::StringList(tag_->artist()));
      case TagField::kAlbum:
        return Joined(TagLib::StringList(tag_->album()));
      case TagField::kTitle:
        return Joined(TagLib::StringList(tag_->title()));
      case TagField::kGenre:
        return Joined(TagLib::StringList(tag_->genre()));
      case TagField::kTrack:
        if (info_) {
          if (auto track = NumberText(info_->fieldText("IPRT"))) return track;
          return NumberText(info_->fieldText("ITRK"));
        }
        return NumberValue(tag_->track());  // ID3v1's 0 is no track
      default:
        return std::nullopt;
    }
  }

  // A Vorbis comment's own fields, or the map of properties of the other
  // formats (APE, MP4, ASF, ...), made once when first asked.
  const TagLib::Map<TagLib::String, TagLib::StringList>& Map() const {
    if (xiph_) return xiph_->fieldListMap();
    if (!properties_) properties_ = PropertiesOf(*tag_);
    return *properties_;
  }

  const TagLib::Tag* tag_;
  const TagLib::ID3v2::Tag* id3v2_;
  const TagLib::Ogg::XiphComment* xiph_;
  const TagLib::RIFF::Info::Tag* info_;
  const TagLib::ID3v1::Tag* id3v1_;
  mutable std::optional<TagLib::PropertyMap> properties_;
};

// Fills the wanted fields of `tags`, each from the first of `layers` that
// holds it (as TagLib answers its own accessors: ID3v2 before APE before
// ID3v1, a Vorbis comment before ID3 tags).
void Fill(std::span<const TagLib::Tag* const> layers, TagFields& tags) {
  std::vector<Layer> read;
  for (const TagLib::Tag* tag : layers)
    if (tag) read.emplace_back(tag);
  for (std::size_t f = 0; f < kFirstPhotoField; ++f) {
    const TagField field = TagField(f);
    if (!tags.Wants(field)) continue;
    for (const Layer& layer : read)
      if ((tags[field] = layer.Value(field))) break;
  }
}

// The tags of `file` in the order its fields are taken from them. A WAV
// file's ID3v2 chunk comes before its RIFF INFO list: ID3v2 holds more (album
// artist, disc) and, where both are written, is the newer of the two; INFO
// gives what ID3v2 lacks. TagLib's own tag() of a WAV file is its ID3v2 tag
// alone.
std::array<const TagLib::Tag*, 3> Layers(TagLib::File& file) {
  using namespace TagLib;
  if (auto* f = dynamic_cast<MPEG::File*>(&file))
    return {f->ID3v2Tag(), f->APETag(), f->ID3v1Tag()};
  if (auto* f = dynamic_cast<FLAC::File*>(&file))
    return {f->xiphComment(), f->ID3v2Tag(), f->ID3v1Tag()};
  if (auto* f = dynamic_cast<RIFF::WAV::File*>(&file)) return {f->ID3v2Tag(), f->InfoTag()};
  if (auto* f = dynamic_cast<TrueAudio::File*>(&file)) return {f->ID3v2Tag(), f->ID3v1Tag()};
  if (auto* f = dynamic_cast<MPC::File*>(&file)) return {f->APETag(), f->ID3v1Tag()};
  if (auto* f = dynamic_cast<WavPack::File*>(&file)) return {f->APETag(), f->ID3v1Tag()};
  if (auto* f = dynamic_cast<APE::File*>(&file)) return {f->APETag(), f->ID3v1Tag()};
  return {file.tag()};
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
  const TagLib::Tag* const layers[] = {&id3};
  Fill(layers, tags);
  for (std::size_t field = 0; field < kFirstPhotoField; ++field)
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
    if (!opened->tag()) return TagError::kUnreadable;
    Fill(Layers(*opened), tags);
  } catch (...) {
    // TagLib may throw std::bad_alloc on a damaged size: no exception leaves the reader.
    return TagError::kUnreadable;
  }
  return {};
}

}  // namespace zav
