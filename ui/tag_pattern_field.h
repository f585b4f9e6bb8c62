// SPDX-License-Identifier: MIT
// The preview window's field for names made from the files' tags: the
// pattern, a menu of the fields to put into it, and what is wrong with it.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <string_view>

#include "engine/names/tag_pattern.h"

namespace zav {

class TagPatternField : public QWidget {
  Q_OBJECT
 public:
  explicit TagPatternField(QWidget* parent = nullptr);

  // The pattern as the bytes the engine takes; empty while it has a mistake,
  // so a run never starts from a pattern the engine would refuse.
  std::string Pattern() const;
  // Shows `pattern`, as a preset or the main window's options hold it.
  void SetPattern(std::string_view pattern);

  QLabel* Label;
  QLineEdit* Edit;
  QToolButton* Fields;  // its menu puts "%field%" at the cursor
  QLabel* Mistake;      // empty while the pattern is valid

 signals:
  // The pattern the engine takes changed.
  void Changed();

 private:
  // What is wrong with the pattern, in the window's words.
  static QString MistakeText(const TagPatternMistake& mistake);
  void Check();
};

}  // namespace zav
