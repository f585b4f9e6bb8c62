// SPDX-License-Identifier: MIT
// The zavfiles command line, and the icon its windows carry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "app/start.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using Action = StartRequest::Action;

TEST(StartArguments, EachCommandLineGetsItsAction) {
  struct Case {
    const char* name;
    QStringList arguments;
    Action action;
    QString directory;
  };
  const Case cases[] = {
      {"nothing", {}, Action::kOpen, ""},
      {"a folder", {"/home/u/Música dí"}, Action::kOpen, "/home/u/Música dí"},
      {"a relative folder, kept as typed", {"album"}, Action::kOpen, "album"},
      {"a folder named like an option, after --", {"--", "-v"}, Action::kOpen, "-v"},
      {"--help", {"--help"}, Action::kHelp, ""},
      {"-h", {"-h"}, Action::kHelp, ""},
      {"--version", {"--version"}, Action::kVersion, ""},
      {"-v", {"-v"}, Action::kVersion, ""},
      {"help beside a folder", {"album", "--help"}, Action::kHelp, ""},
      {"two folders", {"a", "b"}, Action::kUsageError, ""},
      {"an unknown option", {"--bogus", "album"}, Action::kUsageError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartRequest request = ParseStartArguments(QStringList{"zavfiles"} + c.arguments);
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.directory, c.directory);
    EXPECT_EQ(request.text.isEmpty(), c.action == Action::kOpen);
  }
}

// The built program: help and version need no display and go to standard
// output; a usage error goes to standard error with status 2.
TEST(StartArguments, TheProgramAnswersAndExits) {
  struct Case {
    const char* arguments;
    const char* environment;
    int status;
    bool on_stdout;
  };
  const Case cases[] = {
      {"--help", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", 0, true},
      {"--version", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", 0, true},
      {"a b", "env QT_QPA_PLATFORM=offscreen", 2, false},
  };
  const testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = std::string(c.environment) + " " + ZAV_PROGRAM + " " + c.arguments +
                                " >'" + dir / "out" + "' 2>'" + dir / "err" + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(dir.Read("out").empty(), !c.on_stdout);
    EXPECT_EQ(dir.Read("err").empty(), c.on_stdout) << dir.Read("err");
  }
  std::system((std::string(ZAV_PROGRAM) + " --version >'" + dir / "out" + "'").c_str());
  EXPECT_EQ(dir.Read("out"), "zavfiles " ZAV_VERSION "\n");
}

TEST(ApplicationIcon, HasEverySizeItIsDrawnAt) {
  const QIcon icon = ApplicationIcon();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(icon.pixmap(size).size(), QSize(size, size));
    EXPECT_NE(icon.pixmap(size).toImage().pixelColor(size / 2, size / 2).alpha(), 0);
  }
}

}  // namespace
}  // namespace zav
