// SPDX-License-Identifier: MIT
#include "engine/tags/tag_reader.h"

#include <unistd.h>

#include <cerrno>

#include "engine/tags/internal/readers.h"

namespace zav {
namespace {

class FileTagReaderImpl final : public TagReader {
 public:
  std::error_code Read(Directory& directory, const char* name, TagFields& tags) override {
    ReadOnlyFile file;
    if (auto error = directory.OpenToRead(name, file)) return error;
    return ReadTags(file, tags);
  }
};

}  // namespace

TagReader& FileTagReader() {
  static FileTagReaderImpl reader;
  return reader;
}

std::error_code ReadTags(const ReadOnlyFile& file, TagFields& tags) {
  tags = {};
  // Enough for every image signature Exiv2 knows.
  unsigned char head[256];
  ssize_t got;
  do {
    got = ::pread(file.Descriptor(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {errno, std::generic_category()};
  if (got == 0) return TagError::kUnknownFormat;
  if (IsPhoto(head, std::size_t(got))) return ReadPhotoTags(file, tags);
  return ReadMusicTags(file, tags);
}

}  // namespace zav
