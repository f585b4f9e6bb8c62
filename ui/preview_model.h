// SPDX-License-Identifier: MIT
// What "&Converti" would do, row by row: the engine's own run over the
// dry-run file system, recorded and offered to a table view.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "run_request.h"

namespace zav {

// One file of the run, in run order, then the files the filters leave out.
struct PreviewRow {
  enum class State : std::uint8_t { kUnchanged, kRenamed, kRefused, kLeftOut };
  std::size_t index = 0;  // the 0-based ordinal the run gives the file; none when left out
  std::string old_name;
  std::string new_name;  // the old name when unchanged or left out
  State state = State::kUnchanged;
  std::error_code reason;  // kRefused: why the run would not rename it
  // kRenamed: the file steps aside to a temporary name of its own, so that
  // the other files of a cycle of new names can take theirs.
  bool through_temporary = false;
  bool typed = false;  // new_name was typed by hand
  std::string folder;  // of a run over a selection of files: the file's folder, "/" last
  // What is wrong with the typed name (NameListError, or a rule every name
  // keeps): "&Converti" refuses until it is mended.
  std::error_code mistake;
};

// A row is kept as its state alone: the names are made when the row is
// shown, the old one from the kept listing, the new one again by the engine,
// so a million rows cost a byte each beside the listing. A refused row's
// reason is kept apart, as few rows have one, whole as the run gave it.
struct PreviewRefusal {
  std::uint32_t line = 0;
  std::error_code reason;
};

struct PreviewResult;

// Records a run's events as the lines of `result`: one per file of the run,
// then (with Finish) one per file left out.
class PreviewRecorder final : public ProgressObserver {
 public:
  explicit PreviewRecorder(PreviewResult& result) : result_(result) {}

  // Asked before each file: true ends the run there, as a newer request
  // makes this one useless.
  std::function<bool()> stop;
  // Where the new names are kept by run index; none when the options make
  // them again from the old names.
  std::vector<std::string>* new_names = nullptr;
  // The names typed by hand the run was given, whose mistakes it keeps.
  const TypedNames* typed = nullptr;

  // Adds the lines of the files left out, after the run's; of a selection,
  // puts the lines in the order of their folders, each folder's in run order.
  void Finish();

 private:
  void FolderStarted(std::string_view directory) override;
  void Numbered(const std::vector<std::uint32_t>& ordinals) override;
  // A run over a selection: what the file at `index` is called, and its folder.
  void Name(std::size_t index, std::string_view old_name);
  void FinishSelection();
  void LeftOut(std::string_view name) override;
  void Ordered(const std::vector<std::uint32_t>& places) override;
  void Listed(std::size_t count) override;
  void Kept(std::size_t index, std::string_view name) override;
  void Renamed(std::size_t index, std::string_view old_name, std::string_view new_name) override;
  void RenameFailed(std::size_t index, std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override;
  void ThroughTemporary(std::size_t index, std::string_view old_name,
                        std::string_view temporary) override;
  bool StopRequested() override { return stop && stop(); }
  bool NamesRefused(const std::vector<NameProblem>& problems) override;

  PreviewResult& result_;
  std::size_t left_out_ = 0;
  std::uint32_t folder_ = 0;                                 // of a selection: the folder told last
  std::vector<std::pair<std::uint32_t, std::string>> left_;  // of a selection: by folder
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

// What one run over the dry-run file system found, kept whole so that a new
// one replaces it at once.
struct PreviewResult {
  std::uint64_t generation = 0;
  RenameOptions options;  // as the run applied them, to make the new names again
  DirectoryListing listing;
  // The state of each line: the run's files, then those left out.
  std::vector<PreviewRow::State> lines;
  std::vector<PreviewRefusal> refusals;          // in the order of their lines
  std::vector<std::uint32_t> through_temporary;  // the lines of such files, in order
  // The place in the listing of each line's file; none when the lines are
  // the listing's files in its order.
  std::vector<std::uint32_t> places;
  // By run index, the new names the run gave when they came from the files'
  // tags, which the old names cannot make again; empty otherwise.
  std::vector<std::string> tag_names;
  // The names typed by hand the run was given, and what is wrong with each
  // wrong one, by old name.
  TypedNameMap typed;
  std::map<std::string, std::error_code> mistakes;
  // A run over a selection of files, whose lines are no listing's: by line,
  // each file's old name, its folder (a place in `folders`) and its index in
  // the run (none when left out); its new names are in tag_names by line.
  bool selection = false;
  // With companions, by run index, the running number's ordinal of each
  // file, its set's (ProgressObserver::kNoNumber: none); empty otherwise.
  std::vector<std::uint32_t> ordinals;
  std::vector<std::string> folders;
  std::vector<std::string> old_names;
  std::vector<std::uint32_t> folder_of;
  std::vector<std::uint32_t> indexes;
  RunSummary summary;
  std::size_t counts[4] = {};
};

// The rows of a run over the dry-run file system, for a table view. Row texts
// are made only when the view asks for them. The run is made on a thread of
// the model's own (Request), so that the window keeps answering over a
// million files, or at once on the caller's (Compute).
class PreviewModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kNumber, kOldName, kNewName, kState, kColumns };
  enum class Filter { kAll, kChanged, kRefused, kLeftOut };
  // The ranges of a name cell to highlight, a QList<QPoint> of (start, length).
  static constexpr int kHighlightRole = Qt::UserRole + 1;

  // Runs over a dry-run file system that keeps what it learns of the
  // directory between runs (see DryRunCache).
  explicit PreviewModel(QObject* parent = nullptr);
  // Runs over `fs`, which answers what a rename would do; it is never asked
  // to make one.
  explicit PreviewModel(FileSystem& fs, QObject* parent = nullptr);
  ~PreviewModel() override;

  // Runs the engine over the file system for `directory` with `options` and
  // shows its rows before returning.
  // With `files`, the run is over those files alone (a selection).
  void Compute(const RenameOptions& options, std::string_view directory, TypedNameMap typed = {},
               std::vector<std::string> files = {});
  // The same on the model's thread: the rows follow, with Updated, unless a
  // newer request came first. `changed` says the directory changed since the
  // last run, so nothing learnt of it before is reused. `first`, when given,
  // runs on the model's thread before the directory is read, even when a
  // newer request takes this one's place.
  // `typed`: the names typed by hand (TForm1::TypedByHand).
  void Request(const RenameOptions& options, std::string_view directory, bool changed = false,
               std::function<void()> first = {}, TypedNameMap typed = {},
               std::vector<std::string> files = {});
  void SetFilter(Filter filter);
  Filter CurrentFilter() const { return filter_; }

  // Every row of the last run, whatever the filter shows, made on demand.
  std::vector<PreviewRow> Rows() const;
  std::size_t RowTotal() const { return result_->lines.size(); }
  // Of a run over a selection of files, the folders they lie in; else 0.
  std::size_t Folders() const { return result_->folders.size(); }
  // The row shown at `row` under the current filter.
  PreviewRow Shown(int row) const;
  const RunSummary& Summary() const { return result_->summary; }
  // The names typed by hand the rows show, and how many of them are wrong.
  const TypedNameMap& Typed() const { return result_->typed; }
  std::size_t Mistakes() const { return result_->mistakes.size(); }
  // Whether the rows show the listing holding a file named `old_name`.
  bool Lists(const std::string& old_name) const {
    return result_->listing.Find(old_name) != ListedFiles::kNone;
  }
  // The row of the file named `old_name` under the current filter; -1 when
  // it shows none.
  int RowNamed(const std::string& old_name) const;
  // Shows `new_name`, typed by hand, in the row of `old_name` until the
  // rows are computed again.
  void ShowTyped(const std::string& old_name, const std::string& new_name);
  // While held (a name is being typed in a row), newer rows wait, and come
  // once it is let go.
  void Hold(bool held);
  // The options the rows' new names were made with.
  const RenameOptions& Options() const { return result_->options; }
  std::size_t Count(PreviewRow::State state) const { return result_->counts[int(state)]; }

  // The state of a row in words, the reason of a refusal included.
  static QString StateText(const PreviewRow& row);

  // The captions of the options in effect that a name typed by hand is
  // not touched by: the steps that make names.
  static QStringList StepsPassedBy(const RenameOptions& options);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The new name of a row of the run can be typed: setData hands it on
  // with NameTyped, as bytes, and shows it at once.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // The rows of the newest request are shown, every one of them.
  void Updated();
  // A new name was typed in the row of `old_name`.
  void NameTyped(const std::string& old_name, const std::string& new_name);

 private:
  class Worker;
  Worker& Work();
  void Show(std::shared_ptr<PreviewResult> result, bool whole);
  void Select();
  int Available() const;
  void RevealStep();
  void RevealRest();
  PreviewRow RowOf(std::size_t line) const;

  std::unique_ptr<DryRunCache> own_fs_;
  FileSystem& fs_;
  DryRunCache* cache_;  // fs_ when it is one: told when the directory changed
  std::shared_ptr<PreviewResult> result_;
  // The rows the views know of: a view keeps a record per row (a table its
  // row header's sections), and a million made in one turn of the event loop
  // would stall the window, so rows beyond those shown before come in steps.
  int revealed_ = 0;
  QTimer reveal_;
  bool announce_ = false;  // Updated is due once every row is revealed
  // Last, so that its thread ends before the rows it may still hand over go.
  std::unique_ptr<Worker> worker_;
  std::vector<std::uint32_t> shown_;  // rows under a filter other than kAll
  Filter filter_ = Filter::kAll;
  bool held_ = false;
  std::shared_ptr<PreviewResult> waiting_;  // the newest rows, while held
  // Names shown as typed before the rows that take them come: the name,
  // and the first request that does.
  std::map<std::string, std::pair<std::string, std::uint64_t>> shown_typed_;
};

}  // namespace zav
