// SPDX-License-Identifier: MIT
#include "engine/journal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zav {
namespace {

class JournalCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zavfiles-journal"; }
  std::string message(int value) const override {
    switch (static_cast<JournalError>(value)) {
      case JournalError::kDamaged:
        return "The journal of the run is damaged";
      case JournalError::kNoRun:
        return "No run on this directory can be undone";
      case JournalError::kDirectoryChanged:
        return "The directory is no longer the one the run renamed in";
      case JournalError::kFileMissing:
        return "The file is no longer there";
      case JournalError::kFileChanged:
        return "Another file has the name now: renamed again or replaced";
      case JournalError::kOldNameTaken:
        return "The old name is taken by another file";
      case JournalError::kNoJournalFolder:
        return "No folder for the journals (HOME is not set)";
      case JournalError::kInsideJournalFolder:
        return "The directory holds the journals themselves";
    }
    return "Unknown error";
  }
};

constexpr std::string_view kMagic = "zavfiles journal 1\n";

std::uint32_t Crc32Of(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char c : bytes) crc = table[(crc ^ c) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void AppendNumber(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

// "<length>:<bytes>": names may hold any byte but NUL, newlines included.
void AppendBytes(std::string& out, std::string_view bytes) {
  AppendNumber(out, bytes.size());
  out += ':';
  out += bytes;
}

void AppendCrc(std::string& out, std::uint32_t crc) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(crc >> shift) & 0xF];
}

// Reads the journal's fields one by one; any mismatch fails for good.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  std::string_view Since(std::size_t start) const { return bytes_.substr(start, pos_ - start); }

  bool Literal(std::string_view text) {
    if (bytes_.substr(pos_, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }

  bool Number(std::uint64_t& value) {
    const std::size_t start = pos_;
    value = 0;
    while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
      const std::uint64_t digit = std::uint64_t(bytes_[pos_] - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++pos_;
    }
    // One way only of writing each number: no leading zeros.
    return pos_ > start && (pos_ - start == 1 || bytes_[start] != '0');
  }

  bool Bytes(std::string& out) {
    std::uint64_t size;
    if (!Number(size) || !Literal(":") || size > bytes_.size() - pos_) return false;
    out.assign(bytes_.substr(pos_, size));
    pos_ += size;
    return true;
  }

  bool Crc(std::uint32_t& crc) {
    crc = 0;
    for (int i = 0; i < 8; ++i) {
      if (pos_ >= bytes_.size()) return false;
      const char c = bytes_[pos_++];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        return false;
      }
      crc = (crc << 4) | std::uint32_t(digit);
    }
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A name the run could have listed: one entry of the directory.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// A new name the run could have given: below the directory, never above it.
bool IsNameBelow(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
    return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The directory the run was on: all that is needed to pass a journal by.
bool DecodeHeader(Reader& in, RunRecord& record) {
  std::uint64_t device, inode;
  if (!in.Literal(kMagic) || !in.Literal("directory ") || !in.Bytes(record.directory) ||
      !in.Literal("\nidentity ") || !in.Number(device) || !in.Literal(" ") || !in.Number(inode) ||
      !in.Literal("\n"))
    return false;
  record.directory_id = {device, inode};
  return true;
}

bool DecodeClosing(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t renamed, failed, count;
  bool interrupted;
  if (!in.Literal("closing ") || !in.Number(renamed) || !in.Literal(" ") || !in.Number(failed))
    return false;
  if (in.Literal(" finished ")) {
    interrupted = false;
  } else if (in.Literal(" interrupted ")) {
    interrupted = true;
  } else {
    return false;
  }
  if (!in.Number(count) || !in.Literal("\n")) return false;
  std::vector<JournalFailure> failures;
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalFailure f;
    if (!in.Literal("failure ") || !in.Bytes(f.old_name) || !in.Literal(" ") ||
        !in.Bytes(f.new_name) || !in.Literal(" ") || !in.Bytes(f.reason) || !in.Literal("\n"))
      return false;
    failures.push_back(std::move(f));
  }
  const std::uint32_t crc = JournalChecksum(in.Since(start));
  std::uint32_t stored;
  if (!in.Literal("end ") || !in.Crc(stored) || !in.Literal("\n") || stored != crc) return false;
  record.closed = true;
  record.renamed = renamed;
  record.failed = failed;
  record.interrupted = interrupted;
  record.failures = std::move(failures);
  return true;
}

bool DecodeUndone(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time;
  if (!in.Literal("undone ") || !in.Number(time)) return false;
  const std::uint32_t crc = JournalChecksum(in.Since(start));
  std::uint32_t stored;
  if (!in.Literal(" ") || !in.Crc(stored) || !in.Literal("\n") || stored != crc) return false;
  record.undone = true;
  return true;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Journal names sort in the order the runs were planned.
std::string NewJournalName(int attempt) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::string digits = std::to_string(ns);
  std::string name(digits.size() < 20 ? 20 - digits.size() : 0, '0');
  name += digits;
  name += '-';
  name += std::to_string(attempt);
  name += ".journal";
  return name;
}

}  // namespace

std::uint32_t JournalChecksum(std::string_view bytes) {
  return Crc32Of(bytes);
}

const std::error_category& JournalCategory() noexcept {
  static const JournalCategoryImpl category;
  return category;
}

std::error_code make_error_code(JournalError e) noexcept {
  return {static_cast<int>(e), JournalCategory()};
}

PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
                       std::string_view options) {
  bytes_ = kMagic;
  bytes_ += "directory ";
  AppendBytes(bytes_, directory);
  bytes_ += "\nidentity ";
  AppendNumber(bytes_, directory_id.device);
  bytes_ += ' ';
  AppendNumber(bytes_, directory_id.inode);
  bytes_ += "\ntime ";
  AppendNumber(bytes_, std::uint64_t(std::max<std::int64_t>(time, 0)));
  bytes_ += "\noptions ";
  AppendBytes(bytes_, options);
  bytes_ += '\n';
}

void PlanWriter::Add(std::uint64_t inode, std::string_view old_name, std::string_view new_name) {
  AppendNumber(files_, inode);
  files_ += ' ';
  AppendBytes(files_, old_name);
  files_ += ' ';
  AppendBytes(files_, new_name);
  files_ += '\n';
  ++count_;
}

std::string PlanWriter::Finish() {
  bytes_ += "files ";
  AppendNumber(bytes_, count_);
  bytes_ += '\n';
  bytes_ += files_;
  files_ = {};
  const std::uint32_t crc = JournalChecksum(bytes_);
  bytes_ += "plan ";
  AppendCrc(bytes_, crc);
  bytes_ += '\n';
  return std::move(bytes_);
}

std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          const std::vector<JournalFailure>& failures) {
  std::string out = "closing ";
  AppendNumber(out, renamed);
  out += ' ';
  AppendNumber(out, failed);
  out += interrupted ? " interrupted " : " finished ";
  AppendNumber(out, failures.size());
  out += '\n';
  for (const auto& f : failures) {
    out += "failure ";
    AppendBytes(out, f.old_name);
    out += ' ';
    AppendBytes(out, f.new_name);
    out += ' ';
    AppendBytes(out, f.reason);
    out += '\n';
  }
  const std::uint32_t crc = JournalChecksum(out);
  out += "end ";
  AppendCrc(out, crc);
  out += '\n';
  return out;
}

std::string EncodeUndone(std::int64_t time) {
  std::string out = "undone ";
  AppendNumber(out, std::uint64_t(std::max<std::int64_t>(time, 0)));
  const std::uint32_t crc = JournalChecksum(out);
  out += ' ';
  AppendCrc(out, crc);
  out += '\n';
  return out;
}

std::error_code DecodeJournal(std::string_view bytes, RunRecord& record) {
  record = RunRecord();
  Reader in(bytes);
  const std::error_code damaged = JournalError::kDamaged;
  if (!DecodeHeader(in, record)) return damaged;
  std::uint64_t time, count;
  if (!in.Literal("time ") || !in.Number(time) || !in.Literal("\noptions ") ||
      !in.Bytes(record.options) || !in.Literal("\nfiles ") || !in.Number(count) ||
      !in.Literal("\n"))
    return damaged;
  record.time = std::int64_t(std::min<std::uint64_t>(time, INT64_MAX));
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalFile file;
    if (!in.Number(file.inode) || !in.Literal(" ") || !in.Bytes(file.old_name) ||
        !in.Literal(" ") || !in.Bytes(file.new_name) || !in.Literal("\n") ||
        !IsEntryName(file.old_name) || !IsNameBelow(file.new_name))
      return damaged;
    record.files.push_back(std::move(file));
  }
  const std::uint32_t crc = JournalChecksum(in.Since(0));
  std::uint32_t stored;
  if (!in.Literal("plan ") || !in.Crc(stored) || !in.Literal("\n") || stored != crc) return damaged;
  while (!in.AtEnd()) {
    Reader probe = in;
    if (DecodeClosing(probe, record) || DecodeUndone(probe, record)) {
      in = probe;
      continue;
    }
    record.tail_damaged = true;
    break;
  }
  return {};
}

std::string DescribeOptions(const RenameOptions& o) {
  std::string out;
  auto flag = [&out](bool on, std::string_view name) {
    if (!on) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  auto text = [&out](std::string_view name, const std::string& value) {
    if (!out.empty()) out += ' ';
    out += name;
    out += "=\"";
    for (const char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  };
  flag(o.RenameAll, "--rename-all");
  if (o.RenameAll) text("--base-name", o.BaseName);
  flag(o.UnderscoresToSpaces, "--underscores-to-spaces");
  flag(o.HyphensToSpaces, "--hyphens-to-spaces");
  if (o.Substitute) {
    flag(true, "--substitute");
    text("--find-text", o.FindText);
    text("--replace-text", o.ReplaceText);
  }
  flag(o.NdToUpper, "--nd-to-upper");
  flag(o.RomanToUpper, "--roman-to-upper");
  flag(o.WordInitials, "--word-initials");
  flag(o.UpperInParentheses, "--upper-in-parentheses");
  flag(o.CollapseSpaces, "--collapse-spaces");
  if (o.Insert) {
    flag(true, "--insert");
    using O = RenameOptions;
    flag(o.InsertKind == O::Kind::kText, "--insert-kind=text");
    if (o.InsertKind == O::Kind::kText) text("--insert-text", o.InsertText);
    flag(o.InsertPosition == O::Position::kEnd, "--insert-position=end");
    flag(o.SeparatorKind == O::Separator::kSpaceHyphenSpace, "--separator-kind=space-hyphen-space");
    if (o.SeparatorKind == O::Separator::kCustom) {
      flag(true, "--separator-kind=custom");
      text("--custom-separator", o.CustomSeparator);
    }
    flag(o.IncludeExtension, "--include-extension");
  }
  if (o.Swap) {
    flag(true, "--swap");
    text("--swap-separator", o.SwapSeparator);
  }
  flag(o.LowerCase, "--lower-case");
  flag(o.FirstUpper, "--first-upper");
  return out;
}

RunJournal::RunJournal(JournalStore& store, std::size_t keep) : store_(store), keep_(keep) {}

std::error_code RunJournal::Begin(std::string plan, std::string_view directory) {
  name_.clear();
  if (store_.Folder().empty()) return error_ = JournalError::kNoJournalFolder;
  auto trimmed = [](std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
  };
  if (trimmed(directory) == trimmed(store_.Folder()))
    return error_ = JournalError::kInsideJournalFolder;
  std::error_code error;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string name = NewJournalName(attempt);
    error = store_.Create(name, plan);
    if (!error) {
      name_ = name;
      break;
    }
    if (error != std::errc::file_exists) break;
  }
  if (error) return error_ = error;
  std::vector<std::string> names;
  if (!store_.List(names) && names.size() > keep_) {
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + keep_ < names.size(); ++i)
      if (names[i] != name_) store_.Remove(names[i]);
  }
  return {};
}

void RunJournal::Failed(std::string_view old_name, std::string_view new_name,
                        std::error_code reason) {
  failures_.push_back({std::string(old_name), std::string(new_name), reason.message()});
}

std::error_code RunJournal::Finish(std::size_t renamed, bool interrupted) {
  if (!Active()) return error_;
  return store_.Append(name_, EncodeClosing(renamed, failures_.size(), interrupted, failures_));
}

std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs) {
  runs.clear();
  std::vector<std::string> names;
  if (auto error = store.List(names)) return error;
  std::sort(names.begin(), names.end(), std::greater<>());
  std::string bytes;
  for (auto& name : names) {
    KeptRun run;
    run.name = std::move(name);
    run.error = store.Read(run.name, bytes);
    if (!run.error) run.error = DecodeJournal(bytes, run.record);
    runs.push_back(std::move(run));
  }
  return {};
}

RunSummary UndoRecordedRun(Directory& directory, const RunRecord& record, bool pretend,
                           ProgressObserver& observer) {
  RunSummary summary;
  std::string shown = record.directory;
  if (shown.empty() || shown.back() != '/') shown.push_back('/');
  observer.RunStarted(shown);
  FileIdentity here;
  summary.error = directory.Identify(".", here);
  if (!summary.error && here != record.directory_id)
    summary.error = JournalError::kDirectoryChanged;
  if (summary.error) {
    observer.RunFinished(summary);
    return summary;
  }
  // The directory as it stands, read once, as a run reads it: name -> inode.
  // Names below it ("sub/x") are looked up one by one. Every rename since,
  // done or pretended, is followed in `moved`: name -> file now there, or
  // nothing.
  struct Entries final : EntrySink {
    std::unordered_map<std::string, std::uint64_t> inodes;
    void OnEntry(std::string_view name, EntryKind, std::uint64_t inode) override {
      inodes.emplace(name, inode);
    }
  } entries;
  const bool listed = !directory.List(entries);
  std::unordered_map<std::string, std::optional<FileIdentity>> moved;
  auto identify = [&](const std::string& name, FileIdentity& id) -> std::error_code {
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    if (auto it = moved.find(name); it != moved.end()) {
      if (!it->second) return missing;
      id = *it->second;
      return {};
    }
    if (listed && name.find('/') == std::string::npos) {
      const auto it = entries.inodes.find(name);
      if (it == entries.inodes.end()) return missing;
      id = {here.device, it->second};
      return {};
    }
    return directory.Identify(name.c_str(), id);
  };

  const std::size_t count = record.files.size();
  observer.Listed(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && observer.StopRequested()) {
      summary.stopped = true;
      break;
    }
    observer.FileStarted(i);
    const JournalFile& file = record.files[count - 1 - i];
    const FileIdentity planned{here.device, file.inode};
    FileIdentity now;
    std::error_code failure;
    bool renamed = false;
    if (!identify(file.old_name, now) && now == planned) {
      // Never renamed (the run stopped before it, or failed on it), or back already.
    } else if (std::error_code error = identify(file.new_name, now)) {
      failure = error == std::errc::no_such_file_or_directory
                    ? std::error_code(JournalError::kFileMissing)
                    : error;
    } else if (now != planned) {
      failure = JournalError::kFileChanged;
    } else {
      if (pretend) {
        FileIdentity taken;
        failure = identify(file.old_name, taken);
        if (!failure) {
          failure = JournalError::kOldNameTaken;
        } else if (failure == std::errc::no_such_file_or_directory) {
          failure.clear();
        }
      } else {
        failure = directory.Rename(file.new_name.c_str(), file.old_name.c_str());
      }
      if (failure == std::errc::file_exists) failure = JournalError::kOldNameTaken;
      if (!failure) {
        renamed = true;
        moved[file.new_name] = std::nullopt;
        moved[file.old_name] = planned;
      }
    }
    if (renamed) {
      ++summary.renamed;
      observer.Renamed(i, file.new_name, file.old_name);
    } else if (failure) {
      ++summary.failed;
      observer.RenameFailed(i, file.new_name, file.old_name, failure);
    }
    summary.processed = i + 1;
    observer.FileDone(i, summary.renamed);
  }
  observer.RunFinished(summary);
  return summary;
}

std::error_code FindUndo(FileSystem& fs, JournalStore& store, std::string_view directory_text,
                         UndoTarget& target) {
  target = UndoTarget();
  FileIdentity wanted;
  if (!directory_text.empty()) {
    if (auto error = fs.OpenDirectory(std::string(directory_text), target.directory)) return error;
    if (auto error = target.directory->Identify(".", wanted)) return error;
  }
  std::vector<std::string> names;
  if (auto error = store.List(names)) return error;
  std::sort(names.begin(), names.end(), std::greater<>());
  std::string bytes;
  for (const std::string& name : names) {
    if (store.Read(name, bytes)) continue;  // dropped meanwhile
    if (!directory_text.empty()) {
      RunRecord header;
      Reader in(bytes);
      if (!DecodeHeader(in, header) || header.directory_id != wanted) continue;
    }
    KeptRun run;
    run.name = name;
    run.error = DecodeJournal(bytes, run.record);
    if (run.error && directory_text.empty()) continue;
    if (!run.error && run.record.undone) continue;
    target.run = std::move(run);
    if (target.run.error) return target.run.error;
    if (directory_text.empty())
      return fs.OpenDirectory(target.run.record.directory, target.directory);
    return {};
  }
  return JournalError::kNoRun;
}

RunSummary Undo(UndoTarget& target, JournalStore& store, bool pretend, ProgressObserver& observer) {
  RunSummary summary = UndoRecordedRun(*target.directory, target.run.record, pretend, observer);
  if (!summary.error && !summary.stopped && !pretend)
    summary.unrecorded = store.Append(target.run.name, EncodeUndone(Now()));
  return summary;
}

}  // namespace zav
