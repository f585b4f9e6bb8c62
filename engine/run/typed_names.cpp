// SPDX-License-Identifier: MIT
#include "engine/run/typed_names.h"

#include <algorithm>
#include <unordered_map>

#include "engine/fs/file_system.h"
#include "engine/fs/rename_rules.h"
#include "engine/names/reason_table.h"
#include "engine/names/unicode_text.h"
#include "engine/run/directory_listing.h"

namespace zav {
namespace {

// Turns the text of a list into entries and finds the mistakes in them, so a run can refuse the
// list before it renames. ReadNameList splits lines without judging them, noting those it can't
// split in `unsplit`. CheckTypedNames ties entries to files of the run, puts each new name through
// CheckTypedName, then compares the names left with one another. It walks `unsplit` with a cursor,
// so that list must stay in ascending order.
constexpr ReasonWords kNameListWords[] = {
    {NameListError::kSlash,
     N_("New name holds a \"/\" (a name given by hand stays in the folder)")},
    {NameListError::kDots, N_("New name is \".\" or \"..\"")},
    {NameListError::kNotUtf8,
     N_("New name is not valid UTF-8, and this file system takes only UTF-8 names")},
    {NameListError::kSameName, N_("Another file is given the same new name")},
    {NameListError::kTooFew, N_("The list has fewer names than the run has files")},
    {NameListError::kTooMany, N_("The list has more names than the run has files")},
    {NameListError::kNotInRun, N_("No file of the run has this name")},
    {NameListError::kNamedTwice, N_("The same file is given a new name twice")},
    {NameListError::kNotSplit,
     N_("The line is not an old name, a TAB and the new name (it holds no TAB, or more than "
        "one)")},
    {NameListError::kMistakes, N_("The new names given have mistakes: nothing was renamed")},
};

constexpr std::size_t kNone = NameProblem::kWholeList;

}  // namespace

// An error_code compares its category by address, so every caller must get this one static object,
// made at the first call.
const std::error_category& NameListCategory() noexcept {
  static const ReasonCategory category("zavfiles-names", kNameListWords);
  return category;
}

// Found by argument-dependent lookup when a NameListError becomes an error_code. Values start at
// 1, since 0 would test as no error.
std::error_code make_error_code(NameListError e) noexcept {
  return {static_cast<int>(e), NameListCategory()};
}

TypedNames ReadNameList(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // On a last line without "\n", `end` is npos: substr takes the rest and the text is then
    // emptied. "a\n" gives one entry, "a\n\nb" three.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  TypedNames typed;
  // One TAB anywhere sets the form of the whole list, so this must be known before the first entry
  // is built.
  typed.by_old_name = std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    return line.find('\t') != std::string_view::npos;
  });
  typed.names.reserve(lines.size());
  if (typed.by_old_name) typed.old_names.reserve(lines.size());
  for (const std::string_view line : lines) {
    if (!typed.by_old_name) {
      typed.names.emplace_back(line);
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) {
      // The size before the push is this entry's index. The whole line and an empty new name fill
      // its slots, keeping both vectors parallel.
      typed.unsplit.push_back(typed.names.size());
      typed.old_names.emplace_back(line);
      typed.names.emplace_back();
      continue;
    }
    typed.old_names.emplace_back(line.substr(0, tab));
    typed.names.emplace_back(line.substr(tab + 1));
  }
  return typed;
}

std::error_code CheckTypedName(std::string_view name, std::size_t name_max, bool utf8_only) {
  // The first rule broken is the one reported: ".." gives kDots, "../a" gives kSlash.
  if (name == "." || name == "..") return NameListError::kDots;
  if (name.find('/') != std::string_view::npos) return NameListError::kSlash;
  if (const std::error_code why = CheckNewName(name)) return why;
  if (const std::error_code why = CheckNameLength(name, name_max)) return why;
  if (utf8_only && !IsUtf8(name)) return NameListError::kNotUtf8;
  return {};
}

std::vector<NameProblem> CheckTypedNames(const TypedNames& typed, const DirectoryListing& listing,
                                         const std::vector<std::uint32_t>* order, std::size_t count,
                                         Directory& directory, std::vector<std::size_t>* places) {
  const std::size_t entries = typed.Entries();
  std::vector<NameProblem> problems;

  // By old name: which file of the run each entry names, and the first
  // entry of each file named twice.
  std::vector<std::size_t> place;
  std::unordered_map<std::size_t, std::size_t> first_of;  // a listed file's first entry
  std::vector<std::size_t> twice(typed.by_old_name ? entries : 0, kNone);
  if (typed.by_old_name) {
    place.assign(entries, kNone);
    std::size_t unsplit = 0;
    for (std::size_t k = 0; k < entries; ++k) {
      if (unsplit < typed.unsplit.size() && typed.unsplit[unsplit] == k) {
        ++unsplit;
        continue;
      }
      const std::size_t listed = listing.Find(typed.old_names[k]);
      if (listed == ListedFiles::kNone) continue;
      // emplace leaves an existing key alone, so entries 2, 5 and 7 naming one file give twice[5]
      // = 2 and twice[7] = 2.
      const auto [first, fresh] = first_of.emplace(listed, k);
      if (!fresh) twice[k] = first->second;
    }
    // A listed file takes part when the order holds it: one walk of it.
    if (!order) {
      // Without an order a file's place in the run is its place in the listing, so one at `count`
      // or past it takes no part.
      for (const auto& [listed, k] : first_of)
        if (listed < count) place[k] = listed;
    } else if (!first_of.empty()) {
      // The order maps run place to listed file, the reverse of what is needed here. With order
      // {4, 1}, the entry naming listed file 4 gets place 0.
      for (std::size_t i = 0; i < count; ++i)
        if (const auto found = first_of.find((*order)[i]); found != first_of.end())
          place[found->second] = i;
    }
  }
  const auto old_name_of = [&](std::size_t k) -> const char* {
    const std::size_t at = typed.by_old_name ? place[k] : k < count ? k : kNone;
    if (at == kNone) return nullptr;
    return listing.CName(order ? (*order)[at] : at);
  };

  // Each entry on its own first; the names of those without a mistake are
  // then compared, in an order of their names.
  const std::size_t name_max = directory.NameMax();
  const bool utf8_only = directory.NamesAreUtf8();
  std::vector<std::uint32_t> sound;
  std::size_t unsplit = 0;
  for (std::size_t k = 0; k < entries; ++k) {
    NameProblem problem{k, {}, 0};
    const char* old_name = old_name_of(k);
    // Unsplit and repeated entries have no place either, so both tests must come before the one
    // for kNotInRun.
    if (typed.by_old_name && unsplit < typed.unsplit.size() && typed.unsplit[unsplit] == k) {
      ++unsplit;
      problem.why = NameListError::kNotSplit;
    } else if (typed.by_old_name && twice[k] != kNone) {
      problem.why = NameListError::kNamedTwice;
      problem.other = twice[k];
    } else if (typed.by_old_name && !old_name) {
      problem.why = NameListError::kNotInRun;
    } else if (!old_name || typed.names[k] != old_name) {
      // A name left unchanged skips these rules, even if it breaks one. An entry beyond the run's
      // files has no old name and is still checked.
      problem.why = CheckTypedName(typed.names[k], name_max, utf8_only);
    }
    if (problem.why)
      problems.push_back(problem);
    else
      sound.push_back(std::uint32_t(k));
  }
  // Of the entries giving one name, the first keeps it.
  std::stable_sort(sound.begin(), sound.end(), [&](std::uint32_t a, std::uint32_t b) {
    // `sound` starts in entry order and the sort is stable, so the earliest entry leads each group
    // of equal names.
    return typed.names[a] < typed.names[b];
  });
  const std::size_t alone = problems.size();
  // `first` marks the start of the current group. Names x, y, x, x sort as entries 0, 2, 3, 1:
  // entries 2 and 3 are reported, each against 0.
  for (std::size_t s = 1, first = 0; s < sound.size(); ++s) {
    if (typed.names[sound[s]] != typed.names[sound[first]]) {
      first = s;
      continue;
    }
    problems.push_back({sound[s], NameListError::kSameName, sound[first]});
  }
  if (problems.size() > alone) {
    // These were found in name order, while the merge needs both halves sorted by entry. No entry
    // is in both, as only sound ones were compared.
    std::sort(problems.begin() + std::ptrdiff_t(alone), problems.end(),
              [](const NameProblem& a, const NameProblem& b) { return a.entry < b.entry; });
    std::inplace_merge(
        problems.begin(), problems.begin() + std::ptrdiff_t(alone), problems.end(),
        [](const NameProblem& a, const NameProblem& b) { return a.entry < b.entry; });
  }
  // A list by old name may cover part of the run, so its length is no mistake.
  if (!typed.by_old_name && entries != count)
    problems.push_back(
        {kNone, entries < count ? NameListError::kTooFew : NameListError::kTooMany, count});
  // old_name_of reads `place` by reference, so it must not be called after this move.
  if (places) *places = std::move(place);
  return problems;
}

}  // namespace zav
