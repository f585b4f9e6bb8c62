// SPDX-License-Identifier: MIT
// Names and option texts in a text field and back: the locale's file-name
// encoding both ways, so that what a field shows reaches the file system as
// the bytes it was shown from.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace zav {

inline QString FieldText(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

inline std::string FieldBytes(const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace zav
