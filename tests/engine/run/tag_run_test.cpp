// SPDX-License-Identifier: MIT
// Names from the files' tags in runs over real directories: the fields
// read, the files refused and why, and the readers run together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/internal/system_calls.h"
#include "engine/tags/internal/nesting_limits.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/tag_fixtures.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using testing::kFullMusic;
using testing::Music;
using testing::TempDir;
using testing::WriteFlac;
using testing::WriteJpeg;
using testing::WriteMp3;
using testing::WritePhoto;
using F = TagField;

TagFields Fields(const std::map<TagField, std::string>& values) {
  TagFields tags;
  for (const auto& [field, value] : values) tags[field] = value;
  return tags;
}

// A run and its dry run over the same tagged files.
struct RunResult {
  std::vector<std::string> outcomes;
  std::set<std::string> names;
};

RunResult RunOver(FileSystem& fs, const TempDir& dir, const RenameOptions& options) {
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  const RunSummary summary = ConvertDirectory(fs, listing, options, dir.path(), recorder);
  EXPECT_FALSE(summary.error) << summary.error.message();
  return {recorder.Outcomes(), dir.Names()};
}

TEST(TagRunTest, TagsGiveTheStemEveryLaterStepAppliesAndTheDryRunSaysTheSame) {
  TempDir dir;
  WriteMp3(dir / "a.mp3", Music("Ana", "Uno", 1));
  WriteMp3(dir / "b.mp3", Music("AC/DC", ".Due", 12));
  WriteMp3(dir / "c.mp3", Music("Ana", "", 5));  // no title: refused
  WriteFlac(dir / "d.FLAC", Music("Bo", "Tre", 3));
  dir.AddFile("notes.txt");
  WriteMp3(dir / "e.mp3", Music("Ana", "Uno", 1));  // as a.mp3 gets
  RenameOptions options;
  options.FromTags = "%track:2% %artist% - %title%";
  options.LowerCase = true;
  options.Swap = true;
  const std::vector<std::string> want = {
      "a.mp3 > uno - 01 ana.mp3",
      "b.mp3 > _due - 12 ac_dc.mp3",
      "c.mp3 > : no title tag",
      "d.FLAC > tre - 03 bo.flac",
      "e.mp3 > uno - 01 ana.mp3: File exists",
      "notes.txt > : not a music or photo file whose tags can be read",
  };
  const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
  EXPECT_EQ(dry.outcomes, want);
  const std::set<std::string> before = dir.Names();
  EXPECT_EQ(dry.names, before);
  const RunResult real = RunOver(PosixFileSystem(), dir, options);
  EXPECT_EQ(real.outcomes, dry.outcomes);
  EXPECT_EQ(real.names, (std::set<std::string>{"uno - 01 ana.mp3", "_due - 12 ac_dc.mp3", "c.mp3",
                                               "tre - 03 bo.flac", "e.mp3", "notes.txt"}));
}

// The crafted files beside a good one: each refused with its reason, the
// good one named, and the dry run says the same.
TEST(TagRunTest, CraftedFilesAreRefusedWithTheirReasonAndTheOthersNamed) {
  using testing::Crafted;
  TempDir dir;
  const struct {
    const char* name;
    Crafted kind;
    int depth;
  } crafted[] = {{"ctoc.mp3", Crafted::kCtoc, 30000},
                 {"chap.mp3", Crafted::kChap, 30000},
                 {"atoms.m4a", Crafted::kAtoms, 60000}};
  for (const auto& c : crafted) {
    const std::string bytes = testing::CraftedFile(c.kind, c.depth);
    dir.AddFile(c.name, &bytes);
  }
  // A Latin-1 title that inflates just past the limit.
  const std::string packed = testing::WithId3(
      testing::Id3In::kMp3,
      testing::PackedId3(testing::Packed::kV24,
                         {{"TIT2", '\0' + std::string(std::size_t(kMaxInflatedBytes), 'A')}}));
  dir.AddFile("packed.mp3", &packed);
  WriteMp3(dir / "good.mp3", Music("Ana", "Uno"));
  RenameOptions options;
  options.FromTags = "%title%";
  const std::vector<std::string> want = {
      "atoms.m4a > : its tags nest too deeply to be read",
      "chap.mp3 > : its tags nest too deeply to be read",
      "ctoc.mp3 > : its tags nest too deeply to be read",
      "good.mp3 > Uno.mp3",
      "packed.mp3 > : its compressed tags unpack too large to be read",
  };
  const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
  EXPECT_EQ(dry.outcomes, want);
  const RunResult real = RunOver(PosixFileSystem(), dir, options);
  EXPECT_EQ(real.outcomes, want);
  EXPECT_EQ(real.names,
            (std::set<std::string>{"atoms.m4a", "chap.mp3", "ctoc.mp3", "Uno.mp3", "packed.mp3"}));
}

// The kernel's calls, but the reads of one file, told by its name, are
// counted, and from the `from`th on (counting from 1) the fault acts.
class FaultyReads final : public SystemCalls {
 public:
  enum class Fault {
    kNone,
    kFailsOnce,        // that read fails with EIO, the later ones do not
    kInterruptedOnce,  // that read is interrupted by a signal
    kHalves,           // each read gives half what it asks, a byte at least
    kCut,              // each read meets the end: the file shrank there
  };
  FaultyReads(std::string name, Fault fault, std::size_t from)
      : name_(std::move(name)), fault_(fault), from_(from) {}

  std::size_t Reads() {
    const std::lock_guard lock(mutex_);
    return reads_;
  }

  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (NameOf(fd) != name_) return SystemCalls::Pread(fd, buffer, size, offset);
    std::size_t read;
    {
      const std::lock_guard lock(mutex_);
      read = ++reads_;
    }
    if (read < from_) return SystemCalls::Pread(fd, buffer, size, offset);
    switch (fault_) {
      case Fault::kFailsOnce:
      case Fault::kInterruptedOnce:
        if (read > from_) break;
        errno = fault_ == Fault::kFailsOnce ? EIO : EINTR;
        return -1;
      case Fault::kHalves:
        return SystemCalls::Pread(fd, buffer, std::max<std::size_t>(1, size / 2), offset);
      case Fault::kCut:
        return 0;
      case Fault::kNone:
        break;
    }
    return SystemCalls::Pread(fd, buffer, size, offset);
  }

 private:
  static std::string NameOf(int fd) {
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    if (n <= 0) return {};
    const std::string_view full(path, std::size_t(n));
    return std::string(full.substr(full.rfind('/') + 1));
  }

  const std::string name_;
  const Fault fault_;
  const std::size_t from_;
  std::mutex mutex_;  // the run may read tags on several threads
  std::size_t reads_ = 0;
};

// Every read of the tags goes through the directory's system calls. A read
// that fails anywhere, at the file's head or in the middle of a tag, refuses
// the file with that error (the disk's, not a tag's: a dry run's "tags cannot
// be read" would hide a failing disk); a read interrupted is made again,
// short reads are read on, and a file that shrinks under the reader is read
// as far as it goes or refused; the other file is named each time.
TEST(TagRunTest, AFailedReadAnywhereInTheTagsRefusesTheFileWithItsError) {
  using Fault = FaultyReads::Fault;
  using testing::RenameEvent;
  // Each file's tags reach past the first 4 KB, which the reader takes in one
  // read: the reads after it are in the middle of the tags.
  const auto music = [](const std::string& title) {
    testing::MusicTags tags = Music("Ana", title);
    tags.album = std::string(6000, 'a');
    return tags;
  };
  using Writer = std::function<void(const std::string& path, const std::string& value)>;
  const struct {
    const char* ext;
    const char* pattern;
    Writer write;
  } formats[] = {
      {".mp3", "%title%", [&](auto& path, auto& title) { WriteMp3(path, music(title)); }},
      {".m4a", "%title%", [&](auto& path, auto& title) { testing::WriteMp4(path, music(title)); }},
      {".flac", "%title%", [&](auto& path, auto& title) { WriteFlac(path, music(title)); }},
      {".jpg", "%make%",
       [&](auto& path, auto& make) { WriteJpeg(path, "2024:05:17 14:03:22", make, "EOS"); }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.ext);
    const std::string faulty = "faulty" + std::string(format.ext);
    const std::string good = "good" + std::string(format.ext);
    std::string faulty_bytes, good_bytes;
    {
      TempDir made;
      format.write(made / faulty, "Faulty");
      format.write(made / good, "Good");
      faulty_bytes = made.Read(faulty);
      good_bytes = made.Read(good);
    }
    // A run over the two files, the faulty one read through `calls`.
    const auto run = [&](FaultyReads&& calls) {
      TempDir dir;
      dir.AddFile(faulty, &faulty_bytes);
      dir.AddFile(good, &good_bytes);
      const std::unique_ptr<FileSystem> fs = MakePosixFileSystem(calls);
      RenameOptions options;
      options.FromTags = format.pattern;
      DirectoryListing listing;
      testing::RenameRecorder recorder;
      EXPECT_FALSE(ConvertDirectory(*fs, listing, options, dir.path(), recorder).error);
      std::map<std::string, RenameEvent> events;
      for (const RenameEvent& event : recorder.events) events[event.old_name] = event;
      EXPECT_EQ(events[good], (RenameEvent{good, "Good" + std::string(format.ext), {}}));
      return std::pair(events[faulty], calls.Reads());
    };
    const RenameEvent named{faulty, "Faulty" + std::string(format.ext), {}};
    const auto [clean, reads] = run(FaultyReads(faulty, Fault::kNone, 1));
    EXPECT_EQ(clean, named);
    EXPECT_GE(reads, 2u);
    EXPECT_EQ(run(FaultyReads(faulty, Fault::kHalves, 1)).first, named);
    for (std::size_t n = 1; n <= reads; ++n) {
      SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads));
      const std::error_code failed = run(FaultyReads(faulty, Fault::kFailsOnce, n)).first.reason;
      EXPECT_EQ(failed, std::errc::io_error);
      EXPECT_EQ(failed.message(), "Input/output error");
      EXPECT_EQ(run(FaultyReads(faulty, Fault::kInterruptedOnce, n)).first, named);
      const RenameEvent cut = run(FaultyReads(faulty, Fault::kCut, n)).first;
      if (cut.reason) {
        EXPECT_EQ(cut.reason.category(), TagCategory()) << cut.reason.message();
      } else {
        EXPECT_EQ(cut, named);
      }
    }
  }
}

// The run asks the readers only for the fields its pattern names; those
// read another way than the rest (album artist, disc) still come when named.
TEST(TagRunTest, FieldsReadOnlyWhenNamedStillComeWhenNamed) {
  const struct {
    const char* pattern;
    const char* mp3;
    const char* flac;
  } cases[] = {
      {"%disc:2% %albumartist%", "02 Vari.mp3", "02 Vari.flac"},
      {"%albumartist% - %title%", "Vari - Uno.mp3", "Vari - Uno.flac"},
      {"%title% %disc%", "Uno 2.mp3", "Uno 2.flac"},
      {"%title%", "Uno.mp3", "Uno.flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir dir;
    WriteMp3(dir / "a.mp3", kFullMusic);
    WriteFlac(dir / "b.flac", kFullMusic);
    RenameOptions options;
    options.FromTags = c.pattern;
    const RunResult real = RunOver(PosixFileSystem(), dir, options);
    EXPECT_EQ(real.names, (std::set<std::string>{c.mp3, c.flac}));
  }
}

// An MP3 with both ID3v2 and ID3v1 tags: each field comes from the ID3v2
// tag when it holds it, else from the ID3v1 tag.
TEST(TagRunTest, AFieldTheId3v2TagLacksComesFromTheId3v1Tag) {
  const struct {
    testing::MusicTags v2, v1;
    const char* pattern;
    const char* want;  // the new name, or the refusal
  } cases[] = {
      {Music("", "Uno"), Music("Ana", "Due"), "%artist% - %title%", "Ana - Uno.mp3"},
      {Music("Bo", "Uno"), Music("Ana", "Due"), "%artist% - %title%", "Bo - Uno.mp3"},
      {Music("Bo", "Uno"), Music("Ana", "Due", 4), "%track% %title%", "4 Uno.mp3"},
      {Music("", "Uno"), Music("", "Due"), "%artist%", ": no artist tag"},
      {Music("", ""), Music("Ana", "Due"), "%title%", "Due.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    TempDir dir;
    WriteMp3(dir / "a.mp3", c.v2);
    testing::AddId3v1(dir / "a.mp3", c.v1);
    RenameOptions options;
    options.FromTags = c.pattern;
    const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
    ASSERT_EQ(dry.outcomes.size(), 1u);
    const std::string& outcome = dry.outcomes[0];
    EXPECT_EQ(outcome.substr(outcome.find(" > ") + 3), c.want);
  }
}

TEST(TagRunTest, APatternThatIsNotValidStopsTheRunBeforeAnything) {
  TempDir dir;
  WriteMp3(dir / "a.mp3", kFullMusic);
  RenameOptions options;
  options.FromTags = "%nope%";
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  const RunSummary summary =
      ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), recorder);
  EXPECT_EQ(summary.error, TagError::kBadPattern);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"a.mp3"});
}

// Gives each name the tags of a table, and counts what it was asked.
class FakeTagReader final : public TagReader {
 public:
  std::map<std::string, TagFields> files;
  std::vector<std::string> asked;
  std::error_code Read(Directory&, const char* name, TagFields& tags) override {
    asked.emplace_back(name);
    const auto it = files.find(name);
    if (it == files.end()) return TagError::kUnreadable;
    tags = it->second;
    return {};
  }
};

TEST(TagRunTest, EachFileIsReadOnceInRunOrderAndTheRunWithoutAPatternReadsNone) {
  TempDir dir;
  dir.AddFiles({"b.mp3", "a.mp3", "c.mp3"});
  FakeTagReader reader;
  reader.files["a.mp3"] = Fields({{F::kTitle, "Uno"}});
  reader.files["b.mp3"] = Fields({{F::kTitle, "Due"}});
  RenameOptions options;
  options.FromTags = "%title%";
  options.Insert = true;
  options.NumberStart = 1;
  options.NaturalOrder = true;
  DirectoryListing listing;
  testing::RenameRecorder recorder;
  ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), recorder, nullptr, &reader);
  EXPECT_EQ(reader.asked, (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
  EXPECT_EQ(recorder.Outcomes(), (std::vector<std::string>{"a.mp3 > 1 Uno.mp3", "b.mp3 > 2 Due.mp3",
                                                           "c.mp3 > : tags cannot be read"}));
  reader.asked.clear();
  options.FromTags.clear();
  ConvertDirectory(PosixFileSystem(), listing, options, dir.path(), recorder, nullptr, &reader);
  EXPECT_TRUE(reader.asked.empty());
}

// Enough files for the readers to share them between threads: each file
// still gets the name its own tags give, in natural order as in list order,
// and the dry run says the same.
TEST(TagRunTest, ManyFilesReadTogetherEachGetTheirOwnTags) {
  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural order" : "listing order");
    TempDir dir;
    std::set<std::string> want;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(i) + ".mp3";
      const bool titled = i % 7 != 0;
      WriteMp3(dir / name, Music("Ana", titled ? "t" + std::to_string(i) : "", 1));
      want.insert(titled ? "t" + std::to_string(i) + ".mp3" : name);
    }
    RenameOptions options;
    options.FromTags = "%title%";
    options.NaturalOrder = natural;
    const RunResult dry = RunOver(DryRunFileSystem(), dir, options);
    const RunResult real = RunOver(PosixFileSystem(), dir, options);
    EXPECT_EQ(real.outcomes, dry.outcomes);
    EXPECT_EQ(real.names, want);
  }
  // Photos too, those read whole (TIFF) among those read in part (JPEG).
  TempDir dir;
  std::set<std::string> want;
  for (int i = 0; i < 200; ++i) {
    const bool tiff = i % 2 == 0;
    const std::string model = "m" + std::to_string(i);
    WritePhoto(dir / ("p" + std::to_string(i) + (tiff ? ".tif" : ".jpg")),
               tiff ? testing::Photo::kTiff : testing::Photo::kJpeg, "2024:05:06 07:08:09", "Make",
               model);
    want.insert(model + (tiff ? ".tif" : ".jpg"));
  }
  RenameOptions options;
  options.FromTags = "%model%";
  EXPECT_EQ(RunOver(PosixFileSystem(), dir, options).names, want);
}

}  // namespace
}  // namespace zav
