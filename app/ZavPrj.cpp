// SPDX-License-Identifier: MIT
// Start-up: the main window first, then the hidden progress window that shows
// the runs "&Converti" asks for, the preview beside the main window and the
// history Ctrl+H opens, then the event loop until the main window is closed.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "Anteprima.h"
#include "Cronologia.h"
#include "Stato.h"
#include "ZavUnit.h"
#include "catalogues.h"
#include "language.h"
#include "start.h"

int main(int argc, char** argv) {
  // The windows speak the locale's language; the C locale keeps their own.
  // Their command line (help, usage errors) speaks as zavfiles-cli does.
  const zav::Language language =
      zav::ChooseLanguage([](const char* name) -> const char* { return std::getenv(name); });
  zav::UseCommandLineLanguage(language);
  // Help and version are answered before the application object exists, so
  // they need no display.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const zav::StartRequest early = zav::ParseStartArguments(arguments);
      early.action == zav::StartRequest::Action::kHelp ||
      early.action == zav::StartRequest::Action::kVersion) {
    return zav::Answer(early);
  }
  if (!zav::HasGraphicalSession(arguments)) return zav::NoGraphicalSession();

  zav::ExitIfThePlatformFails(true);
  QApplication application(argc, argv);
  zav::ExitIfThePlatformFails(false);
  // The application object took LC_MESSAGES back from the environment.
  zav::UseCommandLineLanguage(language);
  // Parsed again without the toolkit's own options (-platform, -style, ...),
  // which the application object took out of argv.
  const zav::StartRequest request =
      zav::ParseStartArguments(std::vector<std::string>(argv, argv + argc));
  const zav::WindowCatalogues catalogues(language);
  if (request.action != zav::StartRequest::Action::kOpen) {
    const int status = zav::Answer(request);
    // Started by a file manager on what it cannot take (a folder among the
    // files chosen), nobody reads the standard error: a window says it too.
    if (request.action == zav::StartRequest::Action::kUsageError && zav::PlatformHasAScreen())
      zav::QtDialogs::Instance().ShowMessage(request.mistake);
    return status;
  }
  QApplication::setFont(zav::WindowFont());
  QApplication::setWindowIcon(zav::ApplicationIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("zavfiles"));

  zav::FileSystem& fs = zav::PosixFileSystem();
  zav::Dialogs& dialogs = zav::QtDialogs::Instance();
  zav::TForm1 Form1(fs, dialogs);
  zav::TForm2 Form2(&Form1);
  Form1.OnConvert = [&](const zav::RunRequest& run) { Form2.Run(fs, dialogs, run); };
  if (request.files.empty())
    Form1.SetDirectory(request.directory);
  else
    Form1.SetSelection(request.files, request.directory);
  const auto journal = zav::MakePosixJournalStore(zav::DefaultJournalFolder());
  Form1.Journal = journal.get();
  const auto presets = zav::MakePosixPresetStore(zav::DefaultPresetFolder());
  Form1.Presets = presets.get();

  // Beside the main window, what its next run would do.
  zav::Anteprima preview(Form1, Form2);

  // Ctrl+H: every recorded run, any of them taken back through the progress window.
  zav::Cronologia history(dialogs, fs, zav::DryRunFileSystem(), &Form1);
  history.Journal = journal.get();
  history.OnTakeBack = [&](zav::UndoTarget& target) {
    Form2.Run(fs, dialogs,
              zav::RunRequest{Form1.FileListBox1, journal.get(),
                              zav::RunRequest::TakeBack{&target, target.run.record.directory}});
  };
  Form1.OnHistory = [&history] { history.ShowHistory(); };

  zav::ShowWithPreview(Form1, preview);
  if (request.undo_last)
    QMetaObject::invokeMethod(
        &Form1, [&Form1] { Form1.UndoLastRun(true); }, Qt::QueuedConnection);
  return QApplication::exec();
}
