// SPDX-License-Identifier: MIT
// A photo's tags through Exiv2, from the file mapped read-only: the library
// reads the blocks it needs, so memory follows the metadata, not the file.
#include <sys/mman.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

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

bool Digits(std::string_view text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// EXIF writes "2024:05:17 14:03:22"; all zeros, or blanks, when unknown.
void SetDateTime(std::string_view value, TagFields& tags) {
  if (value.size() < 19 || !Digits(value, 0, 4) || !Digits(value, 5, 2) || !Digits(value, 8, 2) ||
      !Digits(value, 11, 2) || !Digits(value, 14, 2) || !Digits(value, 17, 2) ||
      value.substr(0, 4) == "0000")
    return;
  auto join = [&](std::size_t a, std::size_t b, std::size_t c, std::size_t width) {
    std::string out(value.substr(a, width));
    return out.append("-").append(value.substr(b, 2)).append("-").append(value.substr(c, 2));
  };
  tags[TagField::kDate] = join(0, 5, 8, 4);
  tags[TagField::kTime] = join(11, 14, 17, 2);
  tags[TagField::kYear] = std::string(value.substr(0, 4));
}

class Mapping {
 public:
  Mapping(void* data, std::size_t size) : data_(data), size_(size) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { ::munmap(data_, size_); }

 private:
  void* data_;
  std::size_t size_;
};

}  // namespace

bool IsPhoto(const unsigned char* head, std::size_t size) {
  SetUpOnce();
  try {
    return Exiv2::ImageFactory::getType(head, long(size)) != Exiv2::ImageType::none;
  } catch (...) {
    return false;
  }
}

std::error_code ReadPhotoTags(const ReadOnlyFile& file, TagFields& tags) {
  SetUpOnce();
  const std::uint64_t size = file.Size();
  if (size == 0 || size > std::uint64_t(LONG_MAX)) return TagError::kUnreadable;
  void* data = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
  if (data == MAP_FAILED) return {errno, std::generic_category()};
  const Mapping mapping(data, std::size_t(size));
  try {
    const auto image = Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(data), long(size));
    if (!image.get()) return TagError::kUnreadable;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    auto text = [&](const char* key) -> std::optional<std::string> {
      const auto it = exif.findKey(Exiv2::ExifKey(key));
      if (it == exif.end() || it->count() == 0) return std::nullopt;
      return it->toString();
    };
    std::optional<std::string> taken = text("Exif.Photo.DateTimeOriginal");
    if (!taken) taken = text("Exif.Photo.DateTimeDigitized");
    if (taken) SetDateTime(*taken, tags);
    tags[TagField::kMake] = text("Exif.Image.Make");
    tags[TagField::kModel] = text("Exif.Image.Model");
  } catch (...) {
    // Exiv2 throws on damaged data: no exception leaves the reader.
    return TagError::kUnreadable;
  }
  return {};
}

}  // namespace zav

#pragma GCC diagnostic pop
