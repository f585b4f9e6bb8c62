// SPDX-License-Identifier: MIT
#include "start.h"

#include <libintl.h>
#include <sys/stat.h>

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "language.h"

// The command line of zavfiles speaks as zavfiles-cli's: English, translated
// through the same gettext catalogue.
#define _(text) ::zav::CommandLineText(text)

namespace zav {

namespace {

// Exit status of a command line that cannot be followed, as zavfiles-cli's.
constexpr int kExitUsage = 2;
// Exit status when no window can be opened.
constexpr int kExitNoDisplay = 1;

QString CommandLineText(const char* english) {
  return QString::fromUtf8(::dgettext(kCommandLineDomain, english));
}

QString Shown(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// What `path` is now: 0 when it is not there, else its st_mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The file `path` with its folder's whole path, links resolved, and its own
// name as given (a link given stays that link); empty when its folder is
// not there.
std::string WholePath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return {};
  std::string whole(real);
  std::free(real);
  if (whole.back() != '/') whole += '/';
  return whole + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The folder of the whole path `path`.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

StartRequest ParseStartArguments(const std::vector<std::string>& raw_arguments) {
  // The parser works on text; the folder's bytes are taken back from the
  // argument that gave it, as its text may not be valid.
  QStringList arguments;
  for (const std::string& argument : raw_arguments) arguments << Shown(argument);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      _("Renames, in one batch, every ordinary file of one directory.\n\n"
        "Keys of the main window: Alt+C converts, Alt+E leaves, Ctrl+Z takes back\n"
        "the last run, Ctrl+H shows the history (Cronologia), from which any run\n"
        "can be taken back, F5 shows again the preview window (Anteprima), which\n"
        "lists what a conversion would do, file by file; F5 there goes back."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                _("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   _("Show the version and exit."));
  const QCommandLineOption undo_last(
      QStringLiteral("undo-last"),
      _("Open the windows on the question whether to take back the most recent run."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(undo_last);
  parser.addPositionalArgument(QStringLiteral("DIRECTORY"),
                               _("The directory the main window starts with; or files, from one "
                                 "folder or several, renamed as one run in the order given."),
                               QStringLiteral("[DIRECTORY | FILE...]"));

  StartRequest request;
  const auto usage_error = [&request](const QString& what) {
    request.action = StartRequest::Action::kUsageError;
    request.text = _("zavfiles: %1\nTry 'zavfiles --help'.\n").arg(what);
    request.mistake = what;
    return request;
  };
  if (!parser.parse(arguments)) return usage_error(parser.errorText());
  if (parser.isSet(help)) {
    // The usage line names the program as it is typed, not the path it was
    // started from; it and the headings are Qt's words, which no catalogue
    // of ours translates, so they are put in ours.
    QString text = parser.helpText();
    text = _("Usage: zavfiles [options] [DIRECTORY | FILE...]") + text.mid(text.indexOf(u'\n'));
    text.replace(QStringLiteral("\nOptions:\n"), u'\n' + _("Options:") + u'\n');
    text.replace(QStringLiteral("\nArguments:\n"), u'\n' + _("Arguments:") + u'\n');
    request.action = StartRequest::Action::kHelp;
    request.text = text;
    return request;
  }
  if (parser.isSet(version)) {
    request.action = StartRequest::Action::kVersion;
    request.text = QStringLiteral("zavfiles " ZAV_VERSION "\n");
    return request;
  }
  const QStringList positional = parser.positionalArguments();
  // Each operand's bytes, from the last arguments that gave them.
  std::vector<std::string> operands;
  std::size_t next = raw_arguments.size();
  for (qsizetype k = positional.size(); k-- > 0;) {
    while (next > 1 && Shown(raw_arguments[--next]) != positional[k]) {
    }
    operands.insert(operands.begin(), next > 0 ? raw_arguments[next] : std::string());
  }
  // One operand is the folder to start with, unless it is a file there;
  // several are files, each of them there and no directory.
  const bool one_file =
      operands.size() == 1 && ModeOf(operands[0]) != 0 && !S_ISDIR(ModeOf(operands[0]));
  if (operands.size() > 1 || one_file) {
    for (const std::string& file : operands) {
      const mode_t mode = ModeOf(file);
      if (mode == 0 || S_ISDIR(mode))
        return usage_error(_("%1 is not a file: give one directory, or files").arg(Shown(file)));
    }
    // As whole paths: the undo of the run names its folders so, and the
    // window follows the files by them.
    for (const std::string& file : operands) request.files.push_back(WholePath(file));
    request.directory = FolderOf(request.files.front());
  } else if (!operands.empty()) {
    request.directory = operands.front();
  }
  request.undo_last = parser.isSet(undo_last);
  return request;
}

int Answer(const StartRequest& request) {
  const bool error = request.action == StartRequest::Action::kUsageError;
  const QByteArray text = request.text.toLocal8Bit();
  std::fwrite(text.constData(), 1, std::size_t(text.size()), error ? stderr : stdout);
  return error ? kExitUsage : 0;
}

bool HasGraphicalSession(const std::vector<std::string>& arguments) {
  std::string platforms;
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == "-platform" || arguments[i] == "--platform") platforms = arguments[i + 1];
  if (platforms.empty() && IsSet("QT_QPA_PLATFORM")) platforms = std::getenv("QT_QPA_PLATFORM");
  const bool x11 = IsSet("DISPLAY");
  const bool wayland = IsSet("WAYLAND_DISPLAY") || IsSet("WAYLAND_SOCKET");
  if (platforms.empty()) return x11 || wayland;
  // A list ("wayland;xcb") is tried in order: one that can start is enough.
  std::string_view rest = platforms;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    std::string_view platform = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    platform = platform.substr(0, platform.find(':'));  // its options follow a ':'
    if (platform == "xcb") {
      if (x11) return true;
    } else if (platform.starts_with("wayland")) {
      if (wayland) return true;
    } else if (!platform.empty()) {
      return true;  // offscreen, vnc, eglfs and the rest need no session
    }
  }
  return false;
}

bool PlatformHasAScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

int NoGraphicalSession() {
  const QByteArray text =
      _("zavfiles: cannot open its windows: no graphical session was found.\n"
        "Start it from a desktop session (DISPLAY or WAYLAND_DISPLAY set), or rename\n"
        "from a terminal with zavfiles-cli.\n")
          .toLocal8Bit();
  std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
  return kExitNoDisplay;
}

void ExitIfThePlatformFails(bool on) {
  static QtMessageHandler previous = nullptr;
  if (!on) {
    qInstallMessageHandler(previous);
    return;
  }
  previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // Qt's own words for this ("Reinstalling the application may fix
        // this problem") mislead: ours replace them.
        if (type == QtFatalMsg) std::_Exit(NoGraphicalSession());
        if (previous) previous(type, context, message);
      });
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1/zavfiles.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace zav
