// SPDX-License-Identifier: MIT
// The presets' folder and files on disk: trusted only when they are the
// user's own, a damaged or oversized file refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::TempDir;

// The owner given to a folder or a preset that must not belong to the user running the test.
constexpr uid_t kAnotherUser = 65534;

// The presets of one folder, as kept on disk.
struct PresetFolder {
  TempDir root;
  // Only a path: nothing makes the folder here, so a test can create its own or let the first save
  // do it. The members are initialised in this order, each from the one before.
  std::string folder = root / "zavfiles";
  std::unique_ptr<PresetStore> store = MakePosixPresetStore(folder);
};

TEST(PresetStoreTest, SavedListedLoadedReplacedAndRemoved) {
  PresetFolder f;
  std::vector<std::string> names;
  EXPECT_FALSE(f.store->List(names)) << "no folder yet: no presets";
  EXPECT_TRUE(names.empty());

  RenameOptions weekly;
  weekly.LowerCase = true;
  weekly.Include = {"*.mp3"};
  ASSERT_FALSE(SavePreset(*f.store, "weekly", weekly));
  ASSERT_FALSE(SavePreset(*f.store, "caff\xc3\xa8", RenameOptions{}));
  struct stat st;
  ASSERT_EQ(::stat(f.folder.c_str(), &st), 0);
  // The first save made the folder, and both it and the preset are open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((f.folder + "/weekly.preset").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f.root.Read("zavfiles/weekly.preset"), WritePreset(weekly));

  ASSERT_FALSE(f.store->List(names));
  // Names come back without the .preset ending and in sorted order, not in the order saved; bytes
  // beyond ASCII pass unchanged.
  EXPECT_EQ(names, (std::vector<std::string>{"caff\xc3\xa8", "weekly"}));
  RenameOptions back;
  ASSERT_FALSE(LoadPreset(*f.store, "weekly", back));
  EXPECT_EQ(back, weekly);

  // Saving under a taken name replaces the preset, where a journal's Create would refuse.
  weekly.Swap = true;
  ASSERT_FALSE(SavePreset(*f.store, "weekly", weekly));
  ASSERT_FALSE(LoadPreset(*f.store, "weekly", back));
  EXPECT_EQ(back, weekly);
  // Looks at the folder itself and not through List, so that a leftover file with another ending
  // would show.
  EXPECT_EQ(f.root.Names("zavfiles"),
            (std::set<std::string>{"caff\xc3\xa8.preset", "weekly.preset"}))
      << "no temporary file left";

  ASSERT_FALSE(f.store->Remove("weekly"));
  ASSERT_FALSE(f.store->List(names));
  EXPECT_EQ(names, std::vector<std::string>{"caff\xc3\xa8"});
  EXPECT_EQ(LoadPreset(*f.store, "weekly", back).error, std::errc::no_such_file_or_directory);
}

TEST(PresetStoreTest, ADamagedFileIsRefusedWithItsLine) {
  PresetFolder f;
  // This save makes the folder the way the store wants it, so the file added by hand is refused
  // for its content and not for its folder.
  ASSERT_FALSE(SavePreset(*f.store, "ok", RenameOptions{}));
  const std::string damaged = "zavfiles-preset 1\nlower-case = on\nswap = maybe\nend\n";
  f.root.AddFile("zavfiles/bad.preset", &damaged);
  RenameOptions o;
  o.FirstUpper = true;
  const PresetFault fault = LoadPreset(*f.store, "bad", o);
  EXPECT_EQ(fault.error, PresetError::kBadValue);
  EXPECT_EQ(fault.line, 3u);
  EXPECT_TRUE(o.FirstUpper && !o.LowerCase) << "nothing applied";
}

// A name is one file of the folder: nothing is made, read or removed
// anywhere else.
TEST(PresetStoreTest, ANameThatIsNoPlainNameIsRefused) {
  PresetFolder f;
  // Lies beside the presets' folder, just where "../outside" with the ending added would lead.
  f.root.AddFile("outside.preset");
  for (const std::string name : {"../outside", "a/b", "", ".", "..", ".hidden"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SavePreset(*f.store, name, RenameOptions{}), PresetError::kBadName);
    RenameOptions o;
    // No folder exists yet, but the answer is kBadName and not a missing file: a bad name is
    // reported ahead of anything the disk would say.
    EXPECT_EQ(LoadPreset(*f.store, name, o).error, PresetError::kBadName);
    EXPECT_EQ(f.store->Remove(name), PresetError::kBadName);
  }
  EXPECT_EQ(f.root.Read("outside.preset"), "outside.preset");
}

// A folder or preset someone else could have made or could change is never
// used, nor one reached through a link.
TEST(PresetStoreTest, AFolderOrPresetOthersCouldChangeIsRefused) {
  // Builds by hand a folder and a preset that would be accepted, so that a case using it spoils
  // one thing and is refused for that alone.
  const auto saved = [](const TempDir& root) {
    root.AddDirectory("zavfiles");
    ASSERT_EQ(::chmod((root / "zavfiles").c_str(), 0700), 0);
    const std::string text = WritePreset(RenameOptions{});
    root.AddFile("zavfiles/p.preset", &text);
  };
  const struct {
    const char* name;
    std::function<void(const TempDir&)> make;  // makes root/zavfiles and p in it
    OwnFolderError error;
    bool folder;  // the folder itself is refused, not only the preset
  } cases[] = {
      {"a folder owned by another user",
       [&](const TempDir& root) {
         saved(root);
         ASSERT_EQ(::chown((root / "zavfiles").c_str(), kAnotherUser, kAnotherUser), 0);
       },
       OwnFolderError::kNotOwned, true},
      {"a folder writable by the group",
       [&](const TempDir& root) {
         saved(root);
         ASSERT_EQ(::chmod((root / "zavfiles").c_str(), 0770), 0);
       },
       OwnFolderError::kOpenToOthers, true},
      {"a link to another folder",
       [&](const TempDir& root) {
         // The target is the user's own and has mode 0700, which leaves the link as the only
         // reason to refuse.
         root.AddDirectory("elsewhere");
         ASSERT_EQ(::chmod((root / "elsewhere").c_str(), 0700), 0);
         root.AddSymlink("zavfiles", "elsewhere");
       },
       OwnFolderError::kNotAFolder, true},
      {"a preset owned by another user",
       [&](const TempDir& root) {
         saved(root);
         ASSERT_EQ(::chown((root / "zavfiles/p.preset").c_str(), kAnotherUser, kAnotherUser), 0);
       },
       OwnFolderError::kFileNotOwned, false},
      {"a preset writable by all",
       [&](const TempDir& root) {
         saved(root);
         ASSERT_EQ(::chmod((root / "zavfiles/p.preset").c_str(), 0666), 0);
       },
       OwnFolderError::kFileOpenToOthers, false},
      {"a preset that is a link",
       [&](const TempDir& root) {
         saved(root);
         // The good preset moves out of the folder and a link takes its place, so the content
         // behind the name is still valid and only the link is at fault.
         ASSERT_EQ(::rename((root / "zavfiles/p.preset").c_str(), (root / "real").c_str()), 0);
         root.AddSymlink("zavfiles/p.preset", root / "real");
       },
       OwnFolderError::kNotAFile, false},
      {"a preset that is a folder",
       [&](const TempDir& root) {
         // Does not call saved, which would put a file under the name this case needs for a
         // folder.
         root.AddDirectory("zavfiles");
         ASSERT_EQ(::chmod((root / "zavfiles").c_str(), 0700), 0);
         root.AddDirectory("zavfiles/p.preset");
       },
       OwnFolderError::kNotAFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PresetFolder f;
    c.make(f.root);
    // Taken after the case is set up, so that a refused save which left q.preset or a temporary
    // file behind would change the set.
    const std::set<std::string> before = f.root.Names("zavfiles");
    RenameOptions o;
    // On before the load, so that a refused load that reset the options would show.
    o.Swap = true;
    EXPECT_EQ(LoadPreset(*f.store, "p", o).error, c.error);
    EXPECT_TRUE(o.Swap);
    std::vector<std::string> names;
    // With only the preset refused, the folder itself is in order, so listing it or saving another
    // preset is not expected to fail.
    if (c.folder) {
      EXPECT_EQ(f.store->List(names), c.error);
      EXPECT_EQ(SavePreset(*f.store, "q", RenameOptions{}), c.error);
      EXPECT_EQ(f.root.Names("zavfiles"), before) << "nothing written there";
    }
  }
}

TEST(PresetStoreTest, AFileFarLargerThanAPresetIsNotRead) {
  PresetFolder f;
  ASSERT_FALSE(SavePreset(*f.store, "ok", RenameOptions{}));
  // A complete preset followed by 2 << 20 = 2,097,152 more bytes: the start is valid, and the size
  // is what gets the file refused.
  const std::string huge = WritePreset(RenameOptions{}) + std::string(2 << 20, '#');
  f.root.AddFile("zavfiles/huge.preset", &huge);
  RenameOptions o;
  EXPECT_EQ(LoadPreset(*f.store, "huge", o).error, PresetError::kTooLarge);
}

}  // namespace
}  // namespace zav
