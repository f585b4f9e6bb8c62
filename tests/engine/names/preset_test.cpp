// SPDX-License-Identifier: MIT
// Presets: every option of the table comes back as it was saved; a damaged
// preset is refused whole, at its line.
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

// Bytes a text of the options can hold that a line-based file could lose.
const std::string kOddText = " a \"q\" \\ = # \n\t\r\x01\x7f caf\xc3\xa9 \xff\xe9 ";

// `option` set off its default in `o`, as far from it as the table allows.
void SetOffDefault(const OptionInfo& option, RenameOptions& o) {
  // Each kind of option is reached through its own member of OptionInfo, so a new kind needs a
  // case here before the tests that walk the table can cover it.
  switch (option.type) {
    case OptionInfo::Type::kFlag:
      o.*option.flag = true;
      break;
    case OptionInfo::Type::kText:
      o.*option.text = kOddText;
      break;
    case OptionInfo::Type::kChoice:
      // Choices are set by their place in the list, which spares this code the enum type of each
      // option. The last one is taken.
      option.set_choice(o, int(option.choices.size()) - 1);
      break;
    case OptionInfo::Type::kNumber:
      // A non-empty `automatic` marks a number that also accepts a word in place of digits. Those
      // get the automatic value, so that the word is written and read back too; the others get
      // their largest value.
      o.*option.number = option.automatic.empty() ? option.max : RenameOptions::kAutoWidth;
      break;
    case OptionInfo::Type::kList:
      // Three items, the last one empty: an item must come back even when it holds nothing, and in
      // the same order.
      o.*option.list = {"*.mp3", kOddText, ""};
      break;
    case OptionInfo::Type::kRange:
      // Both ends of the range at once: the lowest start, which is negative, and the largest
      // count.
      o.*option.range = {-std::int64_t(option.max), option.max};
      break;
  }
}

// Goes through the table first with one option set at a time, so that a failure names its option,
// and then with all of them set together. An option added to the table is covered without any
// change here.
TEST(PresetFormatTest, EveryOptionOfTheTableComesBack) {
  RenameOptions all;
  for (const OptionInfo& option : kOptionTable) {
    SCOPED_TRACE(std::string(option.spelling));
    RenameOptions one;
    SetOffDefault(option, one);
    // Without this, an option whose value equals its default would pass even if it were never
    // written.
    ASSERT_NE(one, RenameOptions{}) << "the option was not set off its default";
    SetOffDefault(option, all);
    const std::string text = WritePreset(one);
    // The newline in front ties the match to the start of a line, so a key that ends in this
    // spelling does not count.
    EXPECT_NE(text.find("\n" + std::string(option.spelling) + " = "), std::string::npos);
    RenameOptions back;
    // ParsePreset gives back a fault that is true when something is wrong, so false means the text
    // was read.
    ASSERT_FALSE(ParsePreset(text, back)) << text;
    EXPECT_EQ(back, one) << text;
  }
  RenameOptions back;
  ASSERT_FALSE(ParsePreset(WritePreset(all), back));
  EXPECT_EQ(back, all);
  // And the defaults too: a preset of nothing gives nothing.
  back = all;
  // `back` holds every option set at this point, so this passes only if reading also puts back
  // what the text does not mention.
  ASSERT_FALSE(ParsePreset(WritePreset(RenameOptions{}), back));
  EXPECT_EQ(back, RenameOptions{});
}

TEST(PresetFormatTest, AWrittenPresetIsReadableText) {
  RenameOptions o;
  o.LowerCase = true;
  // Three kinds of byte: a valid "é", which is written as it is, a byte outside UTF-8, written as
  // \xff, and a newline, written as \n so that the value stays on one line.
  o.FindText = "caf\xc3\xa9\xff\n";
  o.Include = {"*.mp3", "*.flac"};
  const std::string text = WritePreset(o);
  EXPECT_TRUE(text.starts_with("zavfiles-preset 1\n"));
  EXPECT_TRUE(text.ends_with("\nend\n"));
  EXPECT_NE(text.find("\nlower-case = on\n"), std::string::npos);
  EXPECT_NE(text.find("\nfind-text = \"caf\xc3\xa9\\xff\\n\"\n"), std::string::npos);
  EXPECT_NE(text.find("\ninclude = \"*.mp3\"\ninclude = \"*.flac\"\n"), std::string::npos);
  // The cast matters where char is signed: the bytes of "é" would be negative there and fail the
  // comparison with 0x20.
  for (const char c : text) EXPECT_TRUE(c == '\n' || std::uint8_t(c) >= 0x20) << int(c);
}

TEST(PresetFormatTest, AHandWrittenPresetNeedsOnlyWhatItChanges) {
  RenameOptions o;
  o.Swap = true;  // not in the text: back to its default
  // The text mixes what an editor or a person may leave: CRLF line ends, a comment, an empty line,
  // spaces in front of a key, and "=" with tabs or with nothing around it.
  ASSERT_FALSE(
      ParsePreset("zavfiles-preset 1\r\n"
                  "# weekly tracks\r\n"
                  "\r\n"
                  "  number-width=auto\r\n"
                  "insert\t=\ton\r\n"
                  "exclude = \"*draft*\"\r\n"
                  "end\r\n",
                  o));
  RenameOptions want;
  want.NumberWidth = RenameOptions::kAutoWidth;
  want.Insert = true;
  want.Exclude = {"*draft*"};
  EXPECT_EQ(o, want);
}

// A damaged preset leaves the options as they were, and says at which line.
TEST(PresetFormatTest, ADamagedPresetIsRefusedWholeAtItsLine) {
  const struct {
    const char* what;
    std::string text;
    PresetError error;
    // Counted from 1, with empty lines included: the bad insert-kind stands after an empty line
    // and is reported at 3. A repeated key is reported where it comes the second time, and a
    // missing end at the last line there is.
    std::size_t line;
  } cases[] = {
      {"empty", "", PresetError::kTruncated, 1},
      {"another file", "title = x\nend\n", PresetError::kNotAPreset, 1},
      {"version 0", "zavfiles-preset 0\nend\n", PresetError::kNotAPreset, 1},
      {"a newer version", "zavfiles-preset 2\nlower-case = on\nend\n", PresetError::kNewerVersion,
       1},
      {"a far newer version", "zavfiles-preset 99999999999999999999\nend\n",
       PresetError::kNewerVersion, 1},
      {"a key of a newer version",
       "zavfiles-preset 1\nlower-case = on\nnumber-prefix = \"#\"\nend\n", PresetError::kUnknownKey,
       3},
      {"no value", "zavfiles-preset 1\nlower-case\nend\n", PresetError::kBadLine, 2},
      {"a flag's value", "zavfiles-preset 1\nlower-case = yes\nend\n", PresetError::kBadValue, 2},
      {"a choice's value", "zavfiles-preset 1\n\ninsert-kind = date\nend\n", PresetError::kBadValue,
       3},
      {"a number too large", "zavfiles-preset 1\nnumber-width = 65\nend\n", PresetError::kBadValue,
       2},
      {"a negative number", "zavfiles-preset 1\nnumber-start = -1\nend\n", PresetError::kBadValue,
       2},
      {"auto where it means nothing", "zavfiles-preset 1\nnumber-step = auto\nend\n",
       PresetError::kBadValue, 2},
      {"a text unquoted", "zavfiles-preset 1\nfind-text = a\nend\n", PresetError::kBadValue, 2},
      {"a text's quote left open", "zavfiles-preset 1\nfind-text = \"a\nend\n",
       PresetError::kBadValue, 2},
      {"a text after its quote", "zavfiles-preset 1\nfind-text = \"a\" b\"\nend\n",
       PresetError::kBadValue, 2},
      {"an unknown escape", "zavfiles-preset 1\nfind-text = \"\\q\"\nend\n", PresetError::kBadValue,
       2},
      {"a short \\x", "zavfiles-preset 1\nfind-text = \"\\x4\"\nend\n", PresetError::kBadValue, 2},
      {"a key twice", "zavfiles-preset 1\nswap = on\nswap = off\nend\n", PresetError::kRepeatedKey,
       3},
      {"no end", "zavfiles-preset 1\nswap = on\n", PresetError::kTruncated, 2},
      {"cut inside a line", "zavfiles-preset 1\nswap = on\nlower-ca", PresetError::kTruncated, 3},
      {"more after the end", "zavfiles-preset 1\nend\nswap = on\n", PresetError::kBadLine, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RenameOptions o;
    // Off its default on purpose, so that a refusal that reset the options would be noticed as
    // well as one that applied half of them.
    o.BaseName = "kept";
    const RenameOptions before = o;
    const PresetFault fault = ParsePreset(c.text, o);
    EXPECT_EQ(fault.error, c.error);
    EXPECT_EQ(fault.line, c.line);
    EXPECT_EQ(o, before) << "half applied";
  }
}

// However a saved preset is cut, what is left is refused.
TEST(PresetFormatTest, EveryCutOfAPresetIsRefused) {
  RenameOptions o;
  for (const OptionInfo& option : kOptionTable) SetOffDefault(option, o);
  const std::string text = WritePreset(o);
  // The longest cut tried lacks two bytes and ends in "en". The text without only its last newline
  // is not tried.
  for (std::size_t size = 0; size + 1 < text.size(); ++size) {
    RenameOptions back;
    EXPECT_TRUE(ParsePreset(text.substr(0, size), back)) << "cut at " << size;
    EXPECT_EQ(back, RenameOptions{});
  }
}

TEST(PresetFormatTest, ANameIsOnePlainFileName) {
  // A name is judged by its bytes and need not be UTF-8. The length allowed is 200, and the row
  // with a NUL gives its size of 3, since otherwise the string would end at "a".
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"weekly", true},
      {"tracks 2026", true},
      {"caff\xc3\xa8", true},
      {"a.b", true},
      {"\xff", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"a/b", false},
      {"/", false},
      {"../up", false},
      {std::string("a\0b", 3), false},
      {"two\nlines", false},
      {std::string(200, 'n'), true},
      {std::string(201, 'n'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPresetName(c.name), c.valid);
  }
}

// Three fields tell the sources apart: FindText and Include are chosen and come from `given`,
// while Swap is set there but not chosen. NumberWidth stays 3 although `given` holds its default.
TEST(PresetFormatTest, TheOptionsGivenWinOverThePreset) {
  RenameOptions preset;
  preset.LowerCase = true;
  preset.FindText = "preset";
  preset.Include = {"*.mp3", "*.flac"};
  preset.NumberWidth = 3;
  RenameOptions given;
  given.FindText = "given";
  // A chosen list replaces the preset's list whole; the two are not joined.
  given.Include = {"*.ogg"};
  given.Swap = true;  // not chosen: the preset's stays
  OptionSet chosen;
  // Bit i of the set stands for row i of kOptionTable, so the two must be walked by the same
  // index.
  for (std::size_t i = 0; i < kOptionTable.size(); ++i)
    chosen[i] = kOptionTable[i].field == "FindText" || kOptionTable[i].field == "Include";
  RenameOptions want = preset;
  want.FindText = "given";
  want.Include = {"*.ogg"};
  EXPECT_EQ(OverrideOptions(preset, given, chosen), want);
}

}  // namespace
}  // namespace zav
