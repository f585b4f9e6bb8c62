// SPDX-License-Identifier: MIT
// The preview window's field for names from tags: what is typed there is an
// option of the run, the rows show each file's name from its tags or why it
// has none, and "&Converti" then does what the rows said.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <set>
#include <string>

#include "tests/support/tag_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/Anteprima.h"
#include "ui/preview_model.h"

namespace zav::testing {
namespace {

struct TagWindows : PreviewWindows {
  using PreviewWindows::PreviewWindows;

  // The new name and the state shown in the row of `old_name`.
  QString Shown(const std::string& old_name) const {
    const PreviewModel& m = *preview.Model;
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.Shown(r).old_name == old_name)
        return m.data(m.index(r, PreviewModel::kNewName), Qt::DisplayRole).toString() +
               QStringLiteral(" | ") +
               m.data(m.index(r, PreviewModel::kState), Qt::DisplayRole).toString();
    return QStringLiteral("<no row>");
  }
};

MusicTags Song(const std::string& artist, const std::string& title) {
  MusicTags tags;
  tags.artist = artist;
  tags.title = title;
  return tags;
}

TEST(TagPatternField, RowsShowTheNamesFromTagsAndTheRunDoesWhatTheyShow) {
  TempDir dir;
  WriteMp3(dir / "01.mp3", Song("Ana", "Uno"));
  WriteMp3(dir / "02.mp3", Song("Bo", ""));
  TagWindows w(dir);
  EXPECT_EQ(w.Shown("01.mp3"), "01.mp3 | invariato");

  QTest::keyClicks(w.preview.FromTags->Edit, QStringLiteral("%artist% - %title%"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Shown("01.mp3") == "Ana - Uno.mp3 | da rinominare"; }))
      << w.Shown("01.mp3").toStdString();
  EXPECT_EQ(w.Shown("02.mp3"), " | rifiutato: manca il tag \"titolo\"");
  EXPECT_EQ(w.windows.form1.Options().FromTags, "%artist% - %title%");

  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"Ana - Uno.mp3", "02.mp3"}));
}

// A tag editor rewrites a file under the same name: no entry of the
// directory changes, yet the row must follow the file's new tags.
TEST(TagPatternField, RowsFollowTagsRewrittenUnderTheSameName) {
  TempDir dir;
  WriteMp3(dir / "01.mp3", Song("Ana", "Uno"));
  TagWindows w(dir);
  QTest::keyClicks(w.preview.FromTags->Edit, QStringLiteral("%artist% - %title%"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.Shown("01.mp3") == "Ana - Uno.mp3 | da rinominare"; }))
      << w.Shown("01.mp3").toStdString();

  WriteMp3(dir / "01.mp3", Song("Ana", "Due"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.Shown("01.mp3") == "Ana - Due.mp3 | da rinominare"; }))
      << w.Shown("01.mp3").toStdString();
}

// Files crafted to overflow a tag reader's stack with nesting took the
// window down as the pattern was typed: their rows say why they are refused,
// and the run names the good one alone.
TEST(TagPatternField, FilesNestedTooDeeplyAreRefusedWithTheirReason) {
  TempDir dir;
  WriteMp3(dir / "01.mp3", Song("Ana", "Uno"));
  const struct {
    const char* name;
    Crafted kind;
    int depth;
  } crafted[] = {{"ctoc.mp3", Crafted::kCtoc, 30000},
                 {"chap.mp3", Crafted::kChap, 30000},
                 {"atoms.m4a", Crafted::kAtoms, 60000}};
  for (const auto& c : crafted) {
    const std::string bytes = CraftedFile(c.kind, c.depth);
    dir.AddFile(c.name, &bytes);
  }
  const QString refused =
      QStringLiteral(" | rifiutato: i suoi tag sono annidati troppo a fondo per essere letti");
  TagWindows w(dir);
  QTest::keyClicks(w.preview.FromTags->Edit, QStringLiteral("%title%"));
  const auto shown = [&] {
    bool all = w.Shown("01.mp3") == "Uno.mp3 | da rinominare";
    for (const auto& c : crafted) all = all && w.Shown(c.name) == refused;
    return all;
  };
  EXPECT_TRUE(QTest::qWaitFor(shown));
  EXPECT_EQ(w.Shown("01.mp3"), "Uno.mp3 | da rinominare");
  for (const auto& c : crafted) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(w.Shown(c.name), refused);
  }
  w.windows.Convert();
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"Uno.mp3", "ctoc.mp3", "chap.mp3", "atoms.m4a"}));
}

TEST(TagPatternField, AMistakeIsShownAndLeavesTheNamesAsTheyAre) {
  TempDir dir;
  WriteMp3(dir / "01.mp3", Song("Ana", "Uno"));
  TagWindows w(dir);
  TagPatternField& field = *w.preview.FromTags;
  EXPECT_TRUE(field.Mistake->isHidden());
  QTest::keyClicks(field.Edit, QStringLiteral("%artist"));
  EXPECT_FALSE(field.Mistake->isHidden());
  EXPECT_EQ(field.Pattern(), "");
  EXPECT_EQ(w.windows.form1.Options().FromTags, "");
  QTest::keyClicks(field.Edit, QStringLiteral("%"));
  EXPECT_TRUE(field.Mistake->isHidden());
  EXPECT_EQ(w.windows.form1.Options().FromTags, "%artist%");
}

TEST(TagPatternField, TheMenuPutsEachFieldAtTheCursor) {
  TagPatternField field;
  const QList<QAction*> actions = field.Fields->menu()->actions();
  ASSERT_GE(actions.size(), qsizetype(kTagFieldCount));
  field.Edit->setText(QStringLiteral(" - "));
  field.Edit->setCursorPosition(0);
  actions[int(TagField::kTrack)]->trigger();
  field.Edit->end(false);
  actions[int(TagField::kTitle)]->trigger();
  EXPECT_EQ(field.Edit->text(), "%track:2% - %title%");
  EXPECT_EQ(field.Pattern(), "%track:2% - %title%");
}

}  // namespace
}  // namespace zav::testing
