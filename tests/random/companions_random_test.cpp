// SPDX-License-Identifier: MIT
// Seeded random runs with companions on real temporary directories: two
// folders of photo sets (raw, jpg, video, both sidecar conventions, sidecars
// without their main file), a selection of them or a whole folder, names
// from a table of titles drawn to make sets hold each other's names in
// chains and cycles, and renames failed on purpose. Whatever happens, no
// file is lost or doubled, a set is renamed whole or not at all, the dry
// run foretells a run without failures, and the undo gives back the tree.
//
//   ZAV_RANDOM_SEED=S  runs the one case with seed S (printed on failure)
#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/run/companions.h"
#include "tests/support/env_number.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/title_table.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using Rng = std::mt19937_64;
using testing::TempDir;

constexpr int kCases = 300;

bool Chance(Rng& rng, double p) {
  return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}
std::size_t Below(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// Each file's name as the set's title gives it: its folder, old name, new
// name and why not, as the run told them.
class Outcomes final : public ProgressObserver {
 public:
  struct Told {
    std::string folder, old_name, new_name;
    std::error_code reason;
  };
  std::vector<Told> told;
  void FolderStarted(std::string_view directory) override { folder_ = directory; }
  void Renamed(std::size_t, std::string_view old_name, std::string_view new_name) override {
    told.push_back({folder_, std::string(old_name), std::string(new_name), {}});
  }
  void RenameFailed(std::size_t, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override {
    told.push_back({folder_, std::string(old_name), std::string(new_name), reason});
  }

 private:
  std::string folder_;
};

using Titles = testing::TitleTable;

// Where each file is, by its contents (each file holds its folder and
// first name): "A/IMG.CR2" -> its name now.
std::map<std::string, std::string> WhereEachIs(const TempDir& root) {
  std::map<std::string, std::string> where;
  for (const std::string folder : {"A", "B"})
    for (const std::string& name : root.Names(folder))
      where[root.Read(folder + "/" + name)] = folder + "/" + name;
  return where;
}

bool RunCase(std::uint64_t seed) {
  Rng rng(seed);
  TempDir root;
  const std::vector<std::string> stems = {"a", "b", "c", "d"};
  const std::vector<std::string> extensions = {".CR2", ".JPG", ".xmp", ".CR2.xmp", ".THM", ".mov"};
  std::vector<std::string> files;  // "A/a.CR2", ...
  Titles titles;
  for (const std::string folder : {"A", "B"}) {
    root.AddDirectory(folder);
    for (const std::string& stem : stems)
      for (const std::string& extension : extensions)
        if (Chance(rng, 0.45)) {
          const std::string path = folder + "/" + stem + extension;
          root.AddFile(path, &path);
          files.push_back(path);
          titles.titles[stem + extension] =
              stems[Below(rng, stems.size())] + (Chance(rng, 0.2) ? "x" : "");
        }
  }
  const testing::TreeSnapshot before = testing::Snapshot(root.path());
  const bool selection = Chance(rng, 0.6);
  std::vector<std::string> given;
  for (const std::string& file : files)
    if (Chance(rng, 0.8)) given.push_back(root / file);
  std::shuffle(given.begin(), given.end(), rng);
  if (selection && given.empty()) return true;
  RenameOptions o;
  o.FromTags = "%title%";
  o.WithCompanions = true;
  const auto run = [&](FileSystem& on, ProgressObserver& observer, JournalStore* store) {
    DirectoryListing listing;
    return selection ? ConvertSelection(on, given, o, observer, store, &titles)
                     : ConvertDirectory(on, listing, o, root / "A", observer, store, &titles);
  };
  Outcomes dry, real;
  run(DryRunFileSystem(), dry, nullptr);
  // Renames failed by old name, in either folder: never a name some file
  // takes, so that a set's renames made already can always be taken back.
  std::set<std::string> taken_names;
  for (const Outcomes::Told& t : dry.told) taken_names.insert(t.new_name);
  testing::FaultyFileSystem fs;
  for (const std::string& file : files)
    if (Chance(rng, 0.1) && !taken_names.count(file.substr(2)))
      fs.rename_errors[file.substr(2)] = std::error_code(EACCES, std::generic_category());
  testing::MemoryJournalStore store;
  const RunSummary summary = run(fs, real, &store);
  EXPECT_FALSE(summary.error) << summary.error.message();
  // The dry run knows nothing of the failures put in on purpose.
  if (fs.rename_errors.empty()) {
    EXPECT_EQ(dry.told.size(), real.told.size());
    for (std::size_t i = 0; i < dry.told.size() && i < real.told.size(); ++i)
      EXPECT_TRUE(dry.told[i].old_name == real.told[i].old_name &&
                  dry.told[i].new_name == real.told[i].new_name &&
                  dry.told[i].reason == real.told[i].reason)
          << "the dry run at " << i << ": " << dry.told[i].old_name << " > "
          << dry.told[i].new_name;
  }
  // No file lost or doubled: every one is somewhere, once.
  const std::map<std::string, std::string> where = WhereEachIs(root);
  EXPECT_EQ(where.size(), files.size());
  for (const std::string& file : files) EXPECT_TRUE(where.count(file)) << file << " is lost";
  // Each file as told: renamed under its new name, failed under its old one.
  std::map<std::string, bool> moved;  // "A/a.CR2" -> renamed
  for (const Outcomes::Told& t : real.told) {
    const std::string folder =
        t.folder.empty() ? "A" : std::string(1, t.folder[t.folder.size() - 2]);
    const std::string file = folder + "/" + t.old_name;
    moved[file] = !t.reason;
    const auto now = where.find(file);
    if (now != where.end()) {
      EXPECT_EQ(now->second, folder + "/" + (t.reason ? t.old_name : t.new_name)) << file;
    }
  }
  // Every set of the run's files renamed whole or not at all.
  std::vector<std::string> taken;
  if (!selection)
    for (const std::string& file : files)
      if (file[0] == 'A') taken.push_back(file);
  for (const std::string& path : given) taken.push_back(path.substr(root.path().size() + 1));
  for (const std::string folder : {"A", "B"}) {
    std::vector<std::string> names;
    for (const std::string& file : taken)
      if (file.substr(0, 1) == folder) names.push_back(file.substr(2));
    const std::vector<std::string_view> views(names.begin(), names.end());
    const CompanionSets sets = FindCompanions(views, std::vector<std::uint32_t>(names.size(), 0));
    std::map<std::uint32_t, std::set<bool>> outcomes;
    for (std::size_t q = 0; q < sets.order.size(); ++q) {
      const auto it = moved.find(folder + "/" + names[sets.order[q]]);
      if (it != moved.end()) outcomes[sets.first[q]].insert(it->second);
    }
    for (const auto& [first, seen] : outcomes)
      EXPECT_EQ(seen.size(), 1u) << "a set of " << folder << " split, from "
                                 << names[sets.order[first]];
  }
  // The undo gives back the tree of before.
  if (summary.renamed > 0) {
    UndoTarget target;
    EXPECT_FALSE(FindNewestUndo(PosixFileSystem(), store, target));
    Outcomes undone;
    const RunSummary undo = Undo(target, &store, undone);
    EXPECT_FALSE(undo.error) << undo.error.message();
    EXPECT_EQ(testing::Snapshot(root.path()), before) << "the undo";
  }
  if (!::testing::Test::HasFailure()) return true;
  std::cerr << "seed " << seed << " (repeat it with ZAV_RANDOM_SEED=" << seed << ")\n";
  for (const Outcomes::Told& t : real.told)
    std::cerr << "  " << t.folder << t.old_name << " > " << t.new_name
              << (t.reason ? ": " + t.reason.message() : "") << '\n';
  return false;
}

TEST(CompanionsRandomTest, NoFileIsLostAndEverySetMovesWholeOrNotAtAll) {
  if (std::getenv("ZAV_RANDOM_SEED")) {
    RunCase(testing::EnvNumber("ZAV_RANDOM_SEED", 0));
    return;
  }
  for (int i = 0; i < kCases; ++i)
    if (!RunCase(1000 + std::uint64_t(i))) break;
}

}  // namespace
}  // namespace zav
