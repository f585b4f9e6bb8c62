// SPDX-License-Identifier: MIT
// How deeply the structures of a file's tags may nest before the readers
// refuse it (see nesting.h): many times what real files hold, and a few dozen
// levels of the libraries' recursion cost them only kilobytes of stack.
#pragma once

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

}  // namespace zav
