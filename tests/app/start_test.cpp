// SPDX-License-Identifier: MIT
// The zavfiles command line, and the icon its windows carry.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/start.h"
#include "tests/support/temp_dir.h"

namespace zav {
namespace {

using Action = StartRequest::Action;

// Parsing happens in this process and opens no window. The relative names in the rows count on the
// tests' working directory holding no files called album, a or b: a name that is a file there
// would be taken as a selection, as the next test shows.
TEST(StartArguments, EachCommandLineGetsItsAction) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    std::string directory;
  };
  // The \x bytes are not valid UTF-8, so these rows fail if the parser passes a folder's name
  // through a text type on the way. A single name that does not exist still opens; two such names
  // are a usage error.
  const Case cases[] = {
      {"nothing", {}, Action::kOpen, ""},
      {"a folder", {"/home/u/Música dí"}, Action::kOpen, "/home/u/Música dí"},
      {"a folder whose name is not text, kept as its bytes",
       {"My Music \xe9t\xe9"},
       Action::kOpen,
       "My Music \xe9t\xe9"},
      {"the same, after --undo-last", {"--undo-last", "\xff\xfe"}, Action::kOpen, "\xff\xfe"},
      {"a relative folder, kept as typed", {"album"}, Action::kOpen, "album"},
      {"a folder named like an option, after --", {"--", "-v"}, Action::kOpen, "-v"},
      {"--help", {"--help"}, Action::kHelp, ""},
      {"-h", {"-h"}, Action::kHelp, ""},
      {"--version", {"--version"}, Action::kVersion, ""},
      {"-v", {"-v"}, Action::kVersion, ""},
      {"help beside a folder", {"album", "--help"}, Action::kHelp, ""},
      {"two names, neither there", {"a", "b"}, Action::kUsageError, ""},
      {"an unknown option", {"--bogus", "album"}, Action::kUsageError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first element fills the place of argv[0], so each row lists just what a person types
    // after the program's name.
    std::vector<std::string> arguments{"zavfiles"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const StartRequest request = ParseStartArguments(arguments);
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.directory, c.directory);
    // Checked both ways: help, version and usage errors must carry a text to print, and a request
    // to open must carry none.
    EXPECT_EQ(request.text.isEmpty(), c.action == Action::kOpen);
  }
}

// Files given (a file manager's selection) are the files to start with, in
// their order, each by its folder's whole path; one file alone is one too.
// A directory or a name not there among several is refused.
TEST(StartArguments, FilesGivenAreTheSelectionToStartWith) {
  const testing::TempDir dir;
  dir.AddDirectory("A");
  dir.AddDirectory("B");
  dir.AddFiles({"A/x.jpg", "B/y.jpg"});
  // The expected paths are built from the resolved root, since the temporary directory may itself
  // lie behind a symbolic link. With a null buffer realpath allocates the result, which is freed
  // once copied; the null check comes first because a std::string cannot be made from null.
  char* real = ::realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string root(real);
  std::free(real);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    std::vector<std::string> files;
    std::string directory;
  };
  // The directory is that of the first file given, not the first in byte order: B/y.jpg before
  // A/x.jpg gives root/B. The spelling A/../A/x.jpg must come back as root/A/x.jpg. A refusal
  // leaves both files and directory empty, even when the first name was a good file.
  const Case cases[] = {
      {"one file", {dir / "B/y.jpg"}, Action::kOpen, {root + "/B/y.jpg"}, root + "/B"},
      {"files of two folders, in their order",
       {dir / "B/y.jpg", dir / "A/../A/x.jpg"},
       Action::kOpen,
       {root + "/B/y.jpg", root + "/A/x.jpg"},
       root + "/B"},
      {"a folder among them", {dir / "A/x.jpg", dir / "B"}, Action::kUsageError, {}, ""},
      {"a file not there among them",
       {dir / "A/x.jpg", dir / "A/z.jpg"},
       Action::kUsageError,
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"zavfiles"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const StartRequest request = ParseStartArguments(arguments);
    // On a mismatch the request's text is shown, as it holds the reason for a refusal.
    EXPECT_EQ(request.action, c.action) << request.text.toStdString();
    EXPECT_EQ(request.files, c.files);
    EXPECT_EQ(request.directory, c.directory);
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
  // Help and version run with the display variables removed, so they must answer before any window
  // system is needed. The usage error runs offscreen, so that its status 2 cannot be mistaken for
  // the 1 of a missing display.
  const Case cases[] = {
      {"--help", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", 0, true},
      {"--version", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", 0, true},
      {"a b", "env QT_QPA_PLATFORM=offscreen", 2, false},
  };
  const testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The / binds tighter than the +, so each dir / "name" is a whole path before it is joined to
    // the text. The quotes keep a path with spaces one word for the shell.
    const std::string command = std::string(c.environment) + " " + ZAV_PROGRAM + " " + c.arguments +
                                " >'" + dir / "out" + "' 2>'" + dir / "err" + "'";
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512, hence the macros.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    // Together the two checks want exactly one stream written to: a stray warning on standard
    // error fails the help row too.
    EXPECT_EQ(dir.Read("out").empty(), !c.on_stdout);
    EXPECT_EQ(dir.Read("err").empty(), c.on_stdout) << dir.Read("err");
  }
  ASSERT_EQ(std::system((std::string(ZAV_PROGRAM) + " --version >'" + dir / "out" + "'").c_str()),
            0);
  EXPECT_EQ(dir.Read("out"), "zavfiles " ZAV_VERSION "\n");
}

// Without a display the program says that it needs a graphical session and
// exits with 1, instead of aborting; help and version still answer.
TEST(StartArguments, WithoutADisplayTheProgramSaysSoAndExits) {
  struct Case {
    const char* name;
    const char* environment;
    const char* arguments;
    int status;
  };
  // QT_QPA_PLATFORM is cleared as well, since an inherited "offscreen" would let the program start
  // without a display. WAYLAND_SOCKET is another way for a client to reach a compositor.
  const char* const none = "env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM";
  // The row with DISPLAY=:64999 has the variable set but no server behind it, so finding the
  // variable set is not enough to pass.
  const Case cases[] = {
      {"no display at all", none, "/tmp", 1},
      {"X11 asked for, no display", "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb", "", 1},
      {"Wayland asked for, no display",
       "env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET DISPLAY= QT_QPA_PLATFORM=wayland", "", 1},
      {"-platform xcb, no display", none, "-platform xcb", 1},
      {"a display named that cannot be reached",
       "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:64999", "", 1},
      {"--help", none, "--help", 0},
      {"--version", none, "--version", 0},
  };
  const testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = std::string(c.environment) + " " + ZAV_PROGRAM + " " + c.arguments +
                                " >'" + dir / "out" + "' 2>'" + dir / "err" + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), c.status) << dir.Read("err");
    if (c.status != 1) continue;
    EXPECT_EQ(dir.Read("out"), "");
    EXPECT_NE(dir.Read("err").find("no graphical session"), std::string::npos) << dir.Read("err");
    // "Reinstalling" belongs to the message Qt itself prints before it aborts for want of a
    // platform plugin; its absence shows that the program answered first.
    EXPECT_EQ(dir.Read("err").find("Reinstalling"), std::string::npos) << dir.Read("err");
  }
}

// The program's own command line speaks as zavfiles-cli does: Italian under
// an Italian locale (generated on the machine or not), English otherwise.
TEST(StartArguments, TheProgramSpeaksTheLocalesLanguage) {
  struct Case {
    std::string environment;
    const char* arguments;
    const char* expected;  // on standard output, else standard error
    bool on_stdout;
  };
  // This lacks the leading env so that the locale's assignments can follow the -u options in one
  // env command.
  const char* const none = "-u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM";
  const std::string it = std::string("env ") + none + " LANG=it_IT.UTF-8";
  const std::string c = std::string("env ") + none + " LANG=C";
  const std::string de = std::string("env ") + none + " LANG=de_DE.UTF-8";
  // The row with LANGUAGE=it under LANG=C must stay English, as LANGUAGE is ignored in the C
  // locale. Rows with no arguments and no display reach the message about the windows, while "a b"
  // runs offscreen to reach the usage error.
  const Case cases[] = {
      {it, "--help", "Uso: zavfiles [opzioni] [DIRECTORY | FILE...]\nRinomina,", true},
      {it, "--help", "\nOpzioni:\n  -h, --help     Mostra questo aiuto ed esce.", true},
      {it, "--help", "\nArgomenti:\n  DIRECTORY      La directory", true},
      {"env LANG=it_IT.UTF-8 QT_QPA_PLATFORM=offscreen", "a b",
       "zavfiles: a non è un file: indica una directory, o dei file\nProva", false},
      {it, "", "zavfiles: impossibile aprire le finestre", false},
      {c, "--help", "Usage: zavfiles [options] [DIRECTORY | FILE...]\nRenames,", true},
      {c, "--help", "\nOptions:\n  -h, --help     Show this help and exit.", true},
      {c + " LANGUAGE=it", "--help", "\nArguments:\n  DIRECTORY      The directory", true},
      {de, "--help", "Usage: zavfiles [options]", true},
      {"env LANG=C QT_QPA_PLATFORM=offscreen", "a b",
       "zavfiles: a is not a file: give one directory, or files\nTry", false},
      {c, "", "zavfiles: cannot open its windows", false},
  };
  const testing::TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.environment + " " + k.arguments);
    const std::string command = k.environment + " " + ZAV_PROGRAM + " " + k.arguments + " >'" +
                                dir / "out" + "' 2>'" + dir / "err" + "'";
    // Just a failure to start the shell is checked, because the rows end with different statuses:
    // 0 for help, 2 for a usage error, 1 without a display.
    ASSERT_NE(std::system(command.c_str()), -1) << "no shell to run " << command;
    const std::string shown = dir.Read(k.on_stdout ? "out" : "err");
    EXPECT_NE(shown.find(k.expected), std::string::npos) << shown;
  }
}

TEST(ApplicationIcon, HasEverySizeItIsDrawnAt) {
  const QIcon icon = ApplicationIcon();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    // QIcon does not scale a pixmap up beyond its source, so an icon lacking the 256 size would
    // give a smaller one here.
    EXPECT_EQ(icon.pixmap(size).size(), QSize(size, size));
    // A pixmap of the right size may still be blank, so the centre pixel, (11, 11) at size 22,
    // must not be fully transparent.
    EXPECT_NE(icon.pixmap(size).toImage().pixelColor(size / 2, size / 2).alpha(), 0);
  }
}

}  // namespace
}  // namespace zav
