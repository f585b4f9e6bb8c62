// SPDX-License-Identifier: MIT
// What zavfiles is asked to do when it starts, and the application's icon.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace zav {

// The command line of zavfiles: a folder to start with, or an answer to give.
struct StartRequest {
  enum class Action { kOpen, kHelp, kVersion, kUsageError };
  Action action = Action::kOpen;
  QString directory;       // kOpen: the text the directory field starts with
  bool undo_last = false;  // kOpen: ask at once whether to take back the most recent run
  QString text;            // the help, the version, or what is wrong with the command line
};

// Parses the command line (arguments[0] is the program). Needs no
// application object, so help and version answer without a display.
StartRequest ParseStartArguments(const QStringList& arguments);

// Prints the answer to a request that opens no window (help and version on
// standard output, a usage error on standard error); returns the exit status.
int Answer(const StartRequest& request);

// The application's icon at every size it is drawn at.
QIcon ApplicationIcon();

}  // namespace zav
