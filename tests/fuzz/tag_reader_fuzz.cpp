// SPDX-License-Identifier: MIT
// Feeds damaged tag data to the tag readers: a valid tagged file of each
// format, written once by the libraries themselves, or crafted to nest its
// tags as deep as the readers take, has bytes overwritten and its end cut
// where the input says, and is read through the reader the run uses.
// Whatever the readers make of it, the name a pattern makes from it must
// stay one entry of the directory, never hidden; and a file whose chapter
// frames or MP4 atoms TagLib's own reading nests past the readers' limits
// must have been refused.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/tags/internal/nesting_limits.h"
#include "tests/support/property_check.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using zav::testing::Check;

// The seed files: one for each format, every music field or a photo's; then
// files crafted to nest their tags as deep as the readers take, where a
// change of a byte or two takes them past it; then tags of compressed frames.
const std::vector<std::string>& Seeds() {
  static const std::vector<std::string> seeds = [] {
    zav::testing::TempDir dir;
    zav::testing::MusicTags tags;
    tags.artist = "Ana", tags.album_artist = "Vari", tags.album = "Album", tags.title = "Uno";
    tags.genre = "Jazz", tags.disc = "1/2", tags.track = 3, tags.year = 1999;
    zav::testing::WriteMp3(dir / "a", tags, zav::testing::Id3::kV2Utf16, 1);
    zav::testing::WriteMp3(dir / "b", tags, zav::testing::Id3::kV1, 1);
    zav::testing::WriteFlac(dir / "c", tags);
    zav::testing::WriteOggVorbis(dir / "d", tags);
    zav::testing::WriteJpeg(dir / "e", "2024:05:17 14:03:22", "Canon", "EOS");
    std::vector<std::string> all = {dir.Read("a"), dir.Read("b"), dir.Read("c"), dir.Read("d"),
                                    dir.Read("e")};
    using zav::testing::Crafted;
    const std::pair<Crafted, int> crafted[] = {{Crafted::kCtoc, zav::kMaxChapterDepth},
                                               {Crafted::kChap, zav::kMaxChapterDepth},
                                               {Crafted::kCtocV3, zav::kMaxChapterDepth},
                                               {Crafted::kCtocInWav, zav::kMaxChapterDepth},
                                               {Crafted::kChapInAiff, zav::kMaxChapterDepth},
                                               {Crafted::kAtoms, zav::kMaxAtomDepth},
                                               {Crafted::kCiff, zav::kMaxCiffDepth},
                                               {Crafted::kCiffShared, 10},
                                               {Crafted::kPgf, zav::kMaxPgfDepth}};
    for (const auto& [kind, depth] : crafted) all.push_back(zav::testing::CraftedFile(kind, depth));
    // Compressed frames, in each way of writing them.
    using zav::testing::Packed;
    for (const Packed kind : {Packed::kV24, Packed::kV24Unsynchronised, Packed::kV23})
      all.push_back(zav::testing::WithId3(
          zav::testing::Id3In::kMp3,
          zav::testing::PackedId3(kind, {{"TIT2", std::string("\0Packed\xFF", 8)},
                                         {"PRIV", "x" + std::string(4096, '\0')}})));
    return all;
  }();
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string file = Seeds()[input.ConsumeIntegralInRange<std::size_t>(0, Seeds().size() - 1)];
  const auto cut = input.ConsumeIntegralInRange<std::size_t>(0, file.size());
  if (input.ConsumeBool()) file.resize(cut);
  while (input.remaining_bytes() >= 3 && !file.empty()) {
    const auto at = input.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1);
    file[at] = char(input.ConsumeIntegral<std::uint8_t>());
  }

  // The fields a run would want, for a second reading below.
  zav::TagFields wanted;
  for (bool& field : wanted.wanted) field = input.ConsumeBool();

  const int fd = ::memfd_create("tags", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create failed");
  Check(::write(fd, file.data(), file.size()) == ssize_t(file.size()), "write failed");
  const zav::ReadOnlyFile open(fd, file.size());
  zav::TagFields tags;
  const std::error_code error = zav::ReadTags(open, tags);
  Check(!error || error.category() == zav::TagCategory() ||
            error.category() == std::generic_category(),
        "the reader gave an error of no known kind");
  // Asked for fewer fields, the reader may take a shorter way (an MP3's
  // leading tag alone), and must give the same answer for each of them.
  Check(zav::ReadTags(open, wanted) == error, "asking for fewer fields changed the error");
  for (std::size_t f = 0; f < zav::kTagFieldCount; ++f)
    Check(!wanted.wanted[f] || wanted.values[f] == tags.values[f],
          "asking for fewer fields changed a field asked for");
  // The readers' measures against TagLib's own reading, which recurses as
  // deep as the bytes nest: a few levels past the limits at most here.
  const std::string_view head(file.data(), std::min<std::size_t>(file.size(), 8));
  if (head.substr(0, 3) == "ID3" && zav::testing::TagLibChapterDepth(file) > zav::kMaxChapterDepth)
    Check(error == zav::TagError::kNestsTooDeeply, "chapter frames past the limit were read");
  if (head.size() == 8 && head.substr(4, 4) == "ftyp" && error != zav::TagError::kUnreadable) {
    const bool deep = zav::testing::TagLibAtomDepth(file) > zav::kMaxAtomDepth;
    Check(deep == (error == zav::TagError::kNestsTooDeeply),
          "MP4 atoms refused as too deep where TagLib's walk is not, or read where it is");
  }
  if (error) return 0;

  std::string pattern_text;
  for (const std::string_view field : zav::kTagFieldNames)
    pattern_text.append("%").append(field).append("% ");
  zav::TagPattern pattern;
  zav::TagPatternMistake mistake;
  Check(zav::ParseTagPattern(pattern_text, pattern, mistake),
        "the pattern of every field is valid");
  std::string stem;
  zav::TagFields present;
  for (std::size_t f = 0; f < zav::kTagFieldCount; ++f)
    present.values[f] = tags.values[f].value_or("x");
  if (zav::ExpandTagPattern(pattern, present, stem)) return 0;
  Check(stem.find('/') == std::string::npos, "a tag put a \"/\" in the name");
  Check(stem.front() != '.', "a tag made the name hidden");
  for (const char c : stem)
    Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control byte reached the name");
  return 0;
}
