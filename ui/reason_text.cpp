// SPDX-License-Identifier: MIT
#include "reason_text.h"

#include <QCoreApplication>

#include "engine/fs/own_folder.h"
#include "field_text.h"
#include "reasons.h"

namespace zav {

QString ReasonText(std::error_code reason) {
  // The reasons' catalogue is the command line's .po made into a .qm: its
  // English words are the source, and its messages have no context.
  if (const char* english = ReasonEnglish(reason)) return QCoreApplication::translate("", english);
  return QString::fromLocal8Bit(reason.message().c_str());
}

QString ReasonText(std::error_code reason, const std::string& folder) {
  if (reason.category() != OwnFolderCategory()) return ReasonText(reason);
  return QStringLiteral("%1 (\"%2\")").arg(ReasonText(reason), FieldText(folder));
}

}  // namespace zav
