// SPDX-License-Identifier: MIT
// The preview window: beside the main window, it shows file by file what
// "&Converti" would do with the options and the directory chosen now.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "Stato.h"
#include "ZavUnit.h"
#include "directory_watch.h"
#include "engine/engine.h"
#include "options_panel.h"
#include "preview_model.h"
#include "tag_pattern_field.h"

namespace zav {

class ChangeDelegate;

class Anteprima : public QWidget {
  Q_OBJECT
 public:
  // The key that shows the window again from the main window (and, in this
  // window, goes back to the main window).
  static constexpr Qt::Key kShortcut = Qt::Key_F5;
  // The room between the two windows' frames.
  static constexpr int kGap = 8;
  // The client size the window asks for; it may be given less.
  static constexpr int kWantedWidth = 640;
  static constexpr int kWantedHeight = 373;
  // Beside the main window, the least frame width worth taking: with less
  // room the preview takes the screen's width, over the main window, rather
  // than names cut down to a few letters.
  static constexpr int kLeastBesideWidth = 360;
  // The lines of a row: a name too long for its column goes on in the next.
  static constexpr int kNameLines = 2;

  // Follows `form1`'s options and directory, the runs and undos `form2`
  // makes, and the directory's own changes; `fs`, when given, answers what a
  // rename would do, else a dry run that keeps what it learns of the
  // directory while it does not change.
  Anteprima(TForm1& form1, TForm2& form2, FileSystem* fs = nullptr);

  // Computes the rows again once the events now waiting are handled, so that
  // a burst of changes costs one run. Waits while the window is hidden.
  void Schedule();
  // Asks for the rows now; they follow, off the event loop, with Updated.
  void Recompute();
  // Moves and sizes the window beside the main window, wholly on its screen.
  void PlaceBeside();
  // F5 here: the main window takes the keyboard again.
  void BackToMainWindow();
  // Gives the number and state columns the width their texts need; the
  // names share the rest.
  void FitColumns();
  // Whether the row's name in `column` (the old or the new one) shows whole
  // in the lines of its cell.
  bool NameShownWhole(int row, int column) const;

  // Copies the selected rows as old and new names, a row a line with a TAB
  // between them; pastes the clipboard's names, one a line, over the
  // selected rows in their order (from the one selected on, when one is),
  // or "old<TAB>new" lines onto the rows they name; gives the selected rows
  // back to the options.
  void CopyRows();
  void PasteNames();
  void RestoreSelected();

  PreviewModel* Model;
  QLabel* Counts;
  QLabel* FilterLabel;
  QComboBox* FilterBox;
  QPushButton* RestoreButton;  // "&Ripristina": the selected typed rows go back to the options
  TagPatternField* FromTags;
  QTableView* Rows;
  OptionsPanel* Panel;  // the options that have no control in the main window

 signals:
  // The rows were computed again.
  void Updated();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab into the options from the rows scrolls the option reached into sight.
  bool focusNextPrevChild(bool next) override;

 private:
  // The constructor's steps, in the order the widgets are made in: the
  // controls (the rows among them), the layout, what the model, the rows and
  // the directory's watch tell, and the shortcuts between the windows.
  void MakeControls(FileSystem* fs);
  void MakeRows();
  void LayOut();
  void ConnectModel(TForm2& form2);
  void ConnectRows();
  void ConnectDirectory();
  void MakeShortcuts();
  void ShowCounts();
  // The rows selected, in their order, that can take a typed name.
  std::vector<int> SelectedRows() const;
  void SelectionChanged();
  // A result came: typed names of files gone are dropped, and the main
  // window told how many are wrong.
  void TakeTypedResult();

  TForm1& form1_;
  ChangeDelegate* names_;  // draws the rows' cells
  QScrollArea* options_;   // holds Panel
  QTimer pending_;
  DirectoryWatch watch_;
  QTimer settle_;         // the directory's changes, told once they pause
  bool changed_ = false;  // the directory changed since the last request
  bool stale_ = true;
  bool placed_ = false;
  bool reframe_ = false;  // to be placed again at the first expose
  // The rows selected, and the current one, as their files' old names while
  // the rows are made again: up to kKeptSelection of them.
  static constexpr int kKeptSelection = 10000;
  std::vector<std::string> kept_selection_;
  std::optional<std::string> kept_current_;
};

// Shows the main window, which takes the keyboard, and the preview beside it,
// which does not, whichever of them the window system maps last.
void ShowWithPreview(QWidget& main_window, Anteprima& preview);

// Where a window of frame size `wanted` stands beside `main_frame`, `gap`
// apart, wholly inside `available` and not over the main window: on the right
// when it fits there, else on the left, else on the roomier side, narrowed.
QRect FrameBeside(const QRect& main_frame, const QRect& available, const QSize& wanted, int gap);

}  // namespace zav
