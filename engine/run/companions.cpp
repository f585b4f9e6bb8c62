// SPDX-License-Identifier: MIT
#include "engine/run/companions.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "engine/names/text_ops.h"
#include "engine/names/unicode_text.h"

namespace zav {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// A name within its folder, as a key: the folder's number, then the name
// (no name holds a NUL).
std::string Key(std::uint32_t folder, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&folder), sizeof folder);
  key += name;
  return key;
}

}  // namespace

bool IsSidecarExtension(std::string_view extension) {
  // Edits (Adobe, darktable and the rest: .xmp; RawTherapee: .pp3; DxO:
  // .dop; Apple Photos: .aae), a camera's thumbnail (.thm) and a drone's or
  // a camera's subtitles (.srt).
  static constexpr std::array<std::string_view, 6> kSidecars = {".xmp", ".thm", ".srt",
                                                                ".pp3", ".dop", ".aae"};
  return std::any_of(kSidecars.begin(), kSidecars.end(), [&](std::string_view sidecar) {
    return EqualIgnoringAsciiCase(extension, sidecar);
  });
}

CompanionSets FindCompanions(const std::vector<std::string_view>& names,
                             const std::vector<std::uint32_t>& folders) {
  const auto count = std::uint32_t(names.size());
  std::vector<bool> sidecar(count);
  std::unordered_map<std::string, std::uint32_t> by_name;
  by_name.reserve(count);
  for (std::uint32_t p = 0; p < count; ++p) {
    const std::size_t dot = ExtensionStart(names[p]);
    sidecar[p] = dot > 0 && IsSidecarExtension(names[p].substr(dot));
    by_name.emplace(Key(folders[p], names[p]), p);
  }
  // A sidecar named after a whole file name goes with that file; the rest
  // go by the name before their extension.
  std::vector<std::uint32_t> after(count, kNone);
  std::unordered_map<std::string, std::uint32_t> set_of_stem;
  std::vector<std::uint32_t> set(count, kNone);
  std::vector<std::vector<std::uint32_t>> sets;
  for (std::uint32_t p = 0; p < count; ++p) {
    const std::string_view stem = names[p].substr(0, ExtensionStart(names[p]));
    if (sidecar[p])
      if (const auto it = by_name.find(Key(folders[p], stem)); it != by_name.end()) {
        after[p] = it->second;
        continue;
      }
    const auto [it, added] = set_of_stem.emplace(Key(folders[p], stem), std::uint32_t(sets.size()));
    if (added) sets.emplace_back();
    set[p] = it->second;
    sets[it->second].push_back(p);
  }
  // A sidecar after a whole name joins the set of the file it is named
  // after (names shorten along the way: no loop).
  const auto set_after = [&](std::uint32_t p) {
    while (set[p] == kNone) p = after[p];
    return set[p];
  };
  for (std::uint32_t p = 0; p < count; ++p)
    if (after[p] != kNone) sets[set_after(p)].push_back(p);
  // Each set led by its first file that is not a sidecar, and placed where
  // its leader is in the order given.
  struct Led {
    std::uint32_t at;      // where the set stands: its leader's place, or its first file's
    std::uint32_t leader;  // kNone: orphans
    std::uint32_t set;
  };
  std::vector<Led> led;
  led.reserve(sets.size());
  for (std::uint32_t s = 0; s < sets.size(); ++s) {
    std::vector<std::uint32_t>& files = sets[s];
    std::sort(files.begin(), files.end());
    const auto leader =
        std::find_if(files.begin(), files.end(), [&](std::uint32_t p) { return !sidecar[p]; });
    const std::uint32_t chosen = leader == files.end() ? kNone : *leader;
    led.push_back({chosen == kNone ? files.front() : chosen, chosen, s});
  }
  std::sort(led.begin(), led.end(), [](const Led& a, const Led& b) { return a.at < b.at; });

  CompanionSets out;
  out.order.reserve(count);
  out.role.resize(count);
  out.from.resize(count);
  out.first.resize(count);
  out.ordinal.resize(count);
  std::vector<std::uint32_t> moved(count);  // by the place given, the new place
  for (const Led& one : led) {
    const std::vector<std::uint32_t>& files = sets[one.set];
    const auto first = std::uint32_t(out.order.size());
    const std::uint32_t number = one.leader == kNone ? CompanionSets::kNoNumber : out.numbered++;
    if (one.leader != kNone) out.order.push_back(one.leader);
    for (const std::uint32_t p : files)
      if (p != one.leader) out.order.push_back(p);
    for (std::uint32_t q = first; q < out.order.size(); ++q) {
      const std::uint32_t p = out.order[q];
      moved[p] = q;
      out.first[q] = first;
      out.ordinal[q] = number;
      out.role[q] = one.leader == kNone ? Companion::kOrphan
                    : files.size() == 1 ? Companion::kAlone
                    : p == one.leader   ? Companion::kLeader
                    : after[p] != kNone ? Companion::kWhole
                                        : Companion::kStem;
    }
  }
  for (std::uint32_t q = 0; q < count; ++q) {
    const std::uint32_t p = out.order[q];
    out.from[q] = out.role[q] == Companion::kStem    ? out.first[q]
                  : out.role[q] == Companion::kWhole ? moved[after[p]]
                                                     : q;
  }
  return out;
}

std::string CompanionName(std::string_view named, std::string_view extension, bool whole,
                          const RenameOptions& options) {
  std::string name(whole ? named : named.substr(0, ExtensionStart(named)));
  const std::size_t at = name.size();
  name += extension;
  if (options.ExtensionCase == RenameOptions::LetterCase::kKeep) return name;
  const bool lower = options.ExtensionCase == RenameOptions::LetterCase::kLower;
  if (options.UnicodeCase) {
    lower ? UnicodeLowerFrom(name, at) : UnicodeUpperFrom(name, at);
  } else {
    for (std::size_t i = at; i < name.size(); ++i)
      name[i] = lower ? AsciiLower(name[i]) : AsciiUpper(name[i]);
  }
  return name;
}

}  // namespace zav
