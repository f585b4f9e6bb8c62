// SPDX-License-Identifier: MIT
// The preview window: its rows are the engine's dry run, which the real run
// then follows event for event; its names show the changed characters; the
// window follows the main window's options, lies beside it, and comes back
// with its key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QScreen>
#include <QSignalSpy>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/memory_journal_store.h"
#include "tests/support/substitute_options.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Anteprima.h"
#include "ui/preview_model.h"

namespace zav::testing {
namespace {

using State = PreviewRow::State;

RenameOptions Spaces() {
  RenameOptions options;
  options.UnderscoresToSpaces = true;
  options.HyphensToSpaces = true;
  return options;
}

// A run's events as lines: the files of the run in run order, each with its
// counter, then the files the filters left out.
struct RunLog final : ProgressObserver {
  std::vector<std::string> lines, left_out;
  void LeftOut(std::string_view name) override { left_out.push_back("out " + std::string(name)); }
  void Kept(std::size_t i, std::string_view name) override {
    lines.push_back("kept " + std::to_string(i) + " " + std::string(name));
  }
  void Renamed(std::size_t i, std::string_view from, std::string_view to) override {
    lines.push_back("rename " + std::to_string(i) + " " + std::string(from) + " > " +
                    std::string(to));
  }
  void RenameFailed(std::size_t i, std::string_view from, std::string_view to,
                    std::error_code reason) override {
    lines.push_back("failed " + std::to_string(i) + " " + std::string(from) + " > " +
                    std::string(to) + ": " + reason.message());
  }
  void FileDone(std::size_t i, std::size_t renamed) override {
    lines.push_back("done " + std::to_string(i) + " " + std::to_string(renamed) + "/" +
                    std::to_string(i + 1));
  }
  std::vector<std::string> All() const {
    std::vector<std::string> all = lines;
    all.insert(all.end(), left_out.begin(), left_out.end());
    return all;
  }
};

// The lines RunLog writes for a run, made from the preview's rows.
std::vector<std::string> LogOf(const std::vector<PreviewRow>& rows) {
  std::vector<std::string> log;
  std::size_t renamed = 0;
  for (const PreviewRow& row : rows) {
    const std::string i = std::to_string(row.index);
    const std::string change = row.old_name + " > " + row.new_name;
    switch (row.state) {
      case State::kLeftOut:
        EXPECT_EQ(row.new_name, row.old_name);
        log.push_back("out " + row.old_name);
        continue;
      case State::kUnchanged:
        EXPECT_EQ(row.new_name, row.old_name);
        log.push_back("kept " + i + " " + row.old_name);
        break;
      case State::kRenamed:
        log.push_back("rename " + i + " " + change);
        ++renamed;
        break;
      case State::kRefused:
        log.push_back("failed " + i + " " + change + ": " + row.reason.message());
        break;
    }
    log.push_back("done " + i + " " + std::to_string(renamed) + "/" +
                  std::to_string(row.index + 1));
  }
  return log;
}

struct Scenario {
  const char* what;
  std::vector<std::string> directories;
  std::vector<std::string> files;
  RenameOptions options;
};

TEST(PreviewDifferential, RowsAreTheEventsOfTheRealRun) {
  const std::string long_name(250, 'n');
  RenameOptions insert_text;
  insert_text.Insert = true;
  insert_text.InsertKind = RenameOptions::Kind::kText;
  insert_text.InsertText = "0123456789";
  RenameOptions rename_all;
  rename_all.RenameAll = true;
  RenameOptions first_upper;
  first_upper.FirstUpper = true;
  RenameOptions natural_filtered = Spaces();
  natural_filtered.NaturalOrder = true;
  natural_filtered.Exclude = {"*.txt"};
  natural_filtered.FilterIgnoreCase = true;
  RenameOptions included = Substitute("_", " ");
  included.Include = {"*.mp3", "*.ogg"};
  RenameOptions companions = Spaces();
  companions.Insert = true;
  companions.WithCompanions = true;
  const Scenario scenarios[] = {
      {"two files meet on one new name", {}, {"a-b", "a_b", "c"}, Spaces()},
      {"names taken by a file, a hidden file and a subdirectory",
       {"s.d"},
       {"a_b", "a.b", "s_d", "_h", ".h", "free_x"},
       Substitute("_", ".")},
      {"a new name too long", {}, {long_name, "short"}, insert_text},
      {"new names into subdirectories",
       {"sub"},
       {"sub/g", "sub_f", "sub_g", "nodir_f", "plain", "plain_f", "sub_.._x", "_abs"},
       Substitute("_", "/")},
      {"names that are not UTF-8",
       {},
       {"caf\xe9_x", "caf\xe9 x", "\xff\xfe_y", "ok_z", "\xc3\xa9t\xc3\xa9_z"},
       Spaces()},
      {"everything renamed to one name, a name freed on the way",
       {},
       {"1 Track", "a", "b"},
       rename_all},
      {"a change of case and a case clash",
       {},
       {"song.mp3", "Other.mp3", "other.mp3"},
       first_upper},
      {"nothing changes", {}, {"x", "y"}, RenameOptions{}},
      {"files left out, the rest in natural order, one name freed on the way",
       {},
       {"track_10", "track_2", "track 10", "notes_a.txt", "track_1.TXT", "Track_3"},
       natural_filtered},
      {"only the files a pattern takes, one new name held by a file left out",
       {},
       {"a_b.mp3", "a b.txt", "c_d.MP3", "e_f.ogg"},
       included},
      {"photo sets moved as one, a sidecar alone, a set held up by a name taken",
       {},
       {"IMG_1.CR2", "IMG_1.JPG", "IMG_1.CR2.xmp", "IMG_2.JPG", "IMG_2.xmp", "lone_3.xmp",
        "1IMG 2.xmp"},
       companions},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    for (const auto& d : s.directories) dir.AddDirectory(d);
    dir.AddFiles(s.files);
    const TreeSnapshot before = Snapshot(dir.path());

    PreviewModel model;
    model.Compute(s.options, dir.path());
    EXPECT_FALSE(model.Summary().error);
    EXPECT_EQ(Snapshot(dir.path()), before) << "the preview changed the directory";
    const std::vector<PreviewRow> rows = model.Rows();

    DirectoryListing listing;
    RunLog real;
    ASSERT_FALSE(ConvertDirectory(PosixFileSystem(), listing, s.options, dir.path(), real).error);
    ASSERT_EQ(rows.size(), listing.Count());
    EXPECT_EQ(LogOf(rows), real.All());
  }
}

// With companions a set's files show its one number; a sidecar alone none,
// and no new name.
TEST(PreviewModel, CompanionsShowTheNumberOfTheirSet) {
  TempDir dir;
  dir.AddFiles({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.CR2.xmp", "IMG_2.JPG", "lone.xmp"});
  RenameOptions o;
  o.Insert = true;
  o.WithCompanions = true;
  PreviewModel model;
  model.Compute(o, dir.path());
  std::vector<std::string> rows;
  for (int r = 0; r < model.rowCount(); ++r)
    rows.push_back(model.data(model.index(r, PreviewModel::kNumber), Qt::DisplayRole)
                       .toString()
                       .toStdString() +
                   " " + model.Shown(r).new_name);
  EXPECT_EQ(rows, (std::vector<std::string>{"0 0 IMG_1.CR2", "0 0 IMG_1.CR2.xmp", "0 0 IMG_1.JPG",
                                            "1 1 IMG_2.JPG", "\u2014 "}));
}

TEST(PreviewModel, EachStateInTheWordsOfTheRun) {
  TempDir dir;
  dir.AddDirectory("sub");
  dir.AddFiles({"sub/g", "sub_f", "sub_g", "nodir_f", "plain", "plain_f", "sub_.._x", "_h", "end_",
                std::string(250, 'n') + "_"});
  struct Row {
    std::string file;
    const char* state;
  };
  const Row expected[] = {
      {"plain", "invariato"},
      {"sub_f", "da rinominare"},
      {"sub_g", "rifiutato: esiste già un file con quel nome"},
      {"nodir_f", "rifiutato: il file o la directory non esiste più"},
      {"plain_f", "rifiutato: una parte del percorso non è una directory"},
      {"sub_.._x", "rifiutato: nome non valido"},
      {"end_", "rifiutato: nome non valido"},
      {"_h", "rifiutato: il nuovo nome comincia con \".\" e nasconderebbe il file"},
      {std::string(250, 'n') + "_", "rifiutato: nome troppo lungo"},
  };
  // One directory, three runs: "_" made "/", "_" made ".", a text inserted.
  PreviewModel model;
  model.Compute(Substitute("_", "/"), dir.path());
  RenameOptions hidden = Substitute("_", ".");
  PreviewModel hidden_model;
  hidden_model.Compute(hidden, dir.path());
  RenameOptions longer;
  longer.Insert = true;
  longer.InsertKind = RenameOptions::Kind::kText;
  longer.InsertText = "0123456789";
  PreviewModel long_model;
  long_model.Compute(longer, dir.path());
  const auto state_of = [](const PreviewModel& m, const std::string& file) -> std::string {
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.Shown(r).old_name == file)
        return m.data(m.index(r, PreviewModel::kState), Qt::DisplayRole).toString().toStdString();
    return "<no row>";
  };
  for (const Row& row : expected) {
    SCOPED_TRACE(row.file.substr(0, 20));
    const PreviewModel& m = row.file == "_h"        ? hidden_model
                            : row.file.size() > 200 ? long_model
                                                    : model;
    EXPECT_EQ(state_of(m, row.file), row.state);
  }

  // The counts and the filters agree with the states.
  const std::size_t renamed = model.Count(State::kRenamed), refused = model.Count(State::kRefused);
  EXPECT_EQ(renamed + refused + model.Count(State::kUnchanged), model.Rows().size());
  model.SetFilter(PreviewModel::Filter::kChanged);
  ASSERT_EQ(std::size_t(model.rowCount()), renamed);
  for (int r = 0; r < model.rowCount(); ++r) EXPECT_EQ(model.Shown(r).state, State::kRenamed);
  model.SetFilter(PreviewModel::Filter::kRefused);
  ASSERT_EQ(std::size_t(model.rowCount()), refused);
  for (int r = 0; r < model.rowCount(); ++r) EXPECT_EQ(model.Shown(r).state, State::kRefused);
  model.SetFilter(PreviewModel::Filter::kAll);
  EXPECT_EQ(std::size_t(model.rowCount()), model.Rows().size());
}

// A shift and a swap: each row in its file's place although the run renames
// the files in another order, every file to be renamed, and the file a swap
// sends through a temporary name says so.
TEST(PreviewModel, ChainsAndCyclesAreToBeRenamedEachRowInItsPlace) {
  TempDir shift, swap;
  shift.AddFiles({"00000", "00001", "00002"});
  swap.AddFiles({"A - B.mp3", "B - A.mp3"});
  RenameOptions numbering;
  numbering.RenameAll = true;
  numbering.BaseName.clear();
  numbering.SeparatorKind = RenameOptions::Separator::kCustom;
  numbering.NumberStart = 1;
  numbering.NumberWidth = 5;
  PreviewModel model;
  model.Compute(numbering, shift.path());
  std::vector<std::string> rows;
  for (const PreviewRow& row : model.Rows())
    rows.push_back(row.old_name + " > " + row.new_name + ": " +
                   PreviewModel::StateText(row).toStdString());
  EXPECT_EQ(rows, (std::vector<std::string>{"00000 > 00001: da rinominare",
                                            "00001 > 00002: da rinominare",
                                            "00002 > 00003: da rinominare"}));
  RenameOptions swapping;
  swapping.Swap = true;
  model.Compute(swapping, swap.path());
  rows.clear();
  for (const PreviewRow& row : model.Rows())
    rows.push_back(row.old_name + ": " + PreviewModel::StateText(row).toStdString());
  EXPECT_EQ(rows,
            (std::vector<std::string>{"A - B.mp3: da rinominare, passando per un nome temporaneo",
                                      "B - A.mp3: da rinominare"}));
}

// The files the filters leave out follow the run's rows with a state, a
// count and a filter of their own.
TEST(PreviewModel, FilesLeftOutHaveTheirOwnRowsStateAndCount) {
  TempDir dir;
  dir.AddFiles({"a_1.mp3", "b_2.txt", "c_3.mp3", "d_4.TXT"});
  RenameOptions options = Spaces();
  options.Exclude = {"*.txt"};
  options.FilterIgnoreCase = true;
  PreviewModel model;
  model.Compute(options, dir.path());
  EXPECT_EQ(model.Count(State::kRenamed), 2u);
  EXPECT_EQ(model.Count(State::kLeftOut), 2u);
  model.SetFilter(PreviewModel::Filter::kLeftOut);
  ASSERT_EQ(model.rowCount(), 2);
  const auto cell = [&](int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
  };
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(model.Shown(r).state, State::kLeftOut);
    EXPECT_EQ(cell(r, PreviewModel::kNewName), cell(r, PreviewModel::kOldName));
    EXPECT_EQ(cell(r, PreviewModel::kState), QStringLiteral("escluso dai filtri"));
    EXPECT_FALSE(
        model.data(model.index(r, PreviewModel::kNewName), PreviewModel::kHighlightRole).isValid());
  }
  EXPECT_EQ(cell(0, PreviewModel::kOldName), QStringLiteral("b_2.txt"));
  EXPECT_EQ(cell(1, PreviewModel::kOldName), QStringLiteral("d_4.TXT"));
}

// A directory of more files than a view is told of in one turn, held by no
// disk: each rename would succeed.
class ManyFiles final : public FileSystem {
 public:
  explicit ManyFiles(int count) : count_(count) {}
  bool IsDirectory(const std::string&) override { return true; }
  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    directory = std::make_unique<Listed>(path, count_);
    return {};
  }

 private:
  class Listed final : public Directory {
   public:
    Listed(std::string path, int count) : path_(std::move(path)), count_(count) {}
    const std::string& Path() const override { return path_; }
    std::error_code List(EntrySink& sink) override {
      for (int i = 0; i < count_; ++i)
        sink.OnEntry("f_" + std::to_string(i), EntryKind::kFile, std::uint64_t(i) + 1);
      return {};
    }
    std::error_code Rename(const char*, const char*) override { return {}; }

   private:
    std::string path_;
    int count_;
  };
  int count_;
};

// The rows reach the view in steps: every one of them arrives, Updated only
// once they have, and a filter shown again after none brings them all back.
TEST(PreviewModel, EveryRowOfALargeDirectoryReachesTheView) {
  constexpr int kFiles = 150'000;
  ManyFiles fs(kFiles);
  PreviewModel model(fs);
  int rows_when_updated = -1;
  QObject::connect(&model, &PreviewModel::Updated, [&] { rows_when_updated = model.rowCount(); });
  model.Request(Substitute("_", " "), "/many");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows_when_updated >= 0; }, 20000));
  EXPECT_EQ(rows_when_updated, kFiles);
  EXPECT_EQ(model.RowTotal(), std::size_t(kFiles));
  ASSERT_EQ(model.rowCount(), kFiles);
  EXPECT_EQ(model.data(model.index(kFiles - 1, PreviewModel::kNewName), Qt::DisplayRole),
            model.data(model.index(kFiles - 1, PreviewModel::kOldName), Qt::DisplayRole)
                .toString()
                .replace('_', ' '));

  model.SetFilter(PreviewModel::Filter::kRefused);
  EXPECT_EQ(model.rowCount(), 0);
  model.SetFilter(PreviewModel::Filter::kAll);
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == kFiles; }, 5000))
      << model.rowCount();
}

// A dry run that keeps what it learns, whose first listing waits to be let
// go: the requests made meanwhile wait their turn, and only the newest runs.
class HeldCache final : public DryRunCache {
 public:
  bool IsDirectory(const std::string&) override { return true; }
  std::error_code OpenDirectory(const std::string& path,
                                std::unique_ptr<Directory>& directory) override {
    std::unique_lock lock(mutex_);
    log_.push_back("list");
    gate_.wait(lock, [&] { return open_; });
    lock.unlock();
    return files_.OpenDirectory(path, directory);
  }
  void Forget() override { Log("forget"); }
  void Log(const char* what) {
    const std::lock_guard lock(mutex_);
    log_.push_back(what);
  }
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }
  std::vector<std::string> Logged() {
    const std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  ManyFiles files_{3};
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  std::vector<std::string> log_;
};

// A request that takes the place of one never run keeps what that one had
// to do first (place the directory's watch) and its news that the directory
// changed; else the rows would come from what was learnt before the change.
TEST(PreviewModel, ARequestTakingThePlaceOfAnotherKeepsItsNews) {
  HeldCache fs;
  PreviewModel model(fs);
  int updates = 0;
  QObject::connect(&model, &PreviewModel::Updated, [&] { ++updates; });
  model.Request(Substitute("_", " "), "/d");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs.Logged().empty(); }));
  model.Request(Substitute("a", "b"), "/d", true, [&] { fs.Log("watch"); });
  model.Request(Substitute("_", "-"), "/d");
  fs.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return updates > 0; }));
  QTest::qWait(50);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(fs.Logged(), (std::vector<std::string>{"list", "watch", "forget", "list"}));
  EXPECT_EQ(model.data(model.index(0, PreviewModel::kNewName), Qt::DisplayRole).toString(),
            QStringLiteral("f-0"));
}

TEST(PreviewModel, AMissingDirectoryGivesNoRowsAndItsError) {
  PreviewModel model;
  model.Compute(Spaces(), "/nonexistent/zav-preview");
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.Summary().error, std::errc::no_such_file_or_directory);
  model.Compute(Spaces(), "");
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(model.Summary().error);
}

// Each refused row keeps its reason as the run gave it, whatever its
// category and however large its value.
TEST(PreviewModel, ARefusedRowKeepsItsReasonWhole) {
  static const std::error_code kReasons[] = {
      make_error_code(JournalError::kNotRecorded),
      make_error_code(TagError::kNoTitle),
      make_error_code(EngineError::kHiddenName),
      std::error_code(EACCES, std::system_category()),
      std::error_code(100'000, std::generic_category()),
  };
  class Refusing final : public FileSystem {
   public:
    bool IsDirectory(const std::string&) override { return true; }
    std::error_code OpenDirectory(const std::string& path,
                                  std::unique_ptr<Directory>& directory) override {
      directory = std::make_unique<Refused>(path);
      return {};
    }

   private:
    // Its files f_0, f_1 ... are each refused with the reason of their number.
    class Refused final : public Directory {
     public:
      explicit Refused(std::string path) : path_(std::move(path)) {}
      const std::string& Path() const override { return path_; }
      std::error_code List(EntrySink& sink) override {
        for (std::size_t i = 0; i < std::size(kReasons); ++i)
          sink.OnEntry("f_" + std::to_string(i), EntryKind::kFile, i + 1);
        return {};
      }
      std::error_code Rename(const char* from, const char*) override {
        return kReasons[std::stoul(from + 2)];
      }

     private:
      std::string path_;
    };
  } fs;
  PreviewModel model(fs);
  model.Compute(Substitute("_", " "), "/refused");
  const std::vector<PreviewRow> rows = model.Rows();
  ASSERT_EQ(rows.size(), std::size(kReasons));
  for (const PreviewRow& row : rows) {
    SCOPED_TRACE(row.old_name);
    EXPECT_EQ(row.state, State::kRefused);
    EXPECT_EQ(row.reason, kReasons[std::stoul(row.old_name.substr(2))]);
  }
}

TEST(PreviewNames, ShowsBytesThatAreNotUtf8OneByOne) {
  const struct {
    const char* what;
    std::string bytes;
    const char* shown;
  } rows[] = {
      {"plain", "a b.txt", "a b.txt"},
      {"UTF-8", "\xc3\xa9t\xc3\xa9", "été"},
      {"Latin-1", "caf\xe9", "caf\\xe9"},
      {"two stray bytes", "\xff\xfe", "\\xff\\xfe"},
      {"a cut character", "a\xc3", "a\\xc3"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a line feed", "a\nb", "a\\x0ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ShowName(row.bytes).text, QString::fromUtf8(row.shown));
  }
  // Two names differing in one odd byte never look alike.
  EXPECT_NE(ShowName("caf\xe9").text, ShowName("caf\xe8").text);
}

TEST(PreviewNames, HighlightsOnlyTheChangedCharacters) {
  using Ranges = std::vector<TextRange>;
  const struct {
    const char* what;
    std::string old_name, new_name;
    Ranges removed, added;
  } rows[] = {
      {"insertion at the start", "a.mp3", "0 a.mp3", {}, {{0, 2}}},
      {"insertion inside", "ab", "a-b", {}, {{1, 1}}},
      {"deletion", "a  b", "a b", {{2, 1}}, {}},
      {"case change", "song.mp3", "Song.mp3", {{0, 1}}, {{0, 1}}},
      {"changes apart", "a_b_c", "a b c", {{1, 1}, {3, 1}}, {{1, 1}, {3, 1}}},
      {"swap around a separator", "x - y", "y - x", {{0, 1}, {4, 1}}, {{0, 1}, {4, 1}}},
      {"a byte that is not UTF-8", "caf\xe9_x", "caf\xe9 x", {{7, 1}}, {{7, 1}}},
      {"an odd byte changed", "caf\xe9", "caf\xe8", {{3, 4}}, {{3, 4}}},
      {"a character of two UTF-16 units",
       "\xf0\x9f\x8e\xb5_a",
       "\xf0\x9f\x8e\xb5 a",
       {{2, 1}},
       {{2, 1}}},
      {"unchanged", "same", "same", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const NameChange change = CompareNames(row.old_name, row.new_name);
    EXPECT_EQ(change.removed, row.removed);
    EXPECT_EQ(change.added, row.added);
  }
}

TEST(PreviewWindow, FollowsAClickInTheMainWindowOnScreen) {
  TempDir dir;
  dir.AddFiles({"a_b", "c_d", "e"});
  PreviewWindows w(dir);
  EXPECT_EQ(w.NewNameOf("a_b"), "a_b");
  EXPECT_EQ(w.preview.Counts->text(), "0 da rinominare, 3 invariati, 0 rifiutati");
  const QImage before = w.preview.Rows->viewport()->grab().toImage();
  EventSpy paints(w.preview.Rows->viewport(), QEvent::Paint);

  ClickIndicator(w.windows.form1.CheckBox1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_b") == "a b"; }));
  EXPECT_EQ(w.NewNameOf("c_d"), "c d");
  EXPECT_EQ(w.NewNameOf("e"), "e");
  EXPECT_EQ(w.preview.Counts->text(), "2 da rinominare, 1 invariati, 0 rifiutati");
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; })) << "the rows were not repainted";
  EXPECT_NE(w.preview.Rows->viewport()->grab().toImage(), before);

  // Typing into a text of the options: one run for the whole burst.
  QSignalSpy updates(&w.preview, &Anteprima::Updated);
  w.windows.form1.CheckBox5->setChecked(true);
  QTest::keyClicks(w.windows.form1.edit1, QStringLiteral("c "));
  w.windows.form1.edit2->setText(QStringLiteral("X"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("c_d") == "Xd"; }));
  EXPECT_EQ(updates.count(), 1);
}

// Another program adds, removes and renames files: the preview follows
// without any change of the options.
TEST(PreviewWindow, FollowsTheDirectoryChangedByAnotherProgram) {
  TempDir dir;
  dir.AddFiles({"a_b", "gone_soon"});
  PreviewWindows w(dir);
  w.windows.form1.CheckBox1->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_b") == QStringLiteral("a b"); }));
  dir.AddFiles({"new_one"});
  ASSERT_EQ(::unlink((dir / "gone_soon").c_str()), 0);
  ASSERT_EQ(::rename((dir / "a_b").c_str(), (dir / "c_d").c_str()), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return w.NewNameOf("new_one") == QStringLiteral("new one") &&
           w.NewNameOf("c_d") == QStringLiteral("c d") &&
           w.NewNameOf("gone_soon") == QStringLiteral("<no row>") &&
           w.NewNameOf("a_b") == QStringLiteral("<no row>");
  }));
  EXPECT_EQ(w.preview.Counts->text(), QStringLiteral("2 da rinominare, 0 invariati, 0 rifiutati"));
}

TEST(PreviewWindow, ShowsTheDirectoryAsItIsAfterARunAndAnUndo) {
  TempDir dir;
  dir.AddFiles({"a_b", "c"});
  MemoryJournalStore store;
  PreviewWindows w(dir);
  TForm1& form1 = w.windows.form1;
  form1.Journal = &store;
  ClickIndicator(form1.CheckBox1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_b") == "a b"; }));
  w.windows.Convert();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a b") == "a b"; }));
  EXPECT_EQ(w.NewNameOf("a_b"), "<no row>");
  EXPECT_EQ(w.preview.Counts->text(), "0 da rinominare, 2 invariati, 0 rifiutati");

  // Ctrl+Z takes the run back through the progress window; nothing in the
  // main window changes, yet the preview shows the old name again.
  ModalWatchdog watchdog;
  auto connection = QObject::connect(&w.windows.form2, &TForm2::RunEnded, &w.windows.form2, [&] {
    QTimer::singleShot(0, &w.windows.form2,
                       [&] { QTest::mouseClick(w.windows.form2.BitBtn1, Qt::LeftButton); });
  });
  // The main window has the keyboard back after the run, the preview open.
  ASSERT_TRUE(WaitForWindowActive(&form1));
  form1.CheckBox1->setFocus();
  QTest::keyClick(form1.CheckBox1, Qt::Key_Z, Qt::ControlModifier);
  QObject::disconnect(connection);
  ASSERT_EQ(dir.Names(), (std::set<std::string>{"a_b", "c"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_b") == "a b"; }));
  EXPECT_EQ(w.preview.Counts->text(), "1 da rinominare, 1 invariati, 0 rifiutati");
}

// The preview belongs to the main window: closing that ends the program
// even while the preview is open.
TEST(PreviewWindow, ClosingTheMainWindowEndsTheProgram) {
  TempDir dir;
  PreviewWindows w(dir);
  // The event loop ends by itself once the last window is closed; 1 after
  // the time limit if it does not.
  QTimer::singleShot(0, &w.windows.form1, [&] { w.windows.form1.close(); });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  limit.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
}

// With no rows, the line of the counts says why.
TEST(PreviewCounts, SayWhyThereAreNoRows) {
  TempDir dir;
  dir.AddFiles({"file"});
  PreviewWindows w(dir);
  const struct {
    std::string directory;
    const char* said;
  } rows[] = {
      {"", "Nessuna directory scelta"},
      {dir / "missing", "La directory selezionata non esiste"},
      {dir / "file", "La directory non si può leggere: una parte del percorso non è una directory"},
      {dir.path(), "0 da rinominare, 1 invariati, 0 rifiutati"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.directory);
    w.windows.form1.Edit6->setText(QString::fromStdString(row.directory));
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return w.preview.Counts->text() == QString::fromUtf8(row.said);
    })) << w.preview.Counts->text().toStdString();
  }
}

TEST(PreviewWindow, ClosesAndComesBackWithItsKey) {
  TempDir dir;
  dir.AddFiles({"a_b"});
  PreviewWindows w(dir);
  EXPECT_TRUE(w.preview.windowTitle().contains(QStringLiteral("F5")));
  w.preview.close();
  EXPECT_FALSE(w.preview.isVisible());
  EXPECT_TRUE(w.windows.form1.isVisible());
  // A change while it is closed shows when it comes back.
  w.windows.form1.CheckBox1->setChecked(true);

  QApplication::setActiveWindow(&w.windows.form1);
  ASSERT_TRUE(WaitForWindowActive(&w.windows.form1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.preview.isVisible(); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_b") == "a b"; }));
}

TEST(PreviewWindow, RowsAreReadOutAndTabStaysInside) {
  TempDir dir;
  dir.AddFiles({"a_b"});
  PreviewWindows w(dir);
  w.windows.form1.CheckBox1->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("a_b") == "a b"; }));

  QApplication::setActiveWindow(&w.preview);
  ASSERT_TRUE(WaitForWindowActive(&w.preview));
  w.preview.FilterBox->setFocus();
  // The tag pattern beside the running number, which names from tags often carry.
  const OptionsPanel& panel = *w.preview.Panel;
  ExpectTabOrder({w.preview.FilterBox, w.preview.Rows, panel.StartEdit, panel.StepEdit,
                  panel.WidthBox, panel.FromTags->Edit, panel.FromTags->Fields, panel.OrderBox,
                  panel.NaturalBox});

  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(w.preview.Rows);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  const auto cell = [&](int column) {
    QAccessibleInterface* c = table->tableInterface()->cellAt(0, column);
    return c ? c->text(QAccessible::Name) : QStringLiteral("<no cell>");
  };
  EXPECT_EQ(cell(PreviewModel::kOldName), "Vecchio nome: a_b");
  EXPECT_EQ(cell(PreviewModel::kNewName), "Nuovo nome: a b");
  EXPECT_EQ(cell(PreviewModel::kState), "Stato: da rinominare");
  EXPECT_EQ(w.preview.FilterBox->accessibleName(), "Mostra");

  // The filter from the keyboard.
  w.preview.FilterBox->setFocus();
  QTest::keyClick(w.preview.FilterBox, Qt::Key_Down);
  EXPECT_EQ(w.preview.Model->CurrentFilter(), PreviewModel::Filter::kChanged);
  QTest::keyClick(w.preview.FilterBox, Qt::Key_Down);
  EXPECT_EQ(w.preview.Model->CurrentFilter(), PreviewModel::Filter::kRefused);
  EXPECT_EQ(w.preview.Rows->model()->rowCount(), 0);
}

TEST(PreviewPlacement, BesideTheMainWindowWhollyOnTheScreen) {
  const QRect screen(0, 0, 1280, 800), small(0, 0, 640, 400);
  const struct {
    const char* what;
    QRect available, main;
    QSize wanted;
    QRect expected;
  } rows[] = {
      {"room on the right", screen, {100, 303, 401, 393}, {482, 395}, {509, 303, 482, 395}},
      {"pushed up to fit", screen, {100, 600, 401, 200}, {482, 395}, {509, 405, 482, 395}},
      {"more room on the left", screen, {800, 0, 401, 393}, {482, 395}, {310, 0, 482, 395}},
      {"narrowed on a small screen", small, {100, 7, 401, 393}, {482, 395}, {509, 5, 131, 395}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const QRect frame = FrameBeside(row.main, row.available, row.wanted, Anteprima::kGap);
    EXPECT_EQ(frame, row.expected) << Text(frame);
    EXPECT_TRUE(row.available.contains(frame));
    EXPECT_FALSE(frame.intersects(row.main));
  }
}

// Beside the main window on a small screen (a scale factor of 2 on 1280 x 800)
// the preview is narrow: its options keep the width they need, every caption
// whole and no two controls over one another, and can be scrolled to.
TEST(PreviewWindow, ANarrowWindowCutsNoneOfItsOptions) {
  TempDir dir;
  PreviewWindows w(dir);
  for (const int width : {480, 220, 150}) {
    SCOPED_TRACE(width);
    w.preview.resize(width, 373);
    QTest::qWait(50);
    std::vector<QWidget*> shown;
    for (QWidget* control : w.preview.Panel->findChildren<QWidget*>()) {
      if (!control->isVisibleTo(w.preview.Panel) || control->isWindow()) continue;
      if (control->parentWidget() == w.preview.Panel) shown.push_back(control);
      const QString caption = qobject_cast<QLabel*>(control)
                                  ? qobject_cast<QLabel*>(control)->text()
                              : qobject_cast<QAbstractButton*>(control)
                                  ? qobject_cast<QAbstractButton*>(control)->text()
                                  : QString();
      EXPECT_GE(control->width(), control->minimumSizeHint().width())
          << control->metaObject()->className() << " \"" << caption.toStdString() << "\" is "
          << control->width() << " wide";
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << shown[i]->metaObject()->className() << " " << Text(shown[i]->geometry())
            << " overlaps " << shown[j]->metaObject()->className() << " "
            << Text(shown[j]->geometry());
    // The panel lies wholly inside the window, or can be scrolled into it.
    const QRect panel(w.preview.Panel->mapTo(&w.preview, QPoint(0, 0)), w.preview.Panel->size());
    const bool scrolls = w.preview.Panel->parentWidget() != &w.preview;
    EXPECT_TRUE(scrolls || w.preview.rect().contains(panel)) << Text(panel);
  }
}

// With the keyboard alone every option of a narrow preview is reached, and
// each comes into sight as it takes the focus.
TEST(PreviewWindow, TabBringsEachOptionOfANarrowWindowIntoSight) {
  TempDir dir;
  PreviewWindows w(dir);
  w.preview.resize(150, 373);
  // The preview's own focus, which Tab moves whether or not a busy window
  // manager has made the window active yet.
  w.preview.activateWindow();
  QWidget* viewport = w.preview.Panel->parentWidget();
  ASSERT_NE(viewport, &w.preview) << "the options do not scroll";
  std::set<QWidget*> reached;
  std::string path;
  w.preview.Rows->setFocus();
  for (int i = 0; i < 60; ++i) {
    ASSERT_NE(w.preview.focusWidget(), nullptr) << path;
    QTest::keyClick(w.preview.focusWidget(), Qt::Key_Tab);
    QWidget* focused = w.preview.focusWidget();
    path += std::string(" ") + (focused ? focused->metaObject()->className() : "none");
    if (!focused || !w.preview.Panel->isAncestorOf(focused)) continue;
    reached.insert(focused);
    const QRect shown(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
    EXPECT_TRUE(viewport->rect().intersects(shown))
        << focused->metaObject()->className() << " at " << Text(shown) << " out of "
        << Text(viewport->rect()) << path;
  }
  std::size_t focusable = 0;
  for (QWidget* control : w.preview.Panel->findChildren<QWidget*>())
    if (control->isVisibleTo(w.preview.Panel) && control->isEnabled() &&
        (control->focusPolicy() & Qt::TabFocus) && !control->focusProxy())
      ++focusable;
  EXPECT_EQ(reached.size(), focusable) << "Tab went through" << path;
}

TEST(WindowPlacement, PreviewLiesBesideTheMainWindow) {
  TempDir dir;
  PreviewWindows w(dir);
  // Beside it where the screen has room for it there, else as wide as the
  // screen allows, over it.
  const auto beside = [&] {
    const QRect main = w.windows.form1.frameGeometry(), preview = w.preview.frameGeometry();
    const QRect available = w.preview.screen()->availableGeometry();
    const int room = std::max(available.right() - main.right(), main.left() - available.left()) -
                     Anteprima::kGap;
    if (room < Anteprima::kLeastBesideWidth)
      return available.contains(preview) && preview.left() == available.left();
    return !main.intersects(preview) && available.contains(preview);
  };
  // A window manager frames the windows a little after they are shown, and
  // a busy one seconds after: the windows look for their frames for 15 s.
  EXPECT_TRUE(QTest::qWaitFor(beside, 15000))
      << "main " << Text(w.windows.form1.frameGeometry()) << ", preview "
      << Text(w.preview.frameGeometry()) << " on " << Text(w.preview.screen()->availableGeometry());
}

// Ticks "'_' to spaces" and the swap around " - " on the main window and
// waits until the preview's rows show them (its folder holds "01_intro.mp3").
void TickSpacesAndSwap(PreviewWindows& w) {
  w.windows.form1.CheckBox1->setChecked(true);
  w.windows.form1.CheckBox14->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf("01_intro.mp3") == "01 intro.mp3"; }));
}

// The three windows as a person sees them, read back from the screen, into
// the build folder: zavfiles-three.png, tagged with the platform and the
// scale elsewhere than offscreen at scale 1.
// On Wayland nothing is known of where the main window lies: the preview
// takes its whole size as far as the screen holds it, not one
// worked out from a made-up place. At a scale factor of 2 that place left it
// half as wide (ui_preview_wayland_x2).
TEST(PreviewWindow, TakesItsWholeSizeWhereTheCompositorPlacesIt) {
  if (!OnWayland())
    GTEST_SKIP() << "here the preview lies beside the main window (PreviewLiesBesideTheMainWindow)";
  TempDir dir;
  PreviewWindows w(dir);
  const QRect screen = w.preview.screen()->availableGeometry();
  const auto wanted = [&] {
    const QRect frame = w.preview.frameGeometry(), inner = w.preview.geometry();
    return QSize(
        std::min(Anteprima::kWantedWidth, screen.width() - (frame.width() - inner.width())),
        std::min(Anteprima::kWantedHeight, screen.height() - (frame.height() - inner.height())));
  };
  // Sized again once the compositor has framed it; a pixel either way, since
  // at a scale factor of 2 the frame's margins may be halves.
  const auto near = [&] {
    const QSize off = w.preview.size() - wanted();
    return std::abs(off.width()) <= 1 && std::abs(off.height()) <= 1;
  };
  (void)QTest::qWaitFor(near);
  EXPECT_TRUE(near()) << Text(w.preview.geometry()) << " on " << Text(screen);
}

TEST(Screenshots, ThreeWindows) {
  if (OnWayland()) GTEST_SKIP() << "a Wayland client cannot read the screen";
  TempDir dir;
  // Swapping around " - " changes those names again at every run, so the
  // preview after the run still shows renames, and the refusals of the pair.
  dir.AddFiles({"Artist - Song.mp3", "x - y", "y - x", "caf\xe9 - b.txt", "01_intro.mp3",
                "notes.txt", ".hidden_file"});
  PreviewWindows w(dir);
  ASSERT_NO_FATAL_FAILURE(TickSpacesAndSwap(w));
  TForm1& form1 = w.windows.form1;
  const qreal scale = form1.devicePixelRatioF();
  // The preview follows the run, and has painted its rows since, before the
  // picture is taken.
  bool painted_after_the_run = false;
  EventSpy paints(w.preview.Rows->viewport(), QEvent::Paint, [&] {
    if (w.NewNameOf("01 intro.mp3") != QStringLiteral("<no row>")) painted_after_the_run = true;
  });
  w.windows.Convert([&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted_after_the_run; }));
    const QRect all =
        form1.frameGeometry() | w.preview.frameGeometry() | w.windows.form2.frameGeometry();
    const QPixmap shot = form1.screen()->grabWindow(0, all.x(), all.y(), all.width(), all.height());
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(PicturePath("three", scale)));
  });
}

// The preview alone at the width it asks for, tall enough for every row,
// for the README and the metainfo: zavfiles-preview.png (-en in English),
// tagged as above.
TEST(Screenshots, PreviewAlone) {
  for (const auto& [language, tag] : {std::pair{Language::kOwn, ""}, {Language::kEnglish, "-en"}}) {
    SCOPED_TRACE(tag);
    const InLanguage in(language);
    TempDir dir;
    dir.AddFiles({"01_intro.mp3", "02_song_two.mp3", "Artist - Song.mp3", "x - y", "y - x",
                  "caf\xe9_b.txt", "notes.txt"});
    PreviewWindows w(dir);
    ASSERT_NO_FATAL_FAILURE(TickSpacesAndSwap(w));
    const QSize size(Anteprima::kWantedWidth, 460);
    w.preview.resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.preview.size() == size; }));
    EXPECT_TRUE(w.preview.grab().save(PicturePath("preview", w.preview.devicePixelRatioF(), tag)));
  }
}

}  // namespace
}  // namespace zav::testing

namespace zav::testing {
namespace {

// A name of 60 characters shows whole in both name columns, at every scale
// (ui_preview_xcb_wm_x2 and ui_preview_wayland_x2 run this at 2, where the
// screen is 640 x 400); the state shows whole too, and a wider window widens
// the names, not the state.
TEST(PreviewWindow, ShowsALongNameWhole) {
  const std::string name = "1_Artist_Name_-_A_Rather_Long_Song_Title_(Live_at_Venue).ogg";
  ASSERT_EQ(name.size(), 60u);
  TempDir dir;
  dir.AddFiles({name, "b_2"});
  PreviewWindows w(dir);
  ClickIndicator(w.windows.form1.CheckBox1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.NewNameOf(name).startsWith("1 Artist"); }));
  const PreviewModel& model = *w.preview.Model;
  int row = 0;
  while (row < model.rowCount() && model.Shown(row).old_name != name) ++row;
  ASSERT_LT(row, model.rowCount());
  const auto whole = [&] {
    return w.preview.NameShownWhole(row, PreviewModel::kOldName) &&
           w.preview.NameShownWhole(row, PreviewModel::kNewName);
  };
  // The window may be sized again once it is framed.
  EXPECT_TRUE(QTest::qWaitFor(whole))
      << "old name column " << w.preview.Rows->columnWidth(PreviewModel::kOldName)
      << " px in a window " << Text(w.preview.geometry());
  const QFontMetrics metrics(w.preview.Rows->font());
  EXPECT_GE(w.preview.Rows->columnWidth(PreviewModel::kState),
            metrics.horizontalAdvance(QStringLiteral("da rinominare")));

  const int names = w.preview.Rows->columnWidth(PreviewModel::kOldName);
  const int state = w.preview.Rows->columnWidth(PreviewModel::kState);
  w.preview.resize(w.preview.width() + 100, w.preview.height());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return w.preview.Rows->columnWidth(PreviewModel::kOldName) > names; }));
  EXPECT_EQ(w.preview.Rows->columnWidth(PreviewModel::kState), state);
}

// "N." shows the number the run gives each file, written as the run would
// insert it: the same text the inserted number has in the new name.
TEST(PreviewModel, NumberIsTheRunningNumberTheRunInserts) {
  TempDir dir;
  dir.AddFiles({"a", "b", "c", "d", "e", "f"});
  PreviewModel model;
  RenameOptions options;
  options.Insert = true;
  options.NumberStart = 1;
  options.NumberStep = 2;
  options.NumberWidth = RenameOptions::kAutoWidth;
  model.Compute(options, dir.path());
  ASSERT_EQ(model.rowCount(), 6);
  for (int row = 0; row < model.rowCount(); ++row) {
    SCOPED_TRACE(row);
    const QString number =
        model.data(model.index(row, PreviewModel::kNumber), Qt::DisplayRole).toString();
    const QString new_name =
        model.data(model.index(row, PreviewModel::kNewName), Qt::DisplayRole).toString();
    EXPECT_TRUE(new_name.startsWith(number + QLatin1Char(' '))) << new_name.toStdString();
  }
  EXPECT_EQ(model.data(model.index(0, PreviewModel::kNumber), Qt::DisplayRole).toString(), "01");
  EXPECT_EQ(model.data(model.index(5, PreviewModel::kNumber), Qt::DisplayRole).toString(), "11");
}

}  // namespace
}  // namespace zav::testing
