// SPDX-License-Identifier: MIT
#include "start.h"

#include <QCommandLineParser>
#include <cstdio>

namespace zav {

namespace {

// Exit status of a command line that cannot be followed, as zavfiles-cli's.
constexpr int kExitUsage = 2;

}  // namespace

StartRequest ParseStartArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Renames, in one batch, every ordinary file of one directory.\n\n"
                     "Keys of the main window: Alt+C converts, Alt+E leaves, Ctrl+Z takes back\n"
                     "the last run, F5 shows again the preview window (Anteprima), which lists\n"
                     "what a conversion would do, file by file; F5 there goes back."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  const QCommandLineOption undo_last(
      QStringLiteral("undo-last"),
      QStringLiteral("Open the windows on the question whether to take back the most recent run."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(undo_last);
  parser.addPositionalArgument(QStringLiteral("DIRECTORY"),
                               QStringLiteral("The directory the main window starts with."),
                               QStringLiteral("[DIRECTORY]"));

  StartRequest request;
  const auto usage_error = [&request](const QString& what) {
    request.action = StartRequest::Action::kUsageError;
    request.text = QStringLiteral("zavfiles: %1\nTry 'zavfiles --help'.\n").arg(what);
    return request;
  };
  if (!parser.parse(arguments)) return usage_error(parser.errorText());
  if (parser.isSet(help)) {
    // The usage line names the program as it is typed, not the path it was started from.
    const QString text = parser.helpText();
    request.action = StartRequest::Action::kHelp;
    request.text = QStringLiteral("Usage: zavfiles") + text.mid(text.indexOf(u" [options]"));
    return request;
  }
  if (parser.isSet(version)) {
    request.action = StartRequest::Action::kVersion;
    request.text = QStringLiteral("zavfiles " ZAV_VERSION "\n");
    return request;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 1) {
    return usage_error(
        QStringLiteral("one directory is opened at a time; %1 were given").arg(positional.size()));
  }
  if (!positional.isEmpty()) request.directory = positional.front();
  request.undo_last = parser.isSet(undo_last);
  return request;
}

int Answer(const StartRequest& request) {
  const bool error = request.action == StartRequest::Action::kUsageError;
  const QByteArray text = request.text.toLocal8Bit();
  std::fwrite(text.constData(), 1, std::size_t(text.size()), error ? stderr : stdout);
  return error ? kExitUsage : 0;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1/zavfiles.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace zav
