// SPDX-License-Identifier: MIT
// The windows' catalogues for a language, installed on the application for
// as long as this lives.
#pragma once

#include <QTranslator>
#include <memory>
#include <vector>

#include "language.h"

namespace zav {

// Italian: Qt's own catalogue (the standard buttons), the dialogs' and the
// reasons'. English: the windows' English. Each front end's own language
// (the C locale): the reasons' Italian only, since their source is English.
class WindowCatalogues {
 public:
  explicit WindowCatalogues(Language language);
  ~WindowCatalogues();
  WindowCatalogues(const WindowCatalogues&) = delete;
  WindowCatalogues& operator=(const WindowCatalogues&) = delete;

  // How many catalogues were found and installed.
  std::size_t Installed() const { return translators_.size(); }

 private:
  void Install(const QString& folder, const QString& file);

  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace zav
