// SPDX-License-Identifier: MIT
#include "preview_model.h"

#include <QList>
#include <QPoint>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "reason_text.h"

namespace zav {

namespace {

// The rows a view is told of in one turn of the event loop: few enough that
// the view's own record of them takes a few milliseconds.
constexpr int kRowsPerTurn = 1 << 16;

}  // namespace

void PreviewRecorder::LeftOut(std::string_view) {
  ++left_out_;
}

void PreviewRecorder::Ordered(const std::vector<std::uint32_t>& places) {
  result_.places = places;
}

// The run tells of its files in the order of their renames, which is not
// always theirs (a file whose new name another still holds comes after it):
// each line is its file's place in the run.
void PreviewRecorder::Listed(std::size_t count) {
  result_.lines.reserve(count + left_out_);
  result_.lines.assign(count, PreviewRow::State::kUnchanged);
  if (new_names) new_names->assign(count, {});
}

void PreviewRecorder::Kept(std::size_t index, std::string_view) {
  if (index < result_.lines.size()) result_.lines[index] = PreviewRow::State::kUnchanged;
}

void PreviewRecorder::Renamed(std::size_t index, std::string_view, std::string_view new_name) {
  if (new_names && index < new_names->size()) (*new_names)[index] = new_name;
  if (index < result_.lines.size()) result_.lines[index] = PreviewRow::State::kRenamed;
}

void PreviewRecorder::ThroughTemporary(std::size_t index, std::string_view, std::string_view) {
  result_.through_temporary.push_back(std::uint32_t(index));
}

// The files left out are the listing's places the run did not take, in the
// listing's order.
void PreviewRecorder::Finish() {
  const auto by_line = [](const PreviewRefusal& a, const PreviewRefusal& b) {
    return a.line < b.line;
  };
  if (!std::is_sorted(result_.refusals.begin(), result_.refusals.end(), by_line))
    std::sort(result_.refusals.begin(), result_.refusals.end(), by_line);
  std::sort(result_.through_temporary.begin(), result_.through_temporary.end());
  if (left_out_ == 0) return;
  std::vector<bool> taken(result_.listing.Count(), false);
  for (const std::uint32_t place : result_.places) taken[place] = true;
  for (std::uint32_t place = 0; place < taken.size(); ++place) {
    if (taken[place]) continue;
    result_.places.push_back(place);
    result_.lines.push_back(PreviewRow::State::kLeftOut);
  }
}

void PreviewRecorder::RenameFailed(std::size_t index, std::string_view, std::string_view new_name,
                                   std::error_code reason) {
  if (new_names && index < new_names->size()) (*new_names)[index] = new_name;
  if (index >= result_.lines.size()) return;
  result_.refusals.push_back({std::uint32_t(index), reason});
  result_.lines[index] = PreviewRow::State::kRefused;
}

namespace {

// The length of the UTF-8 character starting `bytes`, 0 when it is none.
std::size_t CharacterLength(std::string_view bytes) {
  if (static_cast<unsigned char>(bytes[0]) < 0x80) return 1;
  return Utf8Length(bytes);
}

// Marks as changed the units of a name outside the common subsequence.
std::vector<TextRange> Ranges(const ShownName& shown, const std::vector<bool>& kept) {
  std::vector<TextRange> ranges;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]) continue;
    const int start = shown.starts[i], end = shown.starts[i + 1];
    if (!ranges.empty() && ranges.back().start + ranges.back().length == start)
      ranges.back().length += end - start;
    else
      ranges.push_back({start, end - start});
  }
  return ranges;
}

}  // namespace

ShownName ShowName(std::string_view bytes) {
  ShownName shown;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = CharacterLength(bytes.substr(i));
    const unsigned char byte = (unsigned char)bytes[i];
    shown.starts.push_back(int(shown.text.size()));
    if (length == 0 || byte < 0x20 || byte == 0x7f) {
      shown.units.push_back(bytes.substr(i, 1));
      shown.text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
      ++i;
    } else {
      shown.units.push_back(bytes.substr(i, length));
      shown.text += QString::fromUtf8(bytes.data() + i, qsizetype(length));
      i += length;
    }
  }
  shown.starts.push_back(int(shown.text.size()));
  return shown;
}

NameChange CompareNames(std::string_view old_name, std::string_view new_name) {
  NameChange change{ShowName(old_name), ShowName(new_name), {}, {}};
  const auto& a = change.old_shown.units;
  const auto& b = change.new_shown.units;
  std::vector<bool> kept_a(a.size(), false), kept_b(b.size(), false);
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
    kept_a[prefix] = kept_b[prefix] = true;
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    kept_a[a.size() - 1 - suffix] = kept_b[b.size() - 1 - suffix] = true;
    ++suffix;
  }
  const std::size_t n = a.size() - prefix - suffix, m = b.size() - prefix - suffix;
  // Names are short; a pathological pair keeps only its common ends.
  if (n > 0 && m > 0 && n * m <= (std::size_t(1) << 20)) {
    // lcs[i][j]: the longest common subsequence of a[i..] and b[j..] in the middle.
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
      return lcs[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        cell(i, j) = a[prefix + i] == b[prefix + j] ? cell(i + 1, j + 1) + 1
                                                    : std::max(cell(i + 1, j), cell(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (a[prefix + i] == b[prefix + j]) {
        kept_a[prefix + i++] = kept_b[prefix + j++] = true;
      } else if (cell(i + 1, j) >= cell(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  change.removed = Ranges(change.old_shown, kept_a);
  change.added = Ranges(change.new_shown, kept_b);
  return change;
}

// Runs the engine for the newest request on a thread of its own. A request
// made while a run is going on stops it at its next file.
class PreviewModel::Worker {
 public:
  Worker(PreviewModel& model, FileSystem& fs, DryRunCache* cache)
      : model_(model), fs_(fs), cache_(cache), thread_([this] { Loop(); }) {}

  ~Worker() {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
      ++generation_;
    }
    wake_.notify_one();
    thread_.join();
  }

  void Request(const RenameOptions& options, std::string_view directory, bool changed,
               std::function<void()> first) {
    {
      const std::lock_guard lock(mutex_);
      if (pending_) {
        // The request it replaces was never run: what it had to do first
        // and its news of a change still hold.
        changed = changed || pending_->changed;
        if (!first) first = std::move(pending_->first);
      }
      pending_ = Asked{++generation_, options, std::string(directory), changed, std::move(first)};
    }
    wake_.notify_one();
  }

  // Runs now on the caller's thread, once the model's thread is not running.
  std::shared_ptr<PreviewResult> RunNow(const RenameOptions& options, std::string_view directory) {
    const std::uint64_t generation = ++generation_;
    const std::lock_guard running(running_);
    return Run({generation, options, std::string(directory), false, {}});
  }

  bool Newest(std::uint64_t generation) const { return generation_ == generation; }

 private:
  struct Asked {
    std::uint64_t generation = 0;
    RenameOptions options;
    std::string directory;
    bool changed = false;
    std::function<void()> first;
  };

  void Loop() {
    for (;;) {
      Asked asked;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || pending_; });
        if (quit_) return;
        asked = std::move(*pending_);
        pending_.reset();
      }
      std::shared_ptr<PreviewResult> result;
      {
        const std::lock_guard running(running_);
        result = Run(asked);
      }
      if (!result) continue;
      QMetaObject::invokeMethod(
          &model_, [model = &model_, result] { model->Show(result, false); }, Qt::QueuedConnection);
    }
  }

  // The engine's run over the file system, recorded; none when a newer
  // request stopped it.
  std::shared_ptr<PreviewResult> Run(const Asked& asked) {
    if (asked.first) asked.first();
    if (asked.changed && cache_) cache_->Forget();
    auto result = std::make_shared<PreviewResult>();
    result->generation = asked.generation;
    PreviewRecorder recorder(*result);
    if (!asked.options.FromTags.empty()) recorder.new_names = &result->tag_names;
    recorder.stop = [&] { return !Newest(asked.generation); };
    // A listing of its own, read afresh: the preview shows the directory as
    // it is now, and leaves the main window's kept listing alone.
    result->summary =
        ConvertDirectory(fs_, result->listing, asked.options, asked.directory, recorder);
    if (result->summary.stopped) return nullptr;
    if (result->summary.error) {
      result->lines.clear();
      result->refusals.clear();
      result->through_temporary.clear();
      result->places.clear();
    } else {
      result->options = EffectiveOptions(asked.options, result->lines.size());
      recorder.Finish();
    }
    for (const PreviewRow::State state : result->lines) ++result->counts[int(state)];
    return result;
  }

  PreviewModel& model_;
  FileSystem& fs_;
  DryRunCache* cache_;
  std::mutex mutex_;  // guards pending_ and quit_
  std::condition_variable wake_;
  std::optional<Asked> pending_;
  bool quit_ = false;
  std::atomic<std::uint64_t> generation_ = 0;
  std::mutex running_;  // held while the file system is in use
  std::thread thread_;
};

PreviewModel::PreviewModel(QObject* parent)
    : QAbstractTableModel(parent),
      own_fs_(MakeDryRunCache()),
      fs_(*own_fs_),
      cache_(own_fs_.get()),
      result_(std::make_shared<PreviewResult>()) {
  reveal_.setSingleShot(true);
  reveal_.callOnTimeout(this, &PreviewModel::RevealStep);
}

PreviewModel::PreviewModel(FileSystem& fs, QObject* parent)
    : QAbstractTableModel(parent),
      fs_(fs),
      cache_(dynamic_cast<DryRunCache*>(&fs)),
      result_(std::make_shared<PreviewResult>()) {
  reveal_.setSingleShot(true);
  reveal_.callOnTimeout(this, &PreviewModel::RevealStep);
}

PreviewModel::~PreviewModel() = default;

void PreviewModel::Compute(const RenameOptions& options, std::string_view directory) {
  Show(Work().RunNow(options, directory), true);
}

void PreviewModel::Request(const RenameOptions& options, std::string_view directory, bool changed,
                           std::function<void()> first) {
  Work().Request(options, directory, changed, std::move(first));
}

PreviewModel::Worker& PreviewModel::Work() {
  if (!worker_) worker_ = std::make_unique<Worker>(*this, fs_, cache_);
  return *worker_;
}

void PreviewModel::Show(std::shared_ptr<PreviewResult> result, bool whole) {
  if (!result || !Work().Newest(result->generation)) return;
  beginResetModel();
  result_.swap(result);
  Select();
  revealed_ = whole ? Available() : std::min(Available(), std::max(revealed_, kRowsPerTurn));
  endResetModel();
  announce_ = true;
  RevealRest();
  // The rows replaced go once the view no longer shows them.
  result.reset();
}

void PreviewModel::SetFilter(Filter filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = filter;
  Select();
  revealed_ = std::min(Available(), std::max(revealed_, kRowsPerTurn));
  endResetModel();
  RevealRest();
}

int PreviewModel::Available() const {
  return int(filter_ == Filter::kAll ? result_->lines.size() : shown_.size());
}

void PreviewModel::RevealStep() {
  const int last = std::min(Available(), revealed_ + kRowsPerTurn);
  if (last > revealed_) {
    beginInsertRows({}, revealed_, last - 1);
    revealed_ = last;
    endInsertRows();
  }
  RevealRest();
}

// The next step in a later turn, or the news that every row is shown.
void PreviewModel::RevealRest() {
  if (revealed_ < Available())
    reveal_.start();
  else if (std::exchange(announce_, false))
    emit Updated();
}

void PreviewModel::Select() {
  shown_.clear();
  if (filter_ == Filter::kAll) return;
  const PreviewRow::State wanted = filter_ == Filter::kChanged   ? PreviewRow::State::kRenamed
                                   : filter_ == Filter::kRefused ? PreviewRow::State::kRefused
                                                                 : PreviewRow::State::kLeftOut;
  const std::vector<PreviewRow::State>& lines = result_->lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == wanted) shown_.push_back(std::uint32_t(i));
}

PreviewRow PreviewModel::RowOf(std::size_t at) const {
  const PreviewRow::State state = result_->lines[at];
  PreviewRow row;
  row.old_name = result_->listing.Name(result_->places.empty() ? at : result_->places[at]);
  row.state = state;
  if (state != PreviewRow::State::kLeftOut) row.index = at;
  if (state == PreviewRow::State::kRenamed || state == PreviewRow::State::kRefused)
    row.new_name = result_->tag_names.empty()
                       ? TransformName(row.old_name, row.index, result_->options)
                       : result_->tag_names[row.index];
  else
    row.new_name = row.old_name;
  if (state == PreviewRow::State::kRenamed)
    row.through_temporary = std::binary_search(result_->through_temporary.begin(),
                                               result_->through_temporary.end(), std::uint32_t(at));
  if (state == PreviewRow::State::kRefused) {
    const auto& refusals = result_->refusals;
    const auto it =
        std::lower_bound(refusals.begin(), refusals.end(), at,
                         [](const PreviewRefusal& r, std::size_t line) { return r.line < line; });
    if (it != refusals.end() && it->line == at) row.reason = it->reason;
  }
  return row;
}

std::vector<PreviewRow> PreviewModel::Rows() const {
  std::vector<PreviewRow> rows;
  rows.reserve(result_->lines.size());
  for (std::size_t at = 0; at < result_->lines.size(); ++at) rows.push_back(RowOf(at));
  return rows;
}

PreviewRow PreviewModel::Shown(int row) const {
  return RowOf(filter_ == Filter::kAll ? std::size_t(row) : shown_[std::size_t(row)]);
}

QString PreviewModel::StateText(const PreviewRow& row) {
  switch (row.state) {
    case PreviewRow::State::kUnchanged:
      return tr("invariato");
    case PreviewRow::State::kRenamed:
      return row.through_temporary ? tr("da rinominare, passando per un nome temporaneo")
                                   : tr("da rinominare");
    case PreviewRow::State::kLeftOut:
      return tr("escluso dai filtri");
    case PreviewRow::State::kRefused:
      break;
  }
  return tr("rifiutato: %1").arg(ReasonText(row.reason));
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : revealed_;
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PreviewRow row = Shown(index.row());
  const auto text = [&](int column) -> QString {
    switch (column) {
      case kNumber:
        if (row.state == PreviewRow::State::kLeftOut) return QStringLiteral("\u2014");
        // The number the run gives the file, as it would insert it.
        return QString::fromStdString(RunningNumber(row.index, result_->options));
      case kOldName:
        return ShowName(row.old_name).text;
      case kNewName:
        return ShowName(row.new_name).text;
      default:
        return StateText(row);
    }
  };
  switch (role) {
    case Qt::DisplayRole:
      return text(index.column());
    case Qt::AccessibleTextRole:
      return QStringLiteral("%1: %2").arg(
          headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString(),
          text(index.column()));
    case Qt::ToolTipRole:
      // The whole row, wherever the pointer or the reader rests.
      return tr("N. %1\nVecchio nome: %2\nNuovo nome: %3\nStato: %4")
          .arg(text(kNumber), text(kOldName), text(kNewName), text(kState));
    case kHighlightRole: {
      if (index.column() != kOldName && index.column() != kNewName) return {};
      if (row.state == PreviewRow::State::kUnchanged || row.state == PreviewRow::State::kLeftOut)
        return {};
      const NameChange change = CompareNames(row.old_name, row.new_name);
      QList<QPoint> ranges;
      for (const TextRange& range : index.column() == kOldName ? change.removed : change.added)
        ranges.push_back(QPoint(range.start, range.length));
      return QVariant::fromValue(ranges);
    }
    case Qt::TextAlignmentRole:
      if (index.column() == kNumber) return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kNumber:
      return tr("N.");
    case kOldName:
      return tr("Vecchio nome");
    case kNewName:
      return tr("Nuovo nome");
    case kState:
      return tr("Stato");
    default:
      return {};
  }
}

}  // namespace zav
