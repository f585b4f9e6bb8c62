// SPDX-License-Identifier: MIT
#include "catalogues.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace zav {

// Loads the catalogues of one language and keeps them installed while the object lives. The
// constructor hands each file to Install, which registers a translator and stores it; the
// destructor unregisters the stored ones. Qt searches the latest installed first, so the order of
// the calls is the order of precedence reversed.
WindowCatalogues::WindowCatalogues(Language language) {
  const QString ours = QString::fromStdString(CatalogueFolder("translations", "zavfiles_en.qm"));
  switch (language) {
    case Language::kItalian:
      Install(QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral("qtbase_it.qm"));
      Install(ours, QStringLiteral("zavfiles_it.qm"));
      Install(ours, QStringLiteral("zavfiles-reasons_it.qm"));
      break;
    case Language::kEnglish:
      Install(ours, QStringLiteral("zavfiles_en.qm"));
      break;
    case Language::kOwn:
      Install(ours, QStringLiteral("zavfiles-reasons_it.qm"));
      break;
  }
}

WindowCatalogues::~WindowCatalogues() {
  for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
}

void WindowCatalogues::Install(const QString& folder, const QString& file) {
  auto translator = std::make_unique<QTranslator>();
  // A missing catalogue leaves the texts as written: the program still works.
  if (!translator->load(file, folder)) return;
  QCoreApplication::installTranslator(translator.get());
  // The application keeps just a raw pointer; moving the unique_ptr leaves the translator's
  // address unchanged.
  translators_.push_back(std::move(translator));
}

}  // namespace zav
