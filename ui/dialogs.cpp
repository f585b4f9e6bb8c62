// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <pwd.h>
#include <unistd.h>

#include <QCollator>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "engine/engine.h"

namespace zav {
namespace {

// A text that Qt's own catalogue (qtbase_*.qm) translates, in Qt's context
// for it; lupdate does not collect it into ours.
QString QtText(const char* context, const char* text) {
  // Looked up at each call, so a catalogue has to be installed before the dialog is built; with no
  // match the English source text comes back.
  return QCoreApplication::translate(context, text);
}

// The dialogs' own texts are the English of the standard dialogs they stand
// for, as the windows show them under the C locale; zavfiles_it.ts gives the
// Italian.
QString DialogText(const char* text) {
  // Callers wrap their literals in QT_TRANSLATE_NOOP with this same context, since lupdate cannot
  // collect a text that reaches translate() through a variable.
  return QCoreApplication::translate("zav::Dialogs", text);
}

}  // namespace

// Button texts are set here: a desktop's platform theme would otherwise
// replace Qt's standard ones ("&OK" for "OK").
void QtDialogs::ShowMessage(const QString& text, QWidget* over) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                  QMessageBox::NoButton, over);
  QPushButton* ok = box.addButton(QtText("QPlatformTheme", "OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

void QtDialogs::ShowMessageWithList(const QString& text, const QStringList& lines, QWidget* over) {
  MessageWithList box(text, lines, over);
  box.exec();
}

bool QtDialogs::ConfirmWarning(const QString& text) {
  QMessageBox box(QMessageBox::Warning, DialogText(QT_TRANSLATE_NOOP("zav::Dialogs", "Warning")),
                  text);
  QPushButton* yes = box.addButton(QtText("QPlatformTheme", "&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QtText("QPlatformTheme", "&No"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  // Escape and the window's close button count as "No", so dismissing the warning never confirms
  // it.
  box.setEscapeButton(no);
  box.exec();
  // With buttons added by hand exec() returns an opaque value, so the answer is found by comparing
  // the clicked button.
  return box.clickedButton() == yes;
}

// The browser blocks nothing but itself: the main window stays enabled while
// it is open, so it runs in a local event loop instead of exec().
std::optional<std::string> QtDialogs::BrowseForFolder(const QString& prompt) {
  FolderBrowser browser(prompt, FolderBrowser::Places());
  QEventLoop loop;
  // OK, Cancel, Escape and closing the window all end in finished, so the local loop stops
  // whichever way the browser goes.
  QObject::connect(&browser, &QDialog::finished, &loop, &QEventLoop::quit);
  // Lets CancelBrowsing reach a browser that lives on this stack frame; the pointer is cleared as
  // soon as the loop ends, before the browser is destroyed.
  browser_ = &browser;
  browser.show();
  loop.exec();
  browser_ = nullptr;
  if (browser.result() != QDialog::Accepted) return std::nullopt;
  return browser.SelectedPath();
}

void QtDialogs::CancelBrowsing() {
  // reject() emits finished, which tells the loop in BrowseForFolder to quit; that call then
  // returns nullopt once control is back in its loop.
  if (browser_) browser_->reject();
}

QtDialogs& QtDialogs::Instance() {
  // One shared object, so that CancelBrowsing called through it finds the browser that
  // BrowseForFolder opened through it.
  static QtDialogs dialogs;
  return dialogs;
}

namespace {

constexpr int kPathRole = Qt::UserRole;  // the path's bytes, a QByteArray
// True once ListFolders has handled the item; an item where it was never set reads as false.
constexpr int kListedRole = Qt::UserRole + 1;

// Names are bytes; they become text only to be shown.
QString Shown(const QByteArray& bytes) {
  // Bytes that are not valid text are replaced in the result, so it cannot be turned back into the
  // path; kPathRole keeps the original for that.
  return QFile::decodeName(bytes);
}

// The item is returned without a parent: the caller must add it to a tree or to another item,
// which then owns it.
QTreeWidgetItem* FolderItem(const QString& name, const QByteArray& path, const QIcon& icon) {
  auto* item = new QTreeWidgetItem(QStringList{name});
  item->setData(0, kPathRole, path);
  item->setIcon(0, icon);
  item->setToolTip(0, Shown(path));
  // Whether it holds folders is found out when it is first opened.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

QString UserName() {
  QString name = qEnvironmentVariable("USER");
  if (name.isEmpty()) {
    // The name is copied at once because getpwuid's result lies in storage that a later call may
    // overwrite. When this lookup fails too, the name stays empty and VolumeParents copes with
    // that.
    if (const passwd* entry = getpwuid(geteuid())) name = QString::fromLocal8Bit(entry->pw_name);
  }
  return name;
}

// The folders directly inside `path`, hidden ones left out, read through the
// engine's file system so that every name comes as its bytes.
std::vector<std::string> Subfolders(const QByteArray& path) {
  struct Folders final : EntrySink {
    std::vector<std::string> names;
    void OnEntry(std::string_view name, EntryKind kind, std::uint64_t) override {
      // The empty test must come first, as front() needs at least one character. The name is
      // copied, since a string_view does not own its bytes.
      if (kind == EntryKind::kDirectory && !name.empty() && name.front() != '.')
        names.emplace_back(name);
    }
  } folders;
  std::unique_ptr<Directory> directory;
  // A true result means the folder could not be opened; it then counts as having no subfolders and
  // no error is shown.
  if (PosixFileSystem().OpenDirectory(path.toStdString(), directory)) return {};
  (void)directory->List(folders);
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // list would be copied.
  return std::move(folders.names);
}

}  // namespace

MessageWithList::MessageWithList(const QString& text, const QStringList& lines, QWidget* parent)
    : QDialog(parent),
      text_(new QLabel(text, this)),
      list_(new QPlainTextEdit(this)),
      ok_(new QPushButton(QtText("QPlatformTheme", "OK"), this)) {
  setWindowTitle(QGuiApplication::applicationDisplayName());
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  list_->setReadOnly(true);
  // Each entry stays on one row however long it is; the list scrolls sideways instead.
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  list_->setPlainText(lines.join(QLatin1Char('\n')));
  list_->setAccessibleName(tr("Elenco completo"));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(ok_, QDialogButtonBox::AcceptRole);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(480, 360);
  // Puts the keyboard on OK rather than on the list, which comes earlier in the tab order.
  ok_->setFocus();
}

FolderBrowser::FolderBrowser(const QString& prompt, const std::vector<Place>& places,
                             QWidget* parent)
    : QDialog(parent), tree_(new QTreeWidget(this)), buttons_(new QDialogButtonBox(this)) {
  setWindowTitle(DialogText(QT_TRANSLATE_NOOP("zav::Dialogs", "Browse For Folder")));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  const QFileIconProvider icons;
  for (const Place& place : places) {
    const QIcon icon = icons.icon(place.path == QDir::rootPath() ? QFileIconProvider::Computer
                                                                 : QFileIconProvider::Folder);
    // Place holds its path as text; from here on the tree works with bytes, and ListFolders
    // extends them.
    tree_->addTopLevelItem(FolderItem(place.name, QFile::encodeName(place.path), icon));
  }
  // Top-level items start without children; opening one fills it through ListFolders, and the
  // items added there are filled the same way in turn.
  connect(tree_, &QTreeWidget::itemExpanded, this, &FolderBrowser::ListFolders);

  QPushButton* ok =
      buttons_->addButton(QtText("QPlatformTheme", "OK"), QDialogButtonBox::AcceptRole);
  buttons_->addButton(QtText("QPlatformTheme", "Cancel"), QDialogButtonBox::RejectRole);
  // Nothing is selected yet. The selection handler below enables OK as soon as SelectedPath gives
  // a path, and disables it again if the selection is cleared.
  ok->setEnabled(false);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this,
          [this, ok] { ok->setEnabled(!SelectedPath().empty()); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(prompt, this));
  layout->addWidget(tree_);
  layout->addWidget(buttons_);
  resize(320, 360);
}

std::string FolderBrowser::SelectedPath() const {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (selected.isEmpty()) return {};
  // The tree allows a single selection, so the first item is the only one.
  return selected.first()->data(0, kPathRole).toByteArray().toStdString();
}

// Folders are listed when first opened, so that the tree costs nothing for
// the parts nobody opens.
void FolderBrowser::ListFolders(QTreeWidgetItem* item) {
  if (item->data(0, kListedRole).toBool()) return;
  // Marked before reading, so a folder is read once, even if it turns out empty or unreadable.
  // Closing and reopening it shows the same children, not later changes on disk.
  item->setData(0, kListedRole, true);
  QByteArray path = item->data(0, kPathRole).toByteArray();
  // Child paths are made by appending the name, so exactly one slash is needed: "/mnt" becomes
  // "/mnt/" and gives "/mnt/disk", while the root stays "/" and gives "/mnt", not "//mnt".
  if (!path.endsWith('/')) path += '/';
  struct Folder {
    QString shown;
    std::string name;
  };
  std::vector<Folder> folders;
  // Braced initialisers are evaluated left to right, so the shown text is made before the name is
  // moved away.
  for (std::string& name : Subfolders(path))
    folders.push_back({Shown(QByteArray::fromStdString(name)), std::move(name)});
  QCollator order;
  order.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(folders.begin(), folders.end(), [&order](const Folder& a, const Folder& b) {
    const int by_text = order.compare(a.shown, b.shown);
    // Names the collator holds equal are ordered by their bytes: if "Music" and "music" tie,
    // "Music" comes first, as 'M' is 0x4D and 'm' 0x6D. This keeps the order the same whatever
    // order the directory was read in.
    return by_text != 0 ? by_text < 0 : a.name < b.name;
  });
  const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
  QList<QTreeWidgetItem*> children;
  children.reserve(qsizetype(folders.size()));
  for (const Folder& folder : folders)
    children.append(FolderItem(folder.shown, path + QByteArray::fromStdString(folder.name), icon));
  item->addChildren(children);
  // The arrow was shown before the contents were known; now it disappears if no folder was found.
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::vector<FolderBrowser::Place> FolderBrowser::Places(const QStringList& volume_parents) {
  const QString home = QDir::homePath();
  std::vector<Place> places{{QtText("QStandardPaths", "Home"), home}};
  for (QStandardPaths::StandardLocation location :
       {QStandardPaths::DesktopLocation, QStandardPaths::MusicLocation,
        QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
        QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
    // A standard folder set to home itself is switched off.
    const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
    const QFileInfo folder(path);
    // An empty path means that Qt could not determine the location. Cleaning the path above lets a
    // trailing slash not hide that it equals home.
    if (path.isEmpty() || path == home || !folder.isDir()) continue;
    places.push_back({folder.fileName(), path});
  }
  for (const QString& parent : volume_parents) {
    // A parent that does not exist gives an empty list, so the candidates from VolumeParents need
    // no check beforehand.
    const QFileInfoList volumes =
        QDir(parent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& volume : volumes)
      places.push_back({volume.fileName(), volume.absoluteFilePath()});
  }
  // The root comes last and is added unconditionally, so folders outside the other places can
  // still be reached.
  places.push_back(
      {DialogText(QT_TRANSLATE_NOOP("zav::Dialogs", "File System")), QDir::rootPath()});
  return places;
}

QStringList FolderBrowser::VolumeParents() {
  const QString user = UserName();
  QStringList parents;
  // Without a name the paths would be "/media/" and "/run/media/" themselves, whose entries may be
  // users' folders rather than volumes, so both are left out and just /mnt remains.
  if (!user.isEmpty())
    parents << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
  parents << QStringLiteral("/mnt");
  return parents;
}

}  // namespace zav
