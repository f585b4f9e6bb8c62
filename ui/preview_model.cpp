// SPDX-License-Identifier: MIT
#include "preview_model.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QList>
#include <QPoint>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "field_text.h"
#include "reason_text.h"

namespace zav {

namespace {

// The rows a view is told of in one turn of the event loop: few enough that
// the view's own record of them takes a few milliseconds.
constexpr int kRowsPerTurn = 1 << 16;

}  // namespace

// A directory run needs just the count, since Finish works out which listing places were not
// taken. A selection has no such listing, so the name is kept here with the folder it was told
// under.
void PreviewRecorder::LeftOut(std::string_view name) {
  ++left_out_;
  if (result_.selection) left_.emplace_back(folder_, std::string(name));
}

void PreviewRecorder::Numbered(const std::vector<std::uint32_t>& ordinals) {
  // The vector is indexed by run index, and data() falls back to the run index itself where it has
  // no entry.
  result_.ordinals = ordinals;
}

// The folder's number is the size of the list before it is added, so the first folder is 0. Every
// name told from here on belongs to it until the next call, so this has to come before the
// folder's files.
void PreviewRecorder::FolderStarted(std::string_view directory) {
  folder_ = std::uint32_t(result_.folders.size());
  result_.folders.emplace_back(directory);
}

void PreviewRecorder::Name(std::size_t index, std::string_view old_name) {
  // A directory's names are read from its listing when a row is built, so nothing is copied for
  // one. An index beyond the lines made by Listed is ignored.
  if (!result_.selection || index >= result_.old_names.size()) return;
  result_.old_names[index] = old_name;
  result_.folder_of[index] = folder_;
}

void PreviewRecorder::Ordered(const std::vector<std::uint32_t>& places) {
  // places[i] is the listing place of the run's i-th file. When it stays empty, RowOf and RowNamed
  // take the line and the listing place to be the same number.
  result_.places = places;
}

// The run tells of its files in the order of their renames, which is not
// always theirs (a file whose new name another still holds comes after it):
// each line is its file's place in the run.
void PreviewRecorder::Listed(std::size_t count) {
  // Finish appends one line for each file left out, so room is made for those counted by now and
  // the vector need not grow for them.
  result_.lines.reserve(count + left_out_);
  // A line keeps this state unless Renamed or RenameFailed says otherwise.
  result_.lines.assign(count, PreviewRow::State::kUnchanged);
  if (new_names) new_names->assign(count, {});
  if (result_.selection) {
    result_.old_names.assign(count, {});
    result_.folder_of.assign(count, 0);
    result_.indexes.resize(count);
    // FinishSelection moves these numbers with their lines, so a line still knows its run index
    // after the lines are grouped by folder.
    for (std::size_t i = 0; i < count; ++i) result_.indexes[i] = std::uint32_t(i);
  }
}

// Every wrong row is marked, and the preview goes on with them refused.
// Of two rows giving one name both are marked: either may be mended.
bool PreviewRecorder::NamesRefused(const std::vector<NameProblem>& problems) {
  // Without typed names there is no entry to look up, and the run goes on.
  if (!typed) return true;
  const auto old_name = [&](std::size_t entry) -> const std::string* {
    // An entry beyond the typed list gives null, and the callers below then mark nothing for it.
    return entry < typed->old_names.size() ? &typed->old_names[entry] : nullptr;
  };
  for (const NameProblem& problem : problems) {
    if (const std::string* name = old_name(problem.entry))
      result_.mistakes.emplace(*name, problem.why);
    if (problem.why == NameListError::kSameName)
      if (const std::string* name = old_name(problem.other))
        result_.mistakes.emplace(*name, problem.why);
  }
  return true;
}

void PreviewRecorder::Kept(std::size_t index, std::string_view name) {
  Name(index, name);
  // new_names is null when the new names can be worked out again from the options, and then only
  // the state is kept.
  if (new_names && index < new_names->size()) (*new_names)[index] = name;
  if (index < result_.lines.size()) result_.lines[index] = PreviewRow::State::kUnchanged;
}

void PreviewRecorder::Renamed(std::size_t index, std::string_view old_name,
                              std::string_view new_name) {
  Name(index, old_name);
  if (new_names && index < new_names->size()) (*new_names)[index] = new_name;
  if (index < result_.lines.size()) result_.lines[index] = PreviewRow::State::kRenamed;
}

void PreviewRecorder::ThroughTemporary(std::size_t index, std::string_view, std::string_view) {
  // Told in run order, these indexes are sorted in Finish, because RowOf looks them up with a
  // binary search.
  result_.through_temporary.push_back(std::uint32_t(index));
}

// The files left out are the listing's places the run did not take, in the
// listing's order.
void PreviewRecorder::Finish() {
  // RowOf finds a line's reason with lower_bound, so the refusals have to be in ascending order of
  // line. They often are already, and the check then spares the sort.
  const auto by_line = [](const PreviewRefusal& a, const PreviewRefusal& b) {
    return a.line < b.line;
  };
  if (!std::is_sorted(result_.refusals.begin(), result_.refusals.end(), by_line))
    std::sort(result_.refusals.begin(), result_.refusals.end(), by_line);
  std::sort(result_.through_temporary.begin(), result_.through_temporary.end());
  if (result_.selection) {
    FinishSelection();
    return;
  }
  // With no file left out, the run's lines are the whole table. The places may then stay empty,
  // which RowOf reads as the listing's own order.
  if (left_out_ == 0) return;
  // For a listing of five files and places {3, 0, 4}, places 1 and 2 are not taken: places becomes
  // {3, 0, 4, 1, 2} and two kLeftOut lines are added. The files that take part thus keep line
  // numbers equal to their run indexes, which RowOf relies on.
  std::vector<bool> taken(result_.listing.Count(), false);
  for (const std::uint32_t place : result_.places) taken[place] = true;
  for (std::uint32_t place = 0; place < taken.size(); ++place) {
    if (taken[place]) continue;
    result_.places.push_back(place);
    result_.lines.push_back(PreviewRow::State::kLeftOut);
  }
}

// The lines of a selection, by run index so far, put in the order of their
// folders (as the run told them), each folder's in run order, then the
// files left out, each folder's together.
void PreviewRecorder::FinishSelection() {
  PreviewResult& r = result_;
  const std::size_t count = r.lines.size();
  // order maps a line to its run index and line_of maps back. With folder_of {1, 0, 1, 0}, order
  // becomes {1, 3, 0, 2} and line_of {2, 0, 3, 1}. The sort is stable, so files of one folder stay
  // in run order.
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return r.folder_of[a] < r.folder_of[b];
  });
  std::vector<std::uint32_t> line_of(count);
  for (std::uint32_t line = 0; line < count; ++line) line_of[order[line]] = line;
  // Each vector that runs parallel to the lines must go through this same reordering, or a row
  // would mix one file's name with another's state.
  const auto permuted = [&](auto& by_index) {
    auto by_line = by_index;
    for (std::uint32_t line = 0; line < count; ++line) by_line[line] = by_index[order[line]];
    by_index = std::move(by_line);
  };
  permuted(r.lines);
  permuted(r.old_names);
  permuted(r.folder_of);
  permuted(r.indexes);
  // From here on a selection's new names are indexed by line, whereas a directory's stay indexed
  // by run index. RowOf reads the two differently for this reason.
  if (r.tag_names.size() == count) permuted(r.tag_names);
  // Until now a refusal's line held a run index. Translating it can break the ascending order, so
  // the refusals are sorted once more, and so are the temporary names below.
  for (PreviewRefusal& refusal : r.refusals) refusal.line = line_of[refusal.line];
  std::sort(r.refusals.begin(), r.refusals.end(),
            [](const PreviewRefusal& a, const PreviewRefusal& b) { return a.line < b.line; });
  for (std::uint32_t& line : r.through_temporary) line = line_of[line];
  std::sort(r.through_temporary.begin(), r.through_temporary.end());
  std::stable_sort(left_.begin(), left_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // One entry goes to each parallel vector, so that a line number is valid in all of them. The 0
  // in indexes is only a filler: RowOf does not read the index of a file left out. The old name
  // has to be pushed first, as tag_names copies it back from there.
  for (auto& [folder, name] : left_) {
    r.lines.push_back(PreviewRow::State::kLeftOut);
    r.old_names.push_back(std::move(name));
    r.folder_of.push_back(folder);
    r.indexes.push_back(0);
    if (!r.tag_names.empty()) r.tag_names.push_back(r.old_names.back());
  }
}

void PreviewRecorder::RenameFailed(std::size_t index, std::string_view old_name,
                                   std::string_view new_name, std::error_code reason) {
  Name(index, old_name);
  // The refused name is kept too, so that the row can show which name was turned down.
  if (new_names && index < new_names->size()) (*new_names)[index] = new_name;
  // Returning before the refusal is recorded keeps each refusal tied to an existing line, which
  // FinishSelection needs when it indexes line_of with it.
  if (index >= result_.lines.size()) return;
  result_.refusals.push_back({std::uint32_t(index), reason});
  result_.lines[index] = PreviewRow::State::kRefused;
}

namespace {

// The length of the UTF-8 character starting `bytes`, 0 when it is none.
std::size_t CharacterLength(std::string_view bytes) {
  // The first byte is read without a check, so the caller must not pass an empty view.
  if (static_cast<unsigned char>(bytes[0]) < 0x80) return 1;
  return Utf8Length(bytes);
}

// Marks as changed the units of a name outside the common subsequence.
std::vector<TextRange> Ranges(const ShownName& shown, const std::vector<bool>& kept) {
  // starts has one entry more than units, so starts[i + 1] is valid for the last unit as well.
  // Neighbouring changed units are merged: starts {0, 1, 2, 3} with kept {true, false, false} give
  // the single range {1, 2}, start and length.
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

// Cuts the name into units and notes where each begins in the shown text. The units keep the raw
// bytes, so CompareNames compares what the names hold, while the positions count the text's UTF-16
// units. The bytes 'a', 0x01, 'b' are shown as a\x01b, with starts {0, 1, 5, 6}.
ShownName ShowName(std::string_view bytes) {
  ShownName shown;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = CharacterLength(bytes.substr(i));
    const unsigned char byte = (unsigned char)bytes[i];
    shown.starts.push_back(int(shown.text.size()));
    // Control characters are escaped along with bytes that start no valid character. An escape
    // uses up exactly one byte, so the loop advances even over malformed input, and the next byte
    // is tried afresh as the start of a character.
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
  // The closing entry marks the end of the last unit. An empty name has this entry alone, and no
  // units.
  shown.starts.push_back(int(shown.text.size()));
  return shown;
}

// Finds which parts of the two names differ in three steps: the common beginning, the common end,
// then a longest common subsequence of what lies between. Units not kept by any step become the
// removed ranges of the old name and the added ranges of the new one.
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
  // The suffix may not reach into the prefix, or one unit would be matched twice. From "aa" to
  // "aaa" the prefix takes both units of the old name, the suffix stays 0, and the added range is
  // {2, 1}.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    kept_a[a.size() - 1 - suffix] = kept_b[b.size() - 1 - suffix] = true;
    ++suffix;
  }
  // The sizes of the middles that are left. The table is made for up to 1024 by 1024 units or the
  // same product; beyond that the whole middle of both names counts as changed.
  const std::size_t n = a.size() - prefix - suffix, m = b.size() - prefix - suffix;
  // Names are short; a pathological pair keeps only its common ends.
  if (n > 0 && m > 0 && n * m <= (std::size_t(1) << 20)) {
    // lcs[i][j]: the longest common subsequence of a[i..] and b[j..] in the middle.
    std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
    // The table is stored row by row, with one extra row and column of zeros, so that cell(i + 1,
    // j + 1) exists at the edges too.
    const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
      return lcs[i * (m + 1) + j];
    };
    // Filled from the end backwards, because each cell is made from the ones after it in either
    // name.
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        cell(i, j) = a[prefix + i] == b[prefix + j] ? cell(i + 1, j + 1) + 1
                                                    : std::max(cell(i + 1, j), cell(i, j + 1));
    // Walks the table from the front, following the longer remainder; on a tie the old name's unit
    // is dropped first. From "ab" to "ba" the "b" is kept, giving removed {0, 1} and added {1, 1}.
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
      // Raising the generation makes a run in progress outdated, so it stops at its next check and
      // join does not wait for the whole directory.
      const std::lock_guard lock(mutex_);
      quit_ = true;
      ++generation_;
    }
    wake_.notify_one();
    thread_.join();
  }

  void Request(const RenameOptions& options, std::string_view directory, bool changed,
               std::function<void()> first, TypedNameMap typed, std::vector<std::string> files) {
    {
      const std::lock_guard lock(mutex_);
      if (pending_) {
        // The request it replaces was never run: what it had to do first
        // and its news of a change still hold.
        changed = changed || pending_->changed;
        if (!first) first = std::move(pending_->first);
      }
      // At most one request waits, so a burst of changes costs one run for the newest of them.
      // Raising the generation here is also what tells the run in progress to stop.
      pending_ = Asked{++generation_,    options,          std::string(directory), changed,
                       std::move(first), std::move(typed), std::move(files)};
    }
    wake_.notify_one();
  }

  // Runs now on the caller's thread, once the model's thread is not running.
  std::shared_ptr<PreviewResult> RunNow(const RenameOptions& options, std::string_view directory,
                                        TypedNameMap typed, std::vector<std::string> files) {
    // The generation is raised before waiting for the lock: the run on the worker's thread then
    // sees that it is outdated, stops and lets go of running_.
    const std::uint64_t generation = ++generation_;
    const std::lock_guard running(running_);
    return Run({generation,
                options,
                std::string(directory),
                false,
                {},
                std::move(typed),
                std::move(files)});
  }

  // The number is atomic, so the running engine can ask this for each stop check without taking
  // mutex_.
  bool Newest(std::uint64_t generation) const { return generation_ == generation; }
  std::uint64_t Generation() const { return generation_; }

 private:
  struct Asked {
    std::uint64_t generation = 0;
    RenameOptions options;
    std::string directory;
    bool changed = false;
    std::function<void()> first;
    TypedNameMap typed;
    std::vector<std::string> files;  // a selection's; none: the directory's
  };

  void Loop() {
    for (;;) {
      Asked asked;
      {
        // The lock covers only the taking of the request. Were it held during the run, Request
        // would block its caller until the run ended.
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || pending_; });
        // Quitting comes before a request still waiting, which is then dropped without being run.
        if (quit_) return;
        asked = std::move(*pending_);
        pending_.reset();
      }
      std::shared_ptr<PreviewResult> result;
      {
        // Keeps RunNow, which works on the caller's thread, from using the file system and its
        // cache at the same time.
        const std::lock_guard running(running_);
        result = Run(asked);
      }
      if (!result) continue;
      // The model may only be changed on its own thread, so the result is queued there. A newer
      // request can still be made before the call is delivered, which is why Show checks the
      // generation again.
      QMetaObject::invokeMethod(
          &model_, [model = &model_, result] { model->Show(result, false); }, Qt::QueuedConnection);
    }
  }

  // The engine's run over the file system, recorded; none when a newer
  // request stopped it.
  std::shared_ptr<PreviewResult> Run(const Asked& asked) {
    // This runs on the thread that does the run and before the engine reads anything, so the
    // preview sees whatever it did.
    if (asked.first) asked.first();
    if (asked.changed && cache_) cache_->Forget();
    auto result = std::make_shared<PreviewResult>();
    result->generation = asked.generation;
    PreviewRecorder recorder(*result);
    result->selection = !asked.files.empty();
    // A selection's names are no listing's, and a companion's is made from
    // its set's: their new names are kept as told.
    if (!asked.options.FromTags.empty() || result->selection || asked.options.WithCompanions)
      recorder.new_names = &result->tag_names;
    // The recorder holds references to asked and, below, to the local typed list. Both outlive the
    // engine's call and Finish.
    recorder.stop = [&] { return !Newest(asked.generation); };
    // The result keeps its own copy, from which RowOf marks typed rows long after the run has
    // ended.
    result->typed = asked.typed;
    const TypedNames typed = TypedList(asked.typed);
    recorder.typed = &typed;
    // A listing of its own, read afresh: the preview shows the directory as
    // it is now, and leaves the main window's kept listing alone.
    result->summary =
        result->selection
            ? ConvertSelection(fs_, asked.files, asked.options, recorder)
            : ConvertDirectory(fs_, result->listing, asked.options, asked.directory, recorder,
                               nullptr, nullptr, asked.typed.empty() ? nullptr : &typed);
    // A stopped run has recorded only some of its files, so nothing of it is shown.
    if (result->summary.stopped) return nullptr;
    if (result->summary.error) {
      // The table's row count comes from the lines, so clearing them leaves an empty preview. The
      // summary stays, with its error.
      result->lines.clear();
      result->refusals.clear();
      result->through_temporary.clear();
      result->places.clear();
    } else {
      // This has to come before Finish: the lines now count only the files that take part, and
      // Finish adds those left out.
      result->options = EffectiveOptions(asked.options, result->lines.size());
      recorder.Finish();
    }
    // Counted after Finish, so that the files left out are included. The state's value is the
    // index of its counter.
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
  // Declared last, so that it is built last: Loop starts at once and uses the mutexes, the
  // condition and the generation above.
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

// A file system that is no DryRunCache leaves cache_ null, and news of a change then has no cache
// to clear.
PreviewModel::PreviewModel(FileSystem& fs, QObject* parent)
    : QAbstractTableModel(parent),
      fs_(fs),
      cache_(dynamic_cast<DryRunCache*>(&fs)),
      result_(std::make_shared<PreviewResult>()) {
  reveal_.setSingleShot(true);
  reveal_.callOnTimeout(this, &PreviewModel::RevealStep);
}

PreviewModel::~PreviewModel() = default;

void PreviewModel::Compute(const RenameOptions& options, std::string_view directory,
                           TypedNameMap typed, std::vector<std::string> files) {
  // Passing true shows all the rows before returning, even while the model is held.
  Show(Work().RunNow(options, directory, std::move(typed), std::move(files)), true);
}

void PreviewModel::Request(const RenameOptions& options, std::string_view directory, bool changed,
                           std::function<void()> first, TypedNameMap typed,
                           std::vector<std::string> files) {
  Work().Request(options, directory, changed, std::move(first), std::move(typed), std::move(files));
}

PreviewModel::Worker& PreviewModel::Work() {
  // Making the worker starts its thread, so this waits until the model first needs one.
  if (!worker_) worker_ = std::make_unique<Worker>(*this, fs_, cache_);
  return *worker_;
}

void PreviewModel::Hold(bool held) {
  held_ = held;
  // The waiting result is taken out before it is shown, so it can be shown only once. Show drops
  // it if a newer request has been made in the meantime.
  if (!held_ && waiting_) Show(std::exchange(waiting_, nullptr), false);
}

void PreviewModel::Show(std::shared_ptr<PreviewResult> result, bool whole) {
  // A null result comes from a run that was stopped. One with an older generation would replace
  // the view with an answer to options no longer asked for.
  if (!result || !Work().Newest(result->generation)) return;
  if (held_ && !whole) {
    // Only the latest result is kept while held; an earlier one waiting is let go.
    waiting_ = std::move(result);
    return;
  }
  beginResetModel();
  // After the swap result holds the old rows, which stay alive until the reset has ended.
  result_.swap(result);
  // A name shown as typed is the new rows' once they were asked after it.
  std::erase_if(shown_typed_,
                [&](const auto& typed) { return typed.second.second <= result_->generation; });
  // Select reads the new lines, and Available counts what Select found, so these steps follow the
  // swap in this order.
  Select();
  // As many rows as the view already had are shown at once, so that a refresh does not shorten it
  // and lose its place. For 200000 rows in a view that had none, 65536 come now and later turns
  // bring it to 131072, 196608 and 200000.
  revealed_ = whole ? Available() : std::min(Available(), std::max(revealed_, kRowsPerTurn));
  endResetModel();
  // Asks RevealRest to emit Updated once the last row is shown. SetFilter does not set this, as it
  // brings no new result.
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
  // The new filter may have fewer lines than were shown, or more; the count is fitted to it in the
  // same way as in Show.
  revealed_ = std::min(Available(), std::max(revealed_, kRowsPerTurn));
  endResetModel();
  RevealRest();
}

int PreviewModel::Available() const {
  return int(filter_ == Filter::kAll ? result_->lines.size() : shown_.size());
}

void PreviewModel::RevealStep() {
  const int last = std::min(Available(), revealed_ + kRowsPerTurn);
  // The last row given to beginInsertRows is inclusive, so with nothing left to add the range
  // would be invalid.
  if (last > revealed_) {
    beginInsertRows({}, revealed_, last - 1);
    revealed_ = last;
    endInsertRows();
  }
  RevealRest();
}

// The next step in a later turn, or the news that every row is shown.
void PreviewModel::RevealRest() {
  // Resetting announce_ as it is read gives one Updated for a result, however many turns its rows
  // took.
  if (revealed_ < Available())
    reveal_.start();
  else if (std::exchange(announce_, false))
    emit Updated();
}

// Lists the lines that pass the filter, in ascending order, which RowNamed needs for its binary
// search. With kAll the list stays empty and a row is its own line number.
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

// Builds the row from the result at each call instead of storing it, so a large preview holds
// little per file. The argument is a line of the result, not a row of the filtered view; Shown
// turns one into the other.
PreviewRow PreviewModel::RowOf(std::size_t at) const {
  const PreviewRow::State state = result_->lines[at];
  PreviewRow row;
  row.state = state;
  if (result_->selection) {
    row.old_name = result_->old_names[at];
    row.folder =
        result_->folders.empty() ? std::string() : result_->folders[result_->folder_of[at]];
    if (state != PreviewRow::State::kLeftOut) row.index = result_->indexes[at];
    // Only these two states have a new name of their own. tag_names is indexed by line here, as
    // FinishSelection left it.
    row.new_name = state == PreviewRow::State::kRenamed || state == PreviewRow::State::kRefused
                       ? result_->tag_names[at]
                       : row.old_name;
  } else {
    row.old_name = result_->listing.Name(result_->places.empty() ? at : result_->places[at]);
    // In a directory the files left out come after all the others, so a line that takes part is
    // also its run index.
    if (state != PreviewRow::State::kLeftOut) row.index = at;
    if (state == PreviewRow::State::kRenamed || state == PreviewRow::State::kRefused)
      row.new_name = result_->tag_names.empty()
                         ? TransformName(row.old_name, row.index, result_->options)
                         : result_->tag_names[row.index];
    else
      row.new_name = row.old_name;
  }
  if (state == PreviewRow::State::kRenamed)
    row.through_temporary = std::binary_search(result_->through_temporary.begin(),
                                               result_->through_temporary.end(), std::uint32_t(at));
  // A name typed since the last request comes before the one in the result. The result's mistake
  // concerns the earlier typed name, so it is looked up only in the other branch.
  if (const auto shown = shown_typed_.find(row.old_name); shown != shown_typed_.end()) {
    row.typed = true;
    row.new_name = shown->second.first;
  } else if (const auto typed = result_->typed.find(row.old_name); typed != result_->typed.end()) {
    row.typed = true;
    row.new_name = typed->second;
    if (const auto wrong = result_->mistakes.find(row.old_name); wrong != result_->mistakes.end())
      row.mistake = wrong->second;
  }
  if (state == PreviewRow::State::kRefused) {
    const auto& refusals = result_->refusals;
    const auto it =
        std::lower_bound(refusals.begin(), refusals.end(), at,
                         [](const PreviewRefusal& r, std::size_t line) { return r.line < line; });
    if (it != refusals.end() && it->line == at) row.reason = it->reason;
  }
  return row;
}

// Goes over every line, whatever the filter is and however many rows have been revealed.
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
  // A mistake in a typed name comes before the state, because it says what the user has to mend.
  if (row.mistake) return tr("da correggere: %1").arg(ReasonText(row.mistake));
  if (row.typed) {
    switch (row.state) {
      case PreviewRow::State::kRenamed:
        return tr("scritto a mano, da rinominare");
      case PreviewRow::State::kUnchanged:
        return tr("scritto a mano, invariato");
      case PreviewRow::State::kLeftOut:
        return tr("scritto a mano, escluso dai filtri");
      case PreviewRow::State::kRefused:
        return tr("scritto a mano, rifiutato: %1").arg(ReasonText(row.reason));
    }
  }
  switch (row.state) {
    case PreviewRow::State::kUnchanged:
      return tr("invariato");
    case PreviewRow::State::kRenamed:
      return row.through_temporary ? tr("da rinominare, passando per un nome temporaneo")
                                   : tr("da rinominare");
    case PreviewRow::State::kLeftOut:
      return tr("escluso dai filtri");
    case PreviewRow::State::kRefused:
      // Leaves the switch for the return below, which gives the reason.
      break;
  }
  return tr("rifiutato: %1").arg(ReasonText(row.reason));
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children. Rows not yet revealed
  // are not counted.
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
      case kNumber: {
        if (row.state == PreviewRow::State::kLeftOut) return QStringLiteral("\u2014");
        // The number the run gives the file, as it would insert it: with
        // companions, its set's.
        const std::size_t ordinal =
            row.index < result_->ordinals.size() ? result_->ordinals[row.index] : row.index;
        // A file to which the run gives no number shows the same dash as one left out.
        if (ordinal == ProgressObserver::kNoNumber) return QStringLiteral("\u2014");
        return QString::fromStdString(RunningNumber(ordinal, result_->options));
      }
      case kOldName:
        return ShowName(row.old_name).text;
      case kNewName:
        return ShowName(row.new_name).text;
      default:
        return StateText(row);
    }
  };
  const bool typed_cell = row.typed && index.column() == kNewName;
  // What a typed name leaves out, said where the row is read whole.
  const auto passed_by = [&] {
    const QStringList steps = StepsPassedBy(result_->options);
    return steps.isEmpty() ? tr("Nome scritto a mano.")
                           : tr("Nome scritto a mano: non gli si applicano %1.")
                                 .arg(steps.join(QStringLiteral(", ")));
  };
  switch (role) {
    case Qt::DisplayRole:
      return text(index.column());
    case Qt::EditRole:
      // The editor gets the field's form of the name rather than ShowName's. setData compares
      // against this same form and turns it back with FieldBytes.
      return FieldText(row.new_name);
    case Qt::AccessibleTextRole:
      return QStringLiteral("%1: %2%3")
          .arg(headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString(),
               text(index.column()), typed_cell ? tr(" (scritto a mano)") : QString());
    case Qt::AccessibleDescriptionRole:
      if (row.typed) return passed_by();
      return {};
    case Qt::ToolTipRole: {
      // The whole row, wherever the pointer or the reader rests.
      QString tip = tr("N. %1\nVecchio nome: %2\nNuovo nome: %3\nStato: %4")
                        .arg(text(kNumber), text(kOldName), text(kNewName), text(kState));
      if (!row.folder.empty()) tip += tr("\nCartella: %1").arg(ShowName(row.folder).text);
      if (row.typed) tip += QStringLiteral("\n") + passed_by();
      return tip;
    }
    case Qt::FontRole:
      if (typed_cell) {
        // Only the italic is set, so the view's own font supplies the rest.
        QFont font;
        font.setItalic(true);
        return font;
      }
      return {};
    case Qt::BackgroundRole:
      if (row.mistake && (index.column() == kNewName || index.column() == kState))
        return QBrush(QColor(0xf8, 0xc8, 0xc8));
      return {};
    case Qt::ForegroundRole:
      // The background above is a fixed light red, so the text is fixed as well; a dark theme's
      // light text would be hard to read on it.
      if (row.mistake && (index.column() == kNewName || index.column() == kState))
        return QBrush(Qt::black);
      return {};
    case kHighlightRole: {
      if (index.column() != kOldName && index.column() != kNewName) return {};
      // Without this check each unchanged row would pay for a comparison that finds nothing.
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

Qt::ItemFlags PreviewModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // The row is checked against rowCount before Shown is called, since Shown indexes without a
  // check.
  if (index.isValid() && index.column() == kNewName && index.row() < rowCount() &&
      Shown(index.row()).state != PreviewRow::State::kLeftOut)
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool PreviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // flags also turns away an invalid index or a row not revealed, so Shown below gets a row that
  // exists.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const PreviewRow row = Shown(index.row());
  // A text left as the field showed it keeps its bytes, whatever they are.
  if (value.toString() == FieldText(row.new_name)) return true;
  const std::string typed = FieldBytes(value.toString());
  // ShowTyped comes before the signal because it marks the name with the next generation. A
  // request made in answer to the signal gets that number, and its result then replaces the mark.
  ShowTyped(row.old_name, typed);
  emit NameTyped(row.old_name, typed);
  return true;
}

void PreviewModel::ShowTyped(const std::string& old_name, const std::string& new_name) {
  // Until the rows of a request made from now on come.
  shown_typed_[old_name] = {new_name, Work().Generation() + 1};
  // A name that is filtered out or not yet revealed has no row to repaint; it will be right when
  // its row is built.
  if (const int row = RowNamed(old_name); row >= 0)
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

// Goes from the name to its place in the listing, from there to its line in the result, then to
// its row under the filter. Any step that finds nothing gives -1.
int PreviewModel::RowNamed(const std::string& old_name) const {
  const std::size_t listed = result_->listing.Find(old_name);
  if (listed == ListedFiles::kNone) return -1;
  std::size_t line = listed;
  if (!result_->places.empty()) {
    const auto& places = result_->places;
    // The places are in run order, not ascending, so they are searched one by one.
    const auto at = std::find(places.begin(), places.end(), std::uint32_t(listed));
    if (at == places.end()) return -1;
    line = std::size_t(at - places.begin());
  }
  std::size_t row = line;
  if (filter_ != Filter::kAll) {
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), std::uint32_t(line));
    if (at == shown_.end() || *at != line) return -1;
    row = std::size_t(at - shown_.begin());
  }
  return row < std::size_t(revealed_) ? int(row) : -1;
}

// Goes through the option table and collects the captions of the options that would have changed a
// name under these settings.
QStringList PreviewModel::StepsPassedBy(const RenameOptions& options) {
  // Which files take part, their order and their numbers' form are no step
  // of a name.
  static constexpr std::string_view kNoStep[] = {"NumberStart",      "NumberStep",    "NumberWidth",
                                                 "NaturalOrder",     "Include",       "Exclude",
                                                 "FilterIgnoreCase", "WithCompanions"};
  QStringList steps;
  for (const OptionInfo& option : kOptionTable) {
    if (std::find(std::begin(kNoStep), std::end(kNoStep), option.field) != std::end(kNoStep))
      continue;
    // An option without such a function counts as in effect; otherwise the function decides from
    // the other options.
    if (option.effective && !option.effective(options)) continue;
    bool on = false;
    switch (option.type) {
      case OptionInfo::Type::kFlag:
        on = options.*option.flag;
        break;
      case OptionInfo::Type::kText:
        // The other texts are what the flag they need does.
        on = option.field == "FromTags" && !(options.*option.text).empty();
        break;
      case OptionInfo::Type::kChoice:
        // A choice that needs another option is covered by that one, and the value 0 counts as not
        // chosen.
        on = option.needs.empty() && option.get_choice(options) != 0;
        break;
      case OptionInfo::Type::kRange:
        on = (options.*option.range).count > 0;
        break;
      case OptionInfo::Type::kNumber:
      case OptionInfo::Type::kList:
        break;
    }
    if (on)
      steps.push_back(QCoreApplication::translate("Options", std::string(option.caption).c_str()));
  }
  // Options that share a caption are named once, at the place of the first.
  steps.removeDuplicates();
  return steps;
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // data() also takes the column's title from here for its accessible text, so a change to a title
  // shows there too.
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
