// SPDX-License-Identifier: MIT
// The seam between the windows and the modal dialogs they open: the windows
// ask through Dialogs, the program answers with real dialogs and tests answer
// in their place.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zav {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A plain message: no icon, one "OK" button (Enter and Escape press it),
  // titled with the application's title. Centred on the screen, or over
  // `over` when given.
  virtual void ShowMessage(const QString& text, QWidget* over = nullptr) = 0;

  // A plain message as ShowMessage's, with `lines` under it in a read-only
  // list that scrolls and can be copied: for more lines than a message holds.
  virtual void ShowMessageWithList(const QString& text, const QStringList& lines,
                                   QWidget* over = nullptr) = 0;

  // The warning that asks before a choice that cannot be undone: "&Yes"
  // (default) and "&No" (Escape). True only for "&Yes".
  virtual bool ConfirmWarning(const QString& text) = 0;

  // The folder browser with `prompt` above its tree: the chosen folder's full
  // path as the file system's bytes, or nothing when the user cancels.
  virtual std::optional<std::string> BrowseForFolder(const QString& prompt) = 0;

  // Closes the open folder browser as Cancel would; nothing when none is open.
  virtual void CancelBrowsing() = 0;
};

// The dialogs the program shows.
class QtDialogs final : public Dialogs {
 public:
  void ShowMessage(const QString& text, QWidget* over = nullptr) override;
  void ShowMessageWithList(const QString& text, const QStringList& lines,
                           QWidget* over = nullptr) override;
  bool ConfirmWarning(const QString& text) override;
  std::optional<std::string> BrowseForFolder(const QString& prompt) override;
  void CancelBrowsing() override;

  static QtDialogs& Instance();

 private:
  QDialog* browser_ = nullptr;
};

// A plain message with a list under it: the text, a read-only list of
// `lines` that scrolls and can be selected and copied, and "OK", which Enter
// and Escape press. Titled with the application's title.
class MessageWithList : public QDialog {
  Q_OBJECT
 public:
  MessageWithList(const QString& text, const QStringList& lines, QWidget* parent = nullptr);

  QLabel* Text() const { return text_; }
  QPlainTextEdit* List() const { return list_; }
  QPushButton* Ok() const { return ok_; }

 private:
  QLabel* text_;
  QPlainTextEdit* list_;
  QPushButton* ok_;
};

// A small folder browser: a prompt above a tree of folders only, with OK and
// Cancel. The tree starts from the places a Linux desktop shows; each opens
// into its folders, hidden ones left out. Nothing is selected at first, and OK
// is enabled once a folder is.
class FolderBrowser : public QDialog {
  Q_OBJECT
 public:
  // A top-level entry of the tree.
  struct Place {
    QString name;
    QString path;
    bool operator==(const Place&) const = default;
  };

  FolderBrowser(const QString& prompt, const std::vector<Place>& places, QWidget* parent = nullptr);

  // The full path of the selected folder, as the file system's bytes; empty
  // when none is. Folders whose names are not valid text are offered too.
  std::string SelectedPath() const;
  QTreeWidget* Tree() const { return tree_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

  // The home folder; those of the user's standard folders (desktop, music,
  // documents, downloads, pictures, videos, as the user-dirs configuration
  // names them) that exist and are not home itself; each folder inside
  // `volume_parents` (where mounted volumes appear); and the root.
  static std::vector<Place> Places(const QStringList& volume_parents = VolumeParents());
  // Where the desktop mounts volumes for the user: /media/USER,
  // /run/media/USER and /mnt.
  static QStringList VolumeParents();

 private:
  void ListFolders(QTreeWidgetItem* item);

  QTreeWidget* tree_;
  QDialogButtonBox* buttons_;
};

}  // namespace zav
