// SPDX-License-Identifier: MIT
#include "cli/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace zav {
namespace {

struct EscapeCase {
  const char* what;
  std::string name;
  std::string shown;
};

TEST(QuotedNameTest, ShowsEveryNameOnOneUnambiguousLine) {
  const EscapeCase cases[] = {
      {"plain", "My Song - 01.mp3", R"("My Song - 01.mp3")"},
      {"empty", "", R"("")"},
      {"newline cannot start a line", "a\nb", R"("a\nb")"},
      {"tab and carriage return", "a\tb\r", R"("a\tb\r")"},
      {"terminal escape", "\x1b[31mred", R"("\x1b[31mred")"},
      {"other C0 and DEL", std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"quote and backslash", "say \"hi\"\\", R"("say \"hi\"\\")"},
      {"accented UTF-8 passes", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"four-byte UTF-8 passes", "\xf0\x9f\x8e\xb5", "\"\xf0\x9f\x8e\xb5\""},
      {"Latin-1 byte", "caf\xe9", R"("caf\xe9")"},
      {"cut sequence at the end", "a\xc3", R"("a\xc3")"},
      {"cut sequence before ASCII", "\xe2\x82x", R"("\xe2\x82x")"},
      {"overlong slash", "\xc0\xaf", R"("\xc0\xaf")"},
      {"surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"C1 control (CSI)",
       "a\xc2\x9b"
       "2J",
       R"("a\u009b2J")"},
      {"right-to-left override", "exe.\xe2\x80\xaetxt", R"("exe.\u202etxt")"},
      {"line separator", "a\xe2\x80\xa8z", R"("a\u2028z")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting with text shows that the function appends and does not overwrite.
    std::string out = "x";
    AppendQuotedName(out, c.name);
    EXPECT_EQ(out, "x" + c.shown);
  }
}

}  // namespace
}  // namespace zav
