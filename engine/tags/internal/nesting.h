// SPDX-License-Identifier: MIT
// How deeply a file's tags may nest before the readers refuse it. TagLib and
// Exiv2 read nested structures by recursion, one stack frame or more a
// level, with no bound of their own: a crafted file of a few hundred
// kilobytes nests deep enough to overflow the stack. Each structure below is
// measured first, from the same bytes the library then parses, and a file
// past its limit (nesting_limits.h) is refused (TagError::kNestsTooDeeply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/tiostream.h>

#include "engine/tags/internal/nesting_limits.h"

namespace zav {

// The frame factory every ID3v2 tag is read with. It keeps each chapter
// frame as an unknown frame, its data raw, so TagLib never recurses into
// the frames a chapter holds; those hold nothing a name is made from.
// MeasureChapters then measures what they hold.
TagLib::ID3v2::FrameFactory* ChapterSafeFrames();

// Each check below gives TagError::kNestsTooDeeply past its limits, an
// error (kUnreadable) where the library would never end, and no error
// otherwise, including where the library gives up on the file: it then
// reads no deeper than the check did.

// The chapter frames of `tag`, read with ChapterSafeFrames(): too deep past
// kMaxChapterDepth, or when a chapter holds a compressed frame (inflating
// it would have no bound: the check never inflates one).
std::error_code MeasureChapters(const TagLib::ID3v2::Tag& tag);

// The compressed frames of an ID3v2 tag, `body` the bytes after its `header`
// that TagLib parses: TagError::kInflatesTooLarge when inflating them as
// TagLib would gives more than kMaxInflatedBytes in all. Walks the frames as
// TagLib does, and inflates each as far as the limit only.
std::error_code MeasureCompressed(const TagLib::ID3v2::Header& header,
                                  const TagLib::ByteVector& body);

// TagLib's walk of the MP4 atoms of `stream`, measured by reading their
// headers as TagLib reads them, from the start.
std::error_code MeasureAtoms(TagLib::IOStream& stream);

// The first ID3v2 tag of a WAV (or, `big_endian`, an AIFF) file. TagLib
// reads the tag of those formats with its own frame factory, so it is read
// here with ChapterSafeFrames() first.
std::error_code MeasureRiffId3(TagLib::IOStream& stream, bool big_endian);

// An image in memory as Exiv2 reads it: PGF images within PGF images, then
// the CRW directories of the innermost.
std::error_code MeasureImage(const unsigned char* data, std::size_t size);

// How many bytes from its start MeasureImage needs of a PGF image: its
// header and the image it carries, which is all Exiv2 reads of it. 0 when
// `head` (the file's first `size` bytes) is no PGF header.
std::uint64_t PgfBytesRead(const unsigned char* head, std::size_t size);

}  // namespace zav
