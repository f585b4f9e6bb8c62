// SPDX-License-Identifier: MIT
// A photo's tags through Exiv2, over an input reading the file the run opened:
// the library reads the blocks it needs, so memory follows the metadata, not
// the file. Nothing is mapped: a file another process cuts short while it is
// read gives short reads, never a fault.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "engine/tags/internal/nesting.h"
#include "engine/tags/internal/readers.h"

namespace zav {
namespace {

// Exiv2 reports damaged data on stderr, and its XMP parser must be set up
// once before threads use it.
void SetUpOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// Exiv2 also takes video containers, which hold music as well (WMA, WAV,
// MKA, MP4): those are TagLib's, and Exiv2's reader of a damaged ASF file
// loops forever. The types are those of exiv2/*video.hpp, headers that do
// not compile outside the library.
bool IsVideo(int type) {
  constexpr int kRiff = 20, kMatroska = 21, kQuickTime = 22, kAsf = 24;
  return type == kRiff || type == kMatroska || type == kQuickTime || type == kAsf;
}

// The number of `count` digits at `at`, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// EXIF writes "2024:05:17 14:03:22", and all zeros or blanks when the
// camera did not know: a date that is no day of a calendar, or a time past
// 23:59:60, is none.
std::optional<DateTime> ExifDateTime(std::string_view value) {
  if (value.size() < 19) return std::nullopt;
  const DateTime when{Digits(value, 0, 4),  Digits(value, 5, 2),  Digits(value, 8, 2),
                      Digits(value, 11, 2), Digits(value, 14, 2), Digits(value, 17, 2)};
  if (when.year < 1 || when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 ||
      when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59 || when.second < 0 ||
      when.second > 60)
    return std::nullopt;
  return when;
}

// The pattern's %date%, %time% and %year% of the date taken.
void SetDateTime(const DateTime& when, TagFields& tags) {
  const auto two = [](int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; };
  std::string year = std::to_string(when.year);
  year.insert(0, 4 - std::min<std::size_t>(4, year.size()), '0');
  tags[TagField::kDate] = year + "-" + two(when.month) + "-" + two(when.day);
  tags[TagField::kTime] = two(when.hour) + "-" + two(when.minute) + "-" + two(when.second);
  tags[TagField::kYear] = year;
  tags.dates[std::size_t(FileDate::kTaken)] = when;
}

// The most a photo may be of which the start is held on the heap (Hold):
// the whole of a TIFF-based photo, which Exiv2 parses from memory, the part
// of others that is measured before Exiv2 reads it. Past it the photo is
// refused as unreadable.
constexpr std::uint64_t kWholeFileCap = std::uint64_t(128) << 20;

// Exiv2's input over a file open read-only, which belongs to the caller;
// writing is refused. The first read that fails puts its error in `failed`,
// which outlives the input: Exiv2 owns it, and may throw.
class FileIo final : public Exiv2::BasicIo {
 public:
  FileIo(const ReadOnlyFile& file, std::error_code& failed)
      : file_(file), size_(long(file.Size())), failed_(failed) {}

  int open() override {
    position_ = 0;
    eof_ = false;
    return 0;
  }
  // What is held stays held until the input is destroyed, so that Exiv2
  // never reads again what was measured.
  int close() override { return 0; }

  long write(const Exiv2::byte*, long) override { return 0; }
  long write(Exiv2::BasicIo&) override { return 0; }
  int putb(Exiv2::byte) override { return EOF; }
  void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported); }

  Exiv2::DataBuf read(long count) override {
    // Damaged data may ask for more than the file holds.
    if (count < 0 || count > size_) throw Exiv2::Error(Exiv2::kerInvalidMalloc);
    Exiv2::DataBuf buffer(count);
    buffer.size_ = read(buffer.pData_, count);
    return buffer;
  }

  long read(Exiv2::byte* out, long count) override {
    if (count <= 0) return 0;
    const long got = ReadAt(out, count, position_);
    position_ += got;
    if (got < count) eof_ = true;
    return got;
  }

  int getb() override {
    Exiv2::byte byte = 0;
    return read(&byte, 1) == 1 ? byte : EOF;
  }

  int seek(long offset, Position from) override {
    const long base = from == beg ? 0 : from == cur ? position_ : size_;
    if (offset > LONG_MAX - base) return 1;
    const long to = base + offset;
    if (to < 0) return 1;
    eof_ = to > size_;
    if (eof_) return 1;
    position_ = to;
    return 0;
  }

  // The TIFF-based formats parse the whole file from memory.
  Exiv2::byte* mmap(bool writable) override {
    if (writable) throw Exiv2::Error(Exiv2::kerFailedToMapFileForReadWrite);
    return Hold(size_);
  }
  int munmap() override { return 0; }

  // The first `count` bytes of the file, read once onto the heap: every read
  // inside them is answered from there from now on. One photo holds bytes at
  // a time, however many threads read tags: the run never holds more than
  // one such file.
  Exiv2::byte* Hold(long count) {
    if (count > size_ || std::uint64_t(count) > kWholeFileCap)
      throw Exiv2::Error(Exiv2::kerFailedToMapFileForReadWrite);
    if (count > held_size_) {
      if (!lock_) lock_ = std::unique_lock(HeldFiles());
      auto held = std::make_unique_for_overwrite<Exiv2::byte[]>(std::size_t(count));
      std::copy_n(held_.get(), held_size_, held.get());
      // Cut short since it was opened: the parser would read past the end.
      if (ReadAt(held.get() + held_size_, count - held_size_, held_size_) != count - held_size_)
        throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
      held_ = std::move(held);
      held_size_ = count;
    }
    return held_.get();
  }

  long tell() const override { return position_; }
  std::size_t size() const override { return std::size_t(size_); }
  bool isopen() const override { return true; }
  int error() const override { return failed_ ? 1 : 0; }
  bool eof() const override { return eof_; }
  std::string path() const override { return {}; }

 private:
  // Up to `count` bytes from `offset`, those held from the heap; fewer at
  // the end of the file or on an error, which error() then reports.
  long ReadAt(Exiv2::byte* out, long count, long offset) {
    long got = 0;
    if (offset < held_size_) {
      got = std::min(count, held_size_ - offset);
      std::memcpy(out, held_.get() + offset, std::size_t(got));
    }
    if (got < count) {
      std::size_t read = 0;
      const std::error_code error =
          file_.ReadAt(std::uint64_t(offset + got), out + got, std::size_t(count - got), read);
      if (error && !failed_) failed_ = error;
      got += long(read);
    }
    return got;
  }

  const ReadOnlyFile& file_;
  long size_;  // when the run opened the file
  std::error_code& failed_;
  long position_ = 0;
  bool eof_ = false;
  static std::mutex& HeldFiles() {
    static std::mutex held_files;
    return held_files;
  }

  std::unique_lock<std::mutex> lock_;    // HeldFiles(), while held_ is read or held
  std::unique_ptr<Exiv2::byte[]> held_;  // freed before lock_ lets another in
  long held_size_ = 0;
};

// Holds what Exiv2 will read of the formats in which it reads images within
// images (PGF) or directories within directories (CRW), and measures it.
std::error_code MeasureNesting(FileIo& io, int type) {
  long count = 0;
  if (type == Exiv2::ImageType::crw) {
    count = long(io.size());
  } else if (type == Exiv2::ImageType::pgf) {
    const long header = std::min(long(io.size()), 24L);
    count = long(std::min<std::uint64_t>(
        io.size(), std::max<std::uint64_t>(header, PgfBytesRead(io.Hold(header), header))));
  } else {
    return {};
  }
  return MeasureImage(io.Hold(count), std::size_t(count));
}

}  // namespace

bool IsPhoto(const unsigned char* head, std::size_t size) {
  SetUpOnce();
  try {
    const int type = Exiv2::ImageFactory::getType(head, long(size));
    return type != Exiv2::ImageType::none && !IsVideo(type);
  } catch (...) {
    return false;
  }
}

std::error_code ReadPhotoTags(const ReadOnlyFile& file, TagFields& tags) {
  SetUpOnce();
  const std::uint64_t size = file.Size();
  if (size == 0 || size > std::uint64_t(LONG_MAX)) return TagError::kUnreadable;
  // A failed read first: what Exiv2 made of the blocks it had is no answer.
  std::error_code failed;
  try {
    auto* io = new FileIo(file, failed);
    const auto image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(io));
    if (failed) return failed;
    if (!image.get()) return TagError::kUnreadable;
    if (auto error = MeasureNesting(*io, image->imageType())) return failed ? failed : error;
    image->readMetadata();
    if (failed) return failed;
    const Exiv2::ExifData& exif = image->exifData();
    auto text = [&](const char* key) -> std::optional<std::string> {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end() || it->count() == 0) return std::nullopt;
      return it->toString();
    };
    // The moment the picture was taken, else the moment it was digitized
    // (the same for a digital camera): a date the camera left unknown
    // ("0000:00:00 00:00:00") gives way to the next.
    for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
      const std::optional<std::string> written = text(key);
      if (const auto when = written ? ExifDateTime(*written) : std::nullopt) {
        SetDateTime(*when, tags);
        break;
      }
    }
    tags[TagField::kMake] = text("Exif.Image.Make");
    tags[TagField::kModel] = text("Exif.Image.Model");
  } catch (...) {
    // Exiv2 throws on damaged data: no exception leaves the reader.
    return failed ? failed : TagError::kUnreadable;
  }
  return {};
}

}  // namespace zav

#pragma GCC diagnostic pop
