// The seam between the windows and the modal dialogs they open: the windows
// ask through Dialogs, the program answers with real dialogs and tests answer
// in their place.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QFileSystemModel;
class QTreeView;

namespace zav {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A plain message: no icon, one "OK" button (Enter and Escape press it),
  // titled with the application's title. Centred on the screen, or over
  // `over` when given.
  virtual void ShowMessage(const QString& text, QWidget* over = nullptr) = 0;

  // The warning that asks before a choice that cannot be undone: "&Yes"
  // (default) and "&No" (Escape). True only for "&Yes".
  virtual bool ConfirmWarning(const QString& text) = 0;

  // The folder browser with `prompt` above its tree: the chosen folder's full
  // path, or an empty text when the user cancels.
  virtual QString BrowseForFolder(const QString& prompt) = 0;
};

// The dialogs the program shows.
class QtDialogs final : public Dialogs {
 public:
  void ShowMessage(const QString& text, QWidget* over = nullptr) override;
  bool ConfirmWarning(const QString& text) override;
  QString BrowseForFolder(const QString& prompt) override;

  static QtDialogs& Instance();
};

// A small folder browser: a prompt above a tree of folders only, with OK and
// Cancel. OK is enabled once a folder is selected.
class FolderBrowser : public QDialog {
  Q_OBJECT
 public:
  FolderBrowser(const QString& prompt, const QString& root, QWidget* parent = nullptr);

  // The full path of the selected folder; empty when none is.
  QString SelectedPath() const;
  QTreeView* Tree() const { return tree_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

  // The user's Desktop folder when it exists, otherwise the home folder.
  static QString DefaultRoot();

 private:
  QFileSystemModel* model_;
  QTreeView* tree_;
  QDialogButtonBox* buttons_;
};

}  // namespace zav
