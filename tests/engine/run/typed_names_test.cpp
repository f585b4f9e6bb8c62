// SPDX-License-Identifier: MIT
// New names given by hand: lists read line by line, every mistake found
// with its line before any rename, and a preview that goes on past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::Snapshot;
using testing::TempDir;
using testing::Told;
using Tree = testing::TreeSnapshot;

TEST(TypedNamesTest, ReadsALineAnEntryWhateverTheLineEnds) {
  const struct {
    const char* what;
    std::string text;
    TypedNames typed;
  } cases[] = {
      {"newlines", "a\nb\n", {false, {"a", "b"}, {}, {}}},
      {"no final newline", "a\nb", {false, {"a", "b"}, {}, {}}},
      {"CRLF", "a\r\nb\r\n", {false, {"a", "b"}, {}, {}}},
      {"CRLF without the last", "a\r\nb", {false, {"a", "b"}, {}, {}}},
      {"nothing", "", {false, {}, {}, {}}},
      {"one empty line", "\n", {false, {""}, {}, {}}},
      {"blank lines kept", "a\n\n\nb\n", {false, {"a", "", "", "b"}, {}, {}}},
      {"a carriage return inside a name stays", "a\rb\n", {false, {"a\rb"}, {}, {}}},
      {"old and new", "x\ty\r\nz\tw", {true, {"y", "w"}, {"x", "z"}, {}}},
      {"a line without its TAB, one with two",
       "x\ty\nlost\nu\tv\tw\n",
       {true, {"y", "", ""}, {"x", "lost", "u\tv\tw"}, {1, 2}}},
      {"an empty new name", "x\t\n", {true, {""}, {"x"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadNameList(c.text), c.typed);
  }
}

// Bytes that are not UTF-8 are a mistake where the file system takes only
// UTF-8 names, and a name like any other elsewhere.
TEST(TypedNamesTest, BytesOutsideUtf8AreRefusedWhereTheFileSystemTakesOnlyUtf8) {
  for (const bool utf8_only : {false, true}) {
    SCOPED_TRACE(utf8_only ? "UTF-8 only" : "any bytes");
    TempDir dir;
    dir.AddFiles({"a", "b"});
    testing::FaultyFileSystem fs;
    fs.names_utf8 = utf8_only;
    const TypedNames typed = ReadNameList("caf\xe9\ncaf\xc3\xa9\n");
    Told told;
    DirectoryListing listing;
    const RunSummary run =
        ConvertDirectory(fs, listing, {}, dir.path(), told, nullptr, nullptr, &typed);
    if (utf8_only) {
      EXPECT_EQ(told.problems, (std::vector<NameProblem>{{0, NameListError::kNotUtf8, 0}}));
      EXPECT_EQ(run.renamed, 0u);
    } else {
      EXPECT_TRUE(told.problems.empty());
      EXPECT_EQ(run.renamed, 2u);
    }
  }
}

// A preview goes on past the mistakes: each file they concern is refused
// with its mistake, and the others show what the run would do.
TEST(TypedNamesTest, APreviewGoesOnWithTheFilesOfWrongEntriesRefused) {
  TempDir dir;
  dir.AddFiles({"a", "b", "c", "d"});
  const Tree before = Snapshot(dir.path());
  const TypedNames typed = ReadNameList("a\tb\nb\ta\nc\t\nd\ta\n");
  struct Preview final : ProgressObserver {
    std::vector<std::string> lines;
    bool NamesRefused(const std::vector<NameProblem>&) override { return true; }
    void Renamed(std::size_t i, std::string_view, std::string_view to) override {
      lines.push_back(std::to_string(i) + " > " + std::string(to));
    }
    void RenameFailed(std::size_t i, std::string_view, std::string_view to,
                      std::error_code why) override {
      lines.push_back(std::to_string(i) + " > " + std::string(to) + ": " + why.message());
    }
  } preview;
  DirectoryListing listing;
  const RunSummary dry = ConvertDirectory(DryRunFileSystem(), listing, {}, dir.path(), preview,
                                          nullptr, nullptr, &typed);
  EXPECT_FALSE(dry.error);
  std::sort(preview.lines.begin(), preview.lines.end());
  EXPECT_EQ(preview.lines, (std::vector<std::string>{
                               "0 > b",
                               "1 > a",
                               "2 > : New name is empty",
                               "3 > a: Another file is given the same new name",
                           }));
  EXPECT_EQ(Snapshot(dir.path()), before);
}

}  // namespace
}  // namespace zav
