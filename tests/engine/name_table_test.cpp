// SPDX-License-Identifier: MIT
// The dry run's table of names: every key found with its state after the
// table grew many times, and none found that was never given.
#include "engine/fs/internal/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace zav::testing {
namespace {

std::uint64_t KeyOf(int i) {
  return NameTable::Key("name " + std::to_string(i), false);
}

TEST(NameTable, KeepsEveryKeyAndItsStateAcrossGrowing) {
  NameTable table;  // no size expected: it starts small and doubles
  constexpr int kNames = 20'000;
  for (int i = 0; i < kNames; ++i) table.Set(KeyOf(i), std::uint8_t(1 + i % NameTable::kMaxState));
  EXPECT_EQ(table.Size(), std::size_t(kNames));
  EXPECT_GE(table.Slots() * 3, table.Size() * 4) << "at most three quarters full";
  for (int i = 0; i < kNames; ++i)
    ASSERT_EQ(table.Find(KeyOf(i)), 1 + i % NameTable::kMaxState) << i;
  for (int i = kNames; i < 2 * kNames; ++i) ASSERT_EQ(table.Find(KeyOf(i)), 0) << i;

  // A state changed in place, by key or by slot, adds nothing.
  table.Set(KeyOf(7), NameTable::kMaxState);
  const std::size_t slot = table.Slot(KeyOf(8));
  ASSERT_NE(slot, NameTable::kNowhere);
  table.SetAt(slot, 1);
  EXPECT_EQ(table.Find(KeyOf(7)), NameTable::kMaxState);
  EXPECT_EQ(table.Find(KeyOf(8)), 1);
  EXPECT_EQ(table.Size(), std::size_t(kNames));
  EXPECT_EQ(table.Slot(KeyOf(kNames)), NameTable::kNowhere);

  table.Clear();
  EXPECT_EQ(table.Find(KeyOf(1)), 0);
  EXPECT_EQ(table.Size(), 0u);
}

TEST(NameTable, FoldedKeysMeetOnlyWhenAskedTo) {
  EXPECT_EQ(NameTable::Key("Track.MP3", true), NameTable::Key("track.mp3", true));
  EXPECT_NE(NameTable::Key("Track.MP3", false), NameTable::Key("track.mp3", false));
  EXPECT_EQ(NameTable::Key("x", false) & NameTable::kMaxState, 0u) << "the state's bits are free";
}

}  // namespace
}  // namespace zav::testing
