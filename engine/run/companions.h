// SPDX-License-Identifier: MIT
// Photo and media sets moved as one (RenameOptions::WithCompanions): the
// files of a run that share a folder and the name before the extension
// (IMG_0001.CR2, IMG_0001.JPG, IMG_0001.xmp), and the sidecars named after a
// whole file name (IMG_0001.CR2.xmp), make one set. A set takes one new
// name, made from its first file that is not a sidecar, each file keeping
// its own extension, and one running number. Only the run's own files make
// sets: a file the selection or the filters leave out stays as it is.
// Internal to the run stage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/names/rename_options.h"

namespace zav {

// Whether `extension` (its dot first) is a sidecar's: the edits, thumbnails
// and subtitles kept beside a photo or a video (.xmp, .thm, .srt, .pp3,
// .dop, .aae, in any case), which never lead a set.
bool IsSidecarExtension(std::string_view extension);

// A file's part in its set.
enum class Companion : std::uint8_t {
  kAlone,   // a set of one: named as without companions
  kLeader,  // its set's first file that is not a sidecar: its new name is the set's
  kStem,    // shares the leader's name before the extension
  kWhole,   // a sidecar named after the whole name of another file of the set
  // A sidecar whose main file is not among the run's files (nor any file
  // but sidecars of its name): it keeps its name and takes no number, so
  // that it still goes with its main file.
  kOrphan,
};

// The run's files gathered in sets. Every vector but `order` is by the
// file's place in the new order.
struct CompanionSets {
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;
  // The new run order, as the places of the files in the order given: each
  // set's files together, the sets in the order of their leaders (a set of
  // orphans: of its first file), in each set its leader first and then its
  // other files in the order given.
  std::vector<std::uint32_t> order;
  std::vector<Companion> role;
  // The place of the file a name is made from: the leader for kStem, the
  // file a kWhole sidecar is named after; itself for the others.
  std::vector<std::uint32_t> from;
  // The place of its set's first file.
  std::vector<std::uint32_t> first;
  // The running number's ordinal: its set's place among the sets that take
  // one; kNoNumber for an orphan.
  std::vector<std::uint32_t> ordinal;
  std::uint32_t numbered = 0;  // the sets that take a number
};

// The sets of the run whose files are `names` in run order, each in the
// folder `folders` gives it at the same place: files of different folders
// are never in one set.
CompanionSets FindCompanions(const std::vector<std::string_view>& names,
                             const std::vector<std::uint32_t>& folders);

// The new name of a companion whose extension (its dot first) is
// `extension`, in a set whose name a file gives as `named`: `named`
// without its own extension then `extension` for a file sharing the
// leader's name before its extension, `named` whole then `extension` for a
// sidecar named after a whole file name; either way the extension's
// letters as ExtensionCase makes an extension's.
std::string CompanionName(std::string_view named, std::string_view extension, bool whole,
                          const RenameOptions& options);

}  // namespace zav
