// SPDX-License-Identifier: MIT
// What "&Converti" would do, row by row: the engine's own run over the
// dry-run file system, recorded and offered to a table view.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/engine.h"

namespace zav {

// One file of the run, in run order.
struct PreviewRow {
  enum class State : std::uint8_t { kUnchanged, kRenamed, kRefused };
  std::size_t index = 0;  // the 0-based ordinal the run gives the file
  std::string old_name;
  std::string new_name;  // the old name when unchanged
  State state = State::kUnchanged;
  std::error_code reason;  // kRefused: why the run would not rename it
};

// Records a run's events as rows. The unchanged files are told by FileDone
// alone, so their names are taken from the listing the run reads.
class PreviewRecorder final : public ProgressObserver {
 public:
  PreviewRecorder(const DirectoryListing& listing, std::vector<PreviewRow>& rows)
      : listing_(listing), rows_(rows) {}

 private:
  void Listed(std::size_t count) override;
  void Renamed(std::size_t index, std::string_view old_name, std::string_view new_name) override;
  void RenameFailed(std::size_t index, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override;
  void FileDone(std::size_t index, std::size_t renamed) override;

  const DirectoryListing& listing_;
  std::vector<PreviewRow>& rows_;
  std::size_t told_ = 0;  // rows made, by a rename event or by FileDone
};

// A stretch of a shown text, in UTF-16 units.
struct TextRange {
  int start = 0;
  int length = 0;
  bool operator==(const TextRange&) const = default;
};

// A name as shown: the bytes that are UTF-8 as their characters, every other
// byte (and every control character) as "\xNN", so that no two names look
// alike; and where each character of the name starts in the text.
struct ShownName {
  QString text;
  std::vector<std::string_view> units;  // the bytes of each character
  std::vector<int> starts;              // where each begins in `text`, then text.size()
};
ShownName ShowName(std::string_view bytes);

// Which characters changed from `old_name` to `new_name`: those of the old
// name that are gone and those of the new name that are new, outside a
// longest common subsequence of their characters.
struct NameChange {
  ShownName old_shown;
  ShownName new_shown;
  std::vector<TextRange> removed;  // in old_shown.text
  std::vector<TextRange> added;    // in new_shown.text
};
NameChange CompareNames(std::string_view old_name, std::string_view new_name);

// The rows of a run over the dry-run file system, for a table view. Row texts
// are made only when the view asks for them.
class PreviewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kNumber, kOldName, kNewName, kState, kColumns };
  enum class Filter { kAll, kChanged, kRefused };
  // The ranges of a name cell to highlight, a QList<QPoint> of (start, length).
  static constexpr int kHighlightRole = Qt::UserRole + 1;

  // `fs` answers what a rename would do; it is never asked to make one.
  explicit PreviewModel(FileSystem& fs = DryRunFileSystem(), QObject* parent = nullptr);

  // Runs the engine over `fs` for `directory` with `options` and shows its rows.
  void Compute(const RenameOptions& options, std::string_view directory);
  void SetFilter(Filter filter);
  Filter CurrentFilter() const { return filter_; }

  // Every row of the last run, whatever the filter shows.
  const std::vector<PreviewRow>& Rows() const { return rows_; }
  // The row shown at `row` under the current filter.
  const PreviewRow& Shown(int row) const;
  const RunSummary& Summary() const { return summary_; }
  std::size_t Count(PreviewRow::State state) const;

  // The state of a row in words, the reason of a refusal included.
  static QString StateText(const PreviewRow& row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void Select();

  FileSystem& fs_;
  std::vector<PreviewRow> rows_;
  std::vector<std::uint32_t> shown_;  // rows under a filter other than kAll
  Filter filter_ = Filter::kAll;
  RunSummary summary_;
  std::size_t counts_[3] = {};
};

}  // namespace zav
