// SPDX-License-Identifier: MIT
#include "preview_model.h"

#include <QList>
#include <QPoint>
#include <algorithm>

#include "reason_text.h"

namespace zav {

void PreviewRecorder::Listed(std::size_t count) {
  rows_.clear();
  rows_.reserve(count);
  told_ = 0;
}

void PreviewRecorder::Renamed(std::size_t index, std::string_view old_name,
                              std::string_view new_name) {
  rows_.push_back(
      {index, std::string(old_name), std::string(new_name), PreviewRow::State::kRenamed, {}});
  told_ = index + 1;
}

void PreviewRecorder::RenameFailed(std::size_t index, std::string_view old_name,
                                   std::string_view new_name, std::error_code reason) {
  rows_.push_back(
      {index, std::string(old_name), std::string(new_name), PreviewRow::State::kRefused, reason});
  told_ = index + 1;
}

void PreviewRecorder::FileDone(std::size_t index, std::size_t) {
  if (told_ > index) return;
  const std::string_view name = listing_.Name(index);
  rows_.push_back({index, std::string(name), std::string(name), PreviewRow::State::kUnchanged, {}});
  told_ = index + 1;
}

namespace {

// The length of the UTF-8 character starting `bytes`, 0 when it is none.
std::size_t CharacterLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return (unsigned char)bytes[i]; };
  const unsigned char first = at(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    if (first == 0xe0) low = 0xa0;
    if (first == 0xed) high = 0x9f;  // no surrogates
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    if (first == 0xf0) low = 0x90;
    if (first == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xbf) return 0;
  return length;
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

PreviewModel::PreviewModel(FileSystem& fs, QObject* parent)
    : QAbstractTableModel(parent), fs_(fs) {}

void PreviewModel::Compute(const RenameOptions& options, std::string_view directory) {
  beginResetModel();
  // A listing of its own, read afresh: the preview shows the directory as it
  // is now, and leaves the main window's kept listing alone.
  DirectoryListing listing;
  std::vector<PreviewRow> rows;
  PreviewRecorder recorder(listing, rows);
  summary_ = ConvertDirectory(fs_, listing, options, directory, recorder);
  if (summary_.error) rows.clear();
  rows_ = std::move(rows);
  std::fill(std::begin(counts_), std::end(counts_), 0);
  for (const PreviewRow& row : rows_) ++counts_[int(row.state)];
  Select();
  endResetModel();
}

void PreviewModel::SetFilter(Filter filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = filter;
  Select();
  endResetModel();
}

void PreviewModel::Select() {
  shown_.clear();
  if (filter_ == Filter::kAll) return;
  const PreviewRow::State wanted =
      filter_ == Filter::kChanged ? PreviewRow::State::kRenamed : PreviewRow::State::kRefused;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].state == wanted) shown_.push_back(std::uint32_t(i));
}

const PreviewRow& PreviewModel::Shown(int row) const {
  return filter_ == Filter::kAll ? rows_[std::size_t(row)] : rows_[shown_[std::size_t(row)]];
}

std::size_t PreviewModel::Count(PreviewRow::State state) const {
  return counts_[int(state)];
}

QString PreviewModel::StateText(const PreviewRow& row) {
  switch (row.state) {
    case PreviewRow::State::kUnchanged:
      return tr("invariato");
    case PreviewRow::State::kRenamed:
      return tr("da rinominare");
    case PreviewRow::State::kRefused:
      break;
  }
  return tr("rifiutato: %1").arg(ReasonText(row.reason));
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(filter_ == Filter::kAll ? rows_.size() : shown_.size());
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const PreviewRow& row = Shown(index.row());
  const auto text = [&](int column) -> QString {
    switch (column) {
      case kNumber:
        return QString::number(row.index);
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
      if (row.state == PreviewRow::State::kUnchanged) return {};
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
