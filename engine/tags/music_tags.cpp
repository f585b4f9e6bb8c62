// SPDX-License-Identifier: MIT
// Music's tags through TagLib, read with pread from the descriptor the run
// opened: TagLib asks for the blocks of the tags alone, audio left unread.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>

#include "engine/tags/internal/readers.h"

namespace zav {
namespace {

// A read-only stream over the descriptor: every write is ignored, and a
// block is never larger than what is left of the file, whatever length a
// damaged tag claims.
class DescriptorStream final : public TagLib::IOStream {
 public:
  explicit DescriptorStream(const ReadOnlyFile& file)
      : fd_(file.Descriptor()), size_(long(std::min<std::uint64_t>(file.Size(), LONG_MAX))) {}

  // No name: TagLib then tells the format from the contents alone.
  TagLib::FileName name() const override { return ""; }

  TagLib::ByteVector readBlock(unsigned long length) override {
    const unsigned long left =
        position_ < size_ ? static_cast<unsigned long>(size_ - position_) : 0;
    TagLib::ByteVector block(unsigned(std::min(length, left)), '\0');
    std::size_t got = 0;
    while (got < block.size()) {
      const ssize_t n = ::pread(fd_, block.data() + got, block.size() - got, position_ + long(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = n < 0 ? errno : failed_;
        break;
      }
      got += std::size_t(n);
    }
    block.resize(unsigned(got));
    position_ += long(got);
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

  // The errno of a failed read, 0 when none failed.
  int Failed() const { return failed_; }

 private:
  int fd_;
  long size_;
  long position_ = 0;
  int failed_ = 0;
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

}  // namespace

std::error_code ReadMusicTags(const ReadOnlyFile& file, TagFields& tags) {
  DescriptorStream stream(file);
  try {
    const TagLib::FileRef ref(&stream, false);
    if (stream.Failed()) return {stream.Failed(), std::generic_category()};
    if (ref.isNull() || !ref.file()->isValid()) return TagError::kUnknownFormat;
    const TagLib::Tag* tag = ref.tag();
    if (!tag) return TagError::kUnreadable;
    const TagLib::PropertyMap properties = ref.file()->properties();
    tags[TagField::kArtist] = Text(tag->artist());
    tags[TagField::kAlbumArtist] = Property(properties, "ALBUMARTIST");
    tags[TagField::kAlbum] = Text(tag->album());
    tags[TagField::kTitle] = Text(tag->title());
    tags[TagField::kTrack] = Number(tag->track());
    tags[TagField::kDisc] = Property(properties, "DISCNUMBER", true);
    tags[TagField::kYear] = Number(tag->year());
    tags[TagField::kGenre] = Text(tag->genre());
  } catch (...) {
    // TagLib may throw std::bad_alloc on a damaged size: no exception leaves the reader.
    return TagError::kUnreadable;
  }
  return {};
}

}  // namespace zav
