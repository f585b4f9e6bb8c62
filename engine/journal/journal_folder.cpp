// SPDX-License-Identifier: MIT
#include "engine/journal/journal_folder.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "engine/journal/internal/record_format.h"

namespace zav {
namespace {

// A journal's name is "run-" and its sequence number, 20 digits: names
// sort as the numbers do. Before there were sequence numbers, a name was the
// time of the run in nanoseconds, 20 digits, "-" and an attempt digit.
constexpr std::string_view kSequencePrefix = "run-";
constexpr std::string_view kSuffix = ".journal";
constexpr std::size_t kDigits = 20;

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsTimeName(std::string_view name) {
  return name.size() == kDigits + 2 + kSuffix.size() && AllDigits(name.substr(0, kDigits)) &&
         name[kDigits] == '-' && AllDigits(name.substr(kDigits + 1, 1)) &&
         name.substr(kDigits + 2) == kSuffix;
}

// Newest first: every sequenced name before the older ones.
bool Newer(const std::string& a, const std::string& b) {
  std::uint64_t unused;
  const bool sequenced_a = JournalSequence(a, unused), sequenced_b = JournalSequence(b, unused);
  if (sequenced_a != sequenced_b) return sequenced_a;
  return a > b;
}

// Enough of a journal for the directory in its header.
constexpr std::size_t kHeaderBytes = 64 * 1024;

}  // namespace

bool JournalSequence(std::string_view name, std::uint64_t& sequence) {
  if (name.size() != kSequencePrefix.size() + kDigits + kSuffix.size() ||
      name.substr(0, kSequencePrefix.size()) != kSequencePrefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  const std::string_view digits = name.substr(kSequencePrefix.size(), kDigits);
  if (!AllDigits(digits)) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
  return error == std::errc() && end == digits.data() + digits.size();
}

std::string JournalName(std::uint64_t sequence) {
  char digits[kDigits];
  const auto written = std::to_chars(digits, digits + sizeof digits, sequence);
  std::string name(kSequencePrefix);
  name.append(kDigits - std::size_t(written.ptr - digits), '0');
  name.append(digits, written.ptr);
  name += kSuffix;
  return name;
}

bool IsRunJournalName(std::string_view name) {
  std::uint64_t unused;
  return JournalSequence(name, unused) || IsTimeName(name);
}

std::error_code ListJournals(JournalStore& store, std::vector<std::string>& names) {
  if (auto error = store.List(names)) return error;
  std::sort(names.begin(), names.end(), Newer);
  return {};
}

void RotateJournals(JournalStore& store, std::size_t keep, std::vector<std::string> names,
                    const std::string& own, std::vector<FileIdentity> own_folders) {
  std::erase_if(names, [](const std::string& name) { return !IsRunJournalName(name); });
  if (names.size() <= keep) return;
  std::sort(names.begin(), names.end(), Newer);
  // Of each directory, the run an undo would take back (or the damaged
  // journal that stops it), found from the newest down: the headers tell
  // the directories, and only the journals of a directory not yet settled
  // are read whole.
  std::vector<FileIdentity>& settled = own_folders;
  const auto is_settled = [&settled](const FileIdentity& id) {
    return std::find(settled.begin(), settled.end(), id) != settled.end();
  };
  std::vector<bool> kept(names.size(), false);
  std::string bytes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    RunRecord record;
    if (names[i] == own || store.ReadStart(names[i], kHeaderBytes, bytes) ||
        (!DecodeSealedHeader(bytes, record) && !DecodeJournalDirectory(bytes, record)))
      continue;
    const RunRecord header = record;
    bool open = false;
    for (std::size_t k = 0; k < header.FolderCount(); ++k)
      open = open || !is_settled(header.FolderId(k));
    if (!open) continue;
    if (store.Read(names[i], bytes) || DecodeJournal(std::move(bytes), record)) {
      // Damaged: it stops the undos of each of its directories.
      for (std::size_t k = 0; k < header.FolderCount(); ++k) settled.push_back(header.FolderId(k));
      kept[i] = true;
      continue;
    }
    if (record.undone || RenamedNothing(record)) continue;
    for (std::size_t k = 0; k < record.FolderCount(); ++k) {
      if (record.PartUndone(k) || is_settled(record.FolderId(k))) continue;
      settled.push_back(record.FolderId(k));
      kept[i] = true;
    }
  }
  // Oldest first; a journal whose run goes on, or that an undo holds, is
  // refused by the store.
  std::size_t excess = names.size() - keep;
  for (std::size_t i = names.size(); i-- > 0 && excess > 0;)
    if (names[i] != own && !kept[i] && !store.Remove(names[i])) --excess;
}

std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs) {
  runs.clear();
  std::vector<std::string> names;
  if (auto error = ListJournals(store, names)) return error;
  for (auto& name : names) {
    KeptRun run;
    run.name = std::move(name);
    run.error = ReadJournalSummary(store, run.name, run.record);
    // Dropped meanwhile, by the rotation of a run that started since.
    if (run.error == std::errc::no_such_file_or_directory) continue;
    // A journal of an earlier version is read whole: its files go at once.
    run.record.plan.DropFiles();
    runs.push_back(std::move(run));
  }
  return {};
}

std::error_code RecordUndo(JournalStore& store, const std::string& name, bool finished,
                           std::size_t given_back, std::size_t left) {
  return store.Append(name, finished ? EncodeUndone(JournalClock())
                                     : EncodePartlyUndone(JournalClock(), given_back, left));
}

std::error_code RecordUndonePart(JournalStore& store, const std::string& name, std::size_t folder) {
  return store.Append(name, EncodeUndonePart(JournalClock(), folder));
}

}  // namespace zav
