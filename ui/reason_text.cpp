// SPDX-License-Identifier: MIT
#include "reason_text.h"

#include <QCoreApplication>

#include "engine/engine.h"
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

QString RegexMistakeText(const RegexMistake& mistake) {
  const QString words =
      QString::fromUtf8(mistake.message.data(), qsizetype(mistake.message.size()));
  const QString at = QString::number(mistake.offset);
  if (mistake.where == RegexMistake::Where::kReplacement)
    return QCoreApplication::translate(
               "zav::RegexMistake",
               "Il testo di \"con\" non va con l'espressione regolare (al carattere %1): %2.")
        .arg(at, words);
  return QCoreApplication::translate(
             "zav::RegexMistake",
             "L'espressione regolare di \"Sostituisci\" non è valida (al carattere %1): %2.")
      .arg(at, words);
}

}  // namespace zav
