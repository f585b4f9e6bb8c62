// SPDX-License-Identifier: MIT
// One planned file as each version of the journal holds it, and the parts
// of the plan only the versions before today's have: what reading a journal
// checks and what reading a plan's slice gives back. Internal to the
// journal stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/journal/internal/reader.h"
#include "engine/journal/internal/record_format.h"
#include "engine/journal/journal.h"
#include "engine/names/rename_options.h"

namespace zav {

// The file at `at` of a slice of version 5, after the files before it in
// `cursor`, of a run over `folders` folders. False when the bytes are no
// such file, or name a file no run plans.
bool ReadSliceFile(std::string_view bytes, std::size_t& at, SliceCursor& cursor, PlannedFile& file,
                   std::size_t folders);

// The same in a slice of version 4, its new name there only when the slice
// keeps them.
bool ReadVersion4File(std::string_view bytes, std::size_t& at, bool names_kept, SliceCursor& cursor,
                      PlannedFile& file);

// The file at `at` of a plan of versions 1 to 3, a line of text; birth
// times from version 2 on.
bool ReadTextFile(std::string_view bytes, std::size_t& at, bool births, PlannedFile& file);

// Version 1 to 3: "files N", every file as text, the plan's seal, read
// from `in`: the files' bytes start at `start` and take `size`.
bool ReadWholePlan(Reader& in, bool births, std::size_t& start, std::size_t& size,
                   std::uint64_t& count);

// A slice's first line, "slice <files> <bytes>[ <names CRC>] <CRC>\n".
struct SliceHead {
  std::uint64_t files = 0;
  std::uint64_t size = 0;       // of its files
  std::uint32_t names_crc = 0;  // version 4
  std::size_t line = 0;         // the line's own length
};
// "seal <CRC>\n" after a slice's files.
inline constexpr std::size_t kSliceSeal = 5 + 8 + 1;

// What a journal holds where a slice may start.
enum class Found { kSlice, kNone, kCut, kDamaged };

// The first line of a slice at the start of `rest`: kNone when no slice
// starts there, kCut when the journal (which `rest` reaches the end of
// when `ends`) stops inside it, kDamaged when it is not sealed whole.
Found SliceLine(std::string_view rest, int version, bool ends, SliceHead& head);

// Whether the `files` files of a slice are all there is of `bytes`, each a
// file some run over `folders` folders plans; `last_place` (version 4: the
// last place of the slices before, UINT64_MAX for none) then becomes the
// slice's last place.
bool SliceFilesWhole(std::string_view bytes, std::uint64_t files, int version, bool names_kept,
                     std::size_t folders, std::uint64_t& last_place);

// Whether `bytes` are a slice's seal line, its checksum not compared.
bool IsSliceSeal(std::string_view bytes);

// Version 4's header after the options: whether the slices keep the new
// names, or the options (as a preset) they are made again from.
bool ReadVersion4Names(Reader& in, std::shared_ptr<const RenameOptions>& made);

// A failure as versions 1 and 2 record it: its names and reason as text.
bool ReadTextFailure(Reader& in, JournalFailure& failure);

// Gives the files of a version 4 slice that keeps no new names the names
// `options` make, laid in `made`; kDamaged when they are not the names
// whose checksum the slice holds.
std::error_code MakeVersion4Names(const RenameOptions& options, std::uint32_t names_crc,
                                  std::vector<PlannedFile>& files, std::string& made);

}  // namespace zav
