// SPDX-License-Identifier: MIT
// What zavfiles is asked to do when it starts, and the application's icon.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace zav {

// The command line of zavfiles: a folder or files to start with, or an
// answer to give.
struct StartRequest {
  enum class Action { kOpen, kHelp, kVersion, kUsageError };
  Action action = Action::kOpen;
  std::string directory;  // kOpen: the folder to start with, its bytes as given
  // kOpen: the files to start with (a file manager's selection), their bytes
  // as given and in its order; `directory` is then the first one's folder.
  std::vector<std::string> files;
  bool undo_last = false;  // kOpen: ask at once whether to take back the most recent run
  QString text;            // the help, the version, or what is wrong with the command line
  QString mistake;         // kUsageError: what is wrong, in a sentence of its own
};

// Parses the command line (arguments[0] is the program), each argument as
// its bytes. Needs no application object, so help and version answer without
// a display.
StartRequest ParseStartArguments(const std::vector<std::string>& arguments);

// Whether the platform Qt would start on (`-platform` among `arguments`, else
// QT_QPA_PLATFORM, else Wayland or X11) has a display to start on. Qt aborts
// when it has none.
bool HasGraphicalSession(const std::vector<std::string>& arguments);

// Whether the application's platform shows its windows to a user (not the
// offscreen or minimal platforms, which nobody sees).
bool PlatformHasAScreen();

// Says on standard error that the windows need a graphical session; returns
// the exit status.
int NoGraphicalSession();

// While `on`, around the making of the application object: a platform that
// still fails to start (a display named but not reachable) ends the program
// as NoGraphicalSession does, instead of aborting it.
void ExitIfThePlatformFails(bool on);

// Prints the answer to a request that opens no window (help and version on
// standard output, a usage error on standard error); returns the exit status.
int Answer(const StartRequest& request);

// The application's icon at every size it is drawn at.
QIcon ApplicationIcon();

}  // namespace zav
