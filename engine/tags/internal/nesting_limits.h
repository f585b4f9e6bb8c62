// SPDX-License-Identifier: MIT
// How deeply the structures of a file's tags may nest before the readers
// refuse it (see nesting.h): many times what real files hold, and a few dozen
// levels of the libraries' recursion cost them only kilobytes of stack. And
// how much an ID3v2 tag's compressed frames may inflate to.
#pragma once

#include <cstdint>

namespace zav {

// ID3v2 chapter frames (CHAP, CTOC) held inside one another: real chapter
// tables hold a title or a picture in each chapter, a chapter frame within
// another at most two or three deep.
inline constexpr int kMaxChapterDepth = 16;
// MP4 atoms within atoms, as TagLib walks them: real files reach 7
// (moov/trak/mdia/minf/stbl/stsd and a sample entry).
inline constexpr int kMaxAtomDepth = 32;
// Canon CRW (CIFF) directories within directories: real files nest four
// deep, the root included, and hold about ten directories in all. Exiv2 also reads a directory
// again each time an entry names it, so the count of readings is bounded too.
inline constexpr int kMaxCiffDepth = 16;
inline constexpr int kMaxCiffDirectories = 1024;
// PGF images within PGF images: Exiv2 reads the image a PGF carries (a PNG
// in real files) as an image of its own, copying it, so each level costs the
// rest of the file again in memory.
inline constexpr int kMaxPgfDepth = 4;

// The bytes an ID3v2 tag's compressed frames may inflate to, all together.
// TagLib inflates each one whole, whatever size its frame declares, and zlib
// packs a thousand bytes in one: a 1 MB file held 1 GB of text, and TagLib
// took 8 GB of memory for it. Real tags compress a few frames of text, or a
// picture of a few megabytes at most (JPEG or PNG data, which barely packs).
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t(16) << 20;

}  // namespace zav
