// SPDX-License-Identifier: MIT
// Reading a file's tags for a name pattern: music through TagLib, photos
// through Exiv2, each file opened read-only through the run's directory and
// never written.
#pragma once

#include <system_error>

#include "engine/fs/file_system.h"
#include "engine/names/tag_pattern.h"

namespace zav {

// Reads the tags of one entry of a directory. Tests put a fake behind it.
class TagReader {
 public:
  virtual ~TagReader() = default;

  // Fills `tags` with the fields the file carries (a field it lacks stays
  // empty). An error when the entry cannot be opened, is no regular file,
  // is no format the readers know, or its tags cannot be read.
  virtual std::error_code Read(Directory& directory, const char* name, TagFields& tags) = 0;

  // Whether Read may be called from several threads at once, each with its
  // own `tags`, over a directory that allows it (Directory::OpenToRead).
  virtual bool ReadsAtOnce() const { return false; }
};

// The reader of the real files, through Directory::OpenToRead.
TagReader& FileTagReader();

// Reads the tags of an open file: what FileTagReader does once the file is
// open. The format is told from the contents, never from the name.
std::error_code ReadTags(const ReadOnlyFile& file, TagFields& tags);

}  // namespace zav
