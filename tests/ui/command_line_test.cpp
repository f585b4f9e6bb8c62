// SPDX-License-Identifier: MIT
// The main window and zavfiles-cli ask the engine for the same run: the same
// choices set on the window's controls and spelled on the command line give
// the same options and leave the same directory.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/support/cli_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"
#include "tests/ui/ui_test_support.h"

namespace zav::testing {
namespace {

void ClickItem(ZavRadioGroup* group, int index) {
  QRadioButton* button = group->Button(index);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

TEST(WindowAndCommandLine, SameOptionsAndSameResult) {
  const std::vector<std::string> names = {
      "01_intro-(live).MP3", "artist_-_title.ogg", "B_side ii.wav", "c-3d  mix.flac",
      "2d_or_not_2d.txt",    ".hidden_file",       "zz_top",        "Artist - Title.mp3"};
  auto tick = [](ZavCheckBox* TForm1::*box) {
    return [box](TForm1& form) { ClickIndicator(form.*box); };
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::function<void(TForm1&)>> clicks;
  };
  const Case cases[] = {
      {{"--underscores-to-spaces", "--word-initials", "--nd-to-upper", "--roman-to-upper",
        "--upper-in-parentheses", "--collapse-spaces", "--swap", "--insert",
        "--insert-position=end", "--separator-kind=space-hyphen-space"},
       {tick(&TForm1::CheckBox1), tick(&TForm1::CheckBox8), tick(&TForm1::CheckBox6),
        tick(&TForm1::CheckBox7), tick(&TForm1::CheckBox9), tick(&TForm1::CheckBox10),
        tick(&TForm1::CheckBox14), tick(&TForm1::CheckBox11),
        [](TForm1& f) { ClickItem(f.RadioGroup2, 1); },
        [](TForm1& f) { ClickItem(f.RadioGroup3, 1); }}},
      {{"--rename-all", "--base-name=Disc", "--separator-kind=custom", "--custom-separator=_",
        "--lower-case"},
       {tick(&TForm1::CheckBox12), [](TForm1& f) { f.Edit5->setText(QStringLiteral("Disc")); },
        [](TForm1& f) { ClickItem(f.RadioGroup3, 2); },
        [](TForm1& f) { f.Edit4->setText(QStringLiteral("_")); }, tick(&TForm1::CheckBox2)}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    TempDir cli_dir, window_dir;
    cli_dir.AddFiles(names);
    window_dir.AddFiles(names);

    // The window's run, "&Converti" pressed and the progress window closed
    // at its end; the options are read off the run it asks for.
    Windows windows;
    for (const auto& click : c.clicks) click(windows.form1);
    windows.form1.Edit6->setText(QString::fromStdString(window_dir.path()));
    std::optional<RenameOptions> asked;
    const auto run = windows.form1.OnConvert;
    windows.form1.OnConvert = [&](const RunRequest& request) {
      asked = std::get<RunRequest::Rename>(request.what).options;
      run(request);
    };
    windows.Convert();
    ASSERT_TRUE(asked.has_value()) << "the window did not ask for a run";

    std::vector<std::string> args = c.args;
    args.push_back(cli_dir.path());
    // The window sets what "rename all" implies on its controls; the command
    // line leaves it to the engine. The run applies the same options.
    EXPECT_EQ(EffectiveOptions(ParsedOptions(args)), EffectiveOptions(*asked));
    EXPECT_EQ(RunCliWith(args).status, kExitOk);
    EXPECT_EQ(Snapshot(cli_dir.path()), Snapshot(window_dir.path()));
    EXPECT_NE(cli_dir.Names(), std::set<std::string>(names.begin(), names.end()));
  }
}

}  // namespace
}  // namespace zav::testing
