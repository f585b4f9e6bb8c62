// SPDX-License-Identifier: MIT
#include "reason_text.h"

#include <QCoreApplication>

#include "reasons.h"

namespace zav {

QString ReasonText(std::error_code reason) {
  // The reasons' catalogue is the command line's .po made into a .qm: its
  // English words are the source, and its messages have no context.
  if (const char* english = ReasonEnglish(reason)) return QCoreApplication::translate("", english);
  return QString::fromLocal8Bit(reason.message().c_str());
}

}  // namespace zav
