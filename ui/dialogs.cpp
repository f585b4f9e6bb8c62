#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

namespace zav {

// Button texts are set here: a desktop's platform theme would otherwise
// replace Qt's standard ones ("&OK" for "OK").
void QtDialogs::ShowMessage(const QString& text, QWidget* over) {
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                  QMessageBox::NoButton, over);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

bool QtDialogs::ConfirmWarning(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text);
  QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

// The browser blocks nothing but itself: the main window stays enabled while
// it is open, so it runs in a local event loop instead of exec().
QString QtDialogs::BrowseForFolder(const QString& prompt) {
  FolderBrowser browser(prompt, FolderBrowser::DefaultRoot());
  QEventLoop loop;
  QObject::connect(&browser, &QDialog::finished, &loop, &QEventLoop::quit);
  browser.show();
  loop.exec();
  return browser.result() == QDialog::Accepted ? browser.SelectedPath() : QString();
}

QtDialogs& QtDialogs::Instance() {
  static QtDialogs dialogs;
  return dialogs;
}

FolderBrowser::FolderBrowser(const QString& prompt, const QString& root, QWidget* parent)
    : QDialog(parent),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      buttons_(new QDialogButtonBox(this)) {
  setWindowTitle(QStringLiteral("Browse For Folder"));
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setReadOnly(true);
  tree_->setModel(model_);
  tree_->setRootIndex(model_->setRootPath(root));
  tree_->setHeaderHidden(true);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);

  QPushButton* ok = buttons_->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons_->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setEnabled(false);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, ok] { ok->setEnabled(!SelectedPath().isEmpty()); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(prompt, this));
  layout->addWidget(tree_);
  layout->addWidget(buttons_);
  resize(320, 360);
}

QString FolderBrowser::SelectedPath() const {
  const QModelIndexList selected = tree_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return {};
  return QDir::toNativeSeparators(model_->filePath(selected.first()));
}

QString FolderBrowser::DefaultRoot() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QDir(desktop).exists()) return desktop;
  return QDir::homePath();
}

}  // namespace zav
