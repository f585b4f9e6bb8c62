// SPDX-License-Identifier: MIT
#include "engine/journal.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <utility>

#include "engine/text_ops.h"
#include "renaming.h"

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

// CRC-32 (the polynomial of zlib), eight bytes a step: a plan of 100,000
// files is 5 MB to check before an undo.
std::uint32_t Crc32Of(std::string_view bytes) {
  using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
  static const Tables tables = [] {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (std::size_t i = 0; i < 256; ++i)
      for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t low = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
          tables[4][low >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^
          tables[0][p[7]];
  }
  for (; n > 0; ++p, --n) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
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

// A time before the epoch is written as the epoch.
void AppendTime(std::string& out, std::int64_t time) {
  AppendNumber(out, std::uint64_t(std::max<std::int64_t>(time, 0)));
}

// Ends a record with `label` and the checksum of everything in `record` before them.
void Seal(std::string& record, std::string_view label) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t crc = Crc32Of(record);
  record += label;
  for (int shift = 28; shift >= 0; shift -= 4) record += kHex[(crc >> shift) & 0xF];
  record += '\n';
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
    out = std::string(bytes_.substr(pos_, size));
    pos_ += size;
    return true;
  }

  // The end Seal wrote for the bytes read since `start`, and the checksum matching them.
  bool Sealed(std::size_t start, std::string_view label) {
    const std::uint32_t crc = Crc32Of(Since(start));
    std::uint32_t stored;
    return Literal(label) && Crc(stored) && Literal("\n") && stored == crc;
  }

 private:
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

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A name the run could have listed: one entry of the directory.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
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
  if (!in.Sealed(start, "end ")) return false;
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
  if (!in.Sealed(start, " ")) return false;
  record.undone = true;
  return true;
}

bool DecodePartlyUndone(Reader& in, RunRecord& record) {
  const std::size_t start = in.Position();
  std::uint64_t time, given_back, left;
  if (!in.Literal("partly undone ") || !in.Number(time) || !in.Literal(" ") ||
      !in.Number(given_back) || !in.Literal(" ") || !in.Number(left))
    return false;
  if (!in.Sealed(start, " ")) return false;
  record.partly_undone = true;
  record.given_back = given_back;
  record.left = left;
  return true;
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

// Which file each name holds, for as many names as a directory has: open
// addressing over views of names that outlive the table, so that 100,000
// names cost no allocation each. A name can be known to be free. The table
// is sized to the names it will hold, not to a power of two, and its slots
// are small: a large undo touches every page of it.
class NameTable {
 public:
  static constexpr std::uint64_t kFree = UINT64_MAX;

  void Reserve(std::size_t names) {
    const std::size_t capacity = std::max<std::size_t>(64, names + names / 2);
    if (capacity > slots_.size()) Grow(capacity);
  }

  // The inode under `name`, kFree when known to be free; nullptr when the
  // table does not know the name.
  const std::uint64_t* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const std::uint32_t hash = Hash(name);
    for (std::size_t i = Home(hash);; i = Next(i)) {
      const Slot& slot = slots_[i];
      if (!slot.name) return nullptr;
      if (slot.hash == hash && slot.View() == name) return &slot.inode;
    }
  }

  // `name` must stay valid as long as the table.
  void Set(std::string_view name, std::uint64_t inode) {
    if ((used_ + 1) * 3 > slots_.size() * 2) Grow(std::max<std::size_t>(64, slots_.size() * 2));
    const std::uint32_t hash = Hash(name);
    for (std::size_t i = Home(hash);; i = Next(i)) {
      Slot& slot = slots_[i];
      if (!slot.name) {
        slot = {name.data(), std::uint32_t(name.size()), hash, inode};
        ++used_;
        return;
      }
      if (slot.hash == hash && slot.View() == name) {
        slot.inode = inode;
        return;
      }
    }
  }

 private:
  struct Slot {
    const char* name = nullptr;  // null: an empty slot
    std::uint32_t size = 0;      // names are far shorter than 4 GB
    std::uint32_t hash = 0;
    std::uint64_t inode = 0;
    std::string_view View() const { return {name, size}; }
  };

  static std::uint32_t Hash(std::string_view name) {
    const std::uint64_t h = std::hash<std::string_view>()(name);
    return std::uint32_t(h ^ (h >> 32));
  }
  // Maps the hash onto [0, capacity) without a division.
  std::size_t Home(std::uint32_t hash) const {
    return std::size_t((std::uint64_t(hash) * slots_.size()) >> 32);
  }
  std::size_t Next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  void Grow(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (const Slot& slot : old) {
      if (!slot.name) continue;
      std::size_t i = Home(slot.hash);
      while (slots_[i].name) i = Next(i);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

std::string_view LeafOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The run directory as an undo sees it: read once, as a run reads it, then
// followed through every rename the undo makes. Names below it
// ("sub/x"), and every name when it could not be read, are looked up one by
// one.
class DirectoryState final : public EntrySink {
 public:
  DirectoryState(Directory& directory, std::uint64_t device,
                 const std::vector<JournalFile>& planned)
      : directory_(directory), device_(device) {
    // Room for the names the plan says the directory holds, twice over: the
    // listing then grows in place instead of copying itself to fresh pages.
    // Room never used is never touched.
    std::size_t name_bytes = 0;
    for (const JournalFile& file : planned) name_bytes += file.new_name.size() + 1;
    names_.reserve(2 * name_bytes);
    listing_.reserve(2 * planned.size());
    listed_ = !directory_.List(*this);
    if (!listed_) return;
    table_.Reserve(listing_.size() + planned.size());
    for (const Listed& entry : listing_) {
      const std::string_view name(names_.data() + entry.offset, entry.size);
      table_.Set(name, entry.inode);
      if (HasUnfinishedShape(name)) unfinished_.emplace(entry.inode, name);
    }
    listing_ = {};
  }

  void OnEntry(std::string_view name, EntryKind, std::uint64_t inode) override {
    // NUL-terminated, to be renamed from.
    listing_.push_back({names_.size(), name.size(), inode});
    names_.append(name);
    names_.push_back('\0');
  }

  // The file under `name`; ENOENT when it holds none.
  std::error_code Find(std::string_view name, FileIdentity& id) const {
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    if (const std::uint64_t* known = table_.Find(name)) {
      id = {device_, *known};
      return *known == NameTable::kFree ? missing : std::error_code();
    }
    if (listed_ && name.find('/') == std::string_view::npos) return missing;
    return directory_.Identify(std::string(name).c_str(), id);
  }

  // The file `file` names, as planned.
  FileIdentity Planned(const JournalFile& file) const { return {device_, file.inode}; }

  // A name the rename paths would have given `file`, in the run or in an
  // undo of it, that still holds the planned file; empty when none.
  std::string_view UnfinishedName(const JournalFile& file) const {
    const auto [first, last] = unfinished_.equal_range(file.inode);
    for (auto it = first; it != last; ++it) {
      FileIdentity now;
      if (Find(it->second, now) || now != Planned(file)) continue;
      if (IsUnfinishedNameOf(it->second, file.old_name) ||
          IsUnfinishedNameOf(it->second, LeafOf(file.new_name)))
        return it->second;
    }
    return {};
  }

  // Gives `file`, now under `from` (NUL-terminated), its old name back
  // without replacing anything.
  std::error_code GiveBack(std::string_view from, const JournalFile& file) {
    left_under_.clear();
    FileIdentity taken;
    const std::error_code error =
        RenameOrChangeCase(directory_, from.data(), file.old_name.c_str(), [&](const char*) {
          return Find(file.old_name, taken) != std::errc::no_such_file_or_directory;
        });
    if (error) {
      left_under_ = directory_.LeftUnder();
      if (!left_under_.empty()) table_.Set(from, NameTable::kFree);
      return error == std::errc::file_exists ? JournalError::kOldNameTaken : error;
    }
    table_.Set(from, NameTable::kFree);
    table_.Set(file.old_name, file.inode);
    return {};
  }

  // After a failed GiveBack: where the file was left, when under neither name.
  const std::string& LeftUnder() const { return left_under_; }

 private:
  struct Listed {
    std::size_t offset, size;
    std::uint64_t inode;
  };

  Directory& directory_;
  const std::uint64_t device_;
  bool listed_ = false;
  std::string names_;
  std::vector<Listed> listing_;
  NameTable table_;
  std::unordered_multimap<std::uint64_t, std::string_view> unfinished_;
  std::string left_under_;
};

}  // namespace

std::int64_t JournalClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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
  header_ = kMagic;
  header_ += "directory ";
  AppendBytes(header_, directory);
  header_ += "\nidentity ";
  AppendNumber(header_, directory_id.device);
  header_ += ' ';
  AppendNumber(header_, directory_id.inode);
  header_ += "\ntime ";
  AppendTime(header_, time);
  header_ += "\noptions ";
  AppendBytes(header_, options);
  header_ += '\n';
}

namespace {
// The "files N" line and the closing "plan CRC" line, at most.
constexpr std::size_t kPlanLines = 64;
// An inode number, two name lengths and four separators, at most.
constexpr std::size_t kFileFields = 20 + 2 * 20 + 4;
}  // namespace

void PlanWriter::Reserve(std::size_t files, std::size_t name_bytes) {
  // New names are taken to be at most twice as long as the old, on average.
  files_.reserve(header_.size() + kPlanLines + files * kFileFields + 3 * name_bytes);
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
  header_ += "files ";
  AppendNumber(header_, count_);
  header_ += '\n';
  // Within the reserved room this moves the files along, without a new block.
  files_.insert(0, header_);
  Seal(files_, "plan ");
  return std::move(files_);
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
  Seal(out, "end ");
  return out;
}

std::string EncodeUndone(std::int64_t time) {
  std::string out = "undone ";
  AppendTime(out, time);
  Seal(out, " ");
  return out;
}

std::string EncodePartlyUndone(std::int64_t time, std::size_t given_back, std::size_t left) {
  std::string out = "partly undone ";
  AppendTime(out, time);
  out += ' ';
  AppendNumber(out, given_back);
  out += ' ';
  AppendNumber(out, left);
  Seal(out, " ");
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
  // Each file takes at least 8 bytes: a damaged count reserves no more than that.
  record.files.reserve(std::min<std::uint64_t>(count, bytes.size() / 8));
  for (std::uint64_t i = 0; i < count; ++i) {
    JournalFile file;
    if (!in.Number(file.inode) || !in.Literal(" ") || !in.Bytes(file.old_name) ||
        !in.Literal(" ") || !in.Bytes(file.new_name) || !in.Literal("\n") ||
        !IsEntryName(file.old_name) || !IsNameBelow(file.new_name))
      return damaged;
    record.files.push_back(std::move(file));
  }
  if (!in.Sealed(0, "plan ")) return damaged;
  while (!in.AtEnd()) {
    Reader probe = in;
    if (DecodeClosing(probe, record) || DecodeUndone(probe, record) ||
        DecodePartlyUndone(probe, record)) {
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
  // Lost in a crash, the closing record only leaves the run looking cut
  // short, which undoes the same.
  return store_.Append(name_, EncodeClosing(renamed, failures_.size(), interrupted, failures_));
}

namespace {

// The kept journals' names, newest first (a name starts with its run's time).
std::error_code ListNewestFirst(JournalStore& store, std::vector<std::string>& names) {
  if (auto error = store.List(names)) return error;
  std::sort(names.begin(), names.end(), std::greater<>());
  return {};
}

}  // namespace

std::error_code LoadJournals(JournalStore& store, std::vector<KeptRun>& runs) {
  runs.clear();
  std::vector<std::string> names;
  if (auto error = ListNewestFirst(store, names)) return error;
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

namespace {

// Whether a file left by an undo may be given back by another: not when it
// is missing or replaced, or its old name is taken.
bool MayComeBackLater(std::error_code failure) {
  return failure != JournalError::kFileMissing && failure != JournalError::kFileChanged &&
         failure != JournalError::kOldNameTaken;
}

// UndoRecordedRun, counting in `retryable` the files left that may come back later.
RunSummary UndoFiles(Directory& directory, const RunRecord& record, ProgressObserver& observer,
                     std::size_t& retryable) {
  retryable = 0;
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
  const std::size_t count = record.files.size();
  DirectoryState state(directory, here.device, record.files);
  observer.Listed(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && observer.StopRequested()) {
      summary.stopped = true;
      break;
    }
    observer.FileStarted(i);
    const JournalFile& file = record.files[count - 1 - i];
    const FileIdentity planned = state.Planned(file);
    FileIdentity now;
    std::error_code failure;
    // Where the file is now: under its new name, or under a name the rename
    // paths give a file they could not finish with.
    std::string_view from = file.new_name;
    bool renamed = false;
    if (!state.Find(file.old_name, now) && now == planned) {
      // Never renamed (the run stopped before it, or failed on it), or back already.
    } else {
      failure = state.Find(file.new_name, now);
      if (failure == std::errc::no_such_file_or_directory) failure = JournalError::kFileMissing;
      if (!failure && now != planned) failure = JournalError::kFileChanged;
      if (failure == JournalError::kFileMissing || failure == JournalError::kFileChanged) {
        if (const std::string_view left = state.UnfinishedName(file); !left.empty()) {
          from = left;
          failure.clear();
        }
      }
      if (!failure) {
        failure = state.GiveBack(from, file);
        renamed = !failure;
      }
    }
    if (renamed) {
      ++summary.renamed;
      observer.Renamed(i, from, file.old_name);
    } else if (failure) {
      ++summary.failed;
      retryable += MayComeBackLater(failure);
      if (!state.LeftUnder().empty()) observer.LeftUnder(i, from, state.LeftUnder());
      observer.RenameFailed(i, from, file.old_name, failure);
    }
    summary.processed = i + 1;
    observer.FileDone(i, summary.renamed);
  }
  observer.RunFinished(summary);
  return summary;
}

}  // namespace

RunSummary UndoRecordedRun(Directory& directory, const RunRecord& record,
                           ProgressObserver& observer) {
  std::size_t retryable;
  return UndoFiles(directory, record, observer, retryable);
}

namespace {

// The newest run not undone on the directory `wanted` names, or on any
// directory when it is null. Journals of other directories are not decoded
// past their header; a damaged journal of another directory is passed over.
std::error_code FindRun(JournalStore& store, const FileIdentity* wanted, KeptRun& found) {
  std::vector<std::string> names;
  if (auto error = ListNewestFirst(store, names)) return error;
  std::string bytes;
  for (const std::string& name : names) {
    if (store.Read(name, bytes)) continue;  // dropped meanwhile
    if (wanted) {
      RunRecord header;
      Reader in(bytes);
      if (!DecodeHeader(in, header) || header.directory_id != *wanted) continue;
    }
    KeptRun run;
    run.name = name;
    run.error = DecodeJournal(bytes, run.record);
    if (run.error && !wanted) continue;
    if (!run.error && run.record.undone) continue;
    found = std::move(run);
    return found.error;
  }
  return JournalError::kNoRun;
}

}  // namespace

std::error_code FindUndo(FileSystem& fs, JournalStore& store, std::string_view directory_text,
                         UndoTarget& target) {
  target = UndoTarget();
  // An empty text is no directory, never "wherever the last run was".
  if (directory_text.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  FileIdentity wanted;
  if (auto error = fs.OpenDirectory(std::string(directory_text), target.directory)) return error;
  if (auto error = target.directory->Identify(".", wanted)) return error;
  return FindRun(store, &wanted, target.run);
}

std::error_code FindNewestUndo(FileSystem& fs, JournalStore& store, UndoTarget& target) {
  target = UndoTarget();
  if (auto error = FindRun(store, nullptr, target.run)) return error;
  return fs.OpenDirectory(target.run.record.directory, target.directory);
}

RunSummary Undo(UndoTarget& target, JournalStore* store, ProgressObserver& observer) {
  std::size_t retryable;
  RunSummary summary = UndoFiles(*target.directory, target.run.record, observer, retryable);
  if (summary.error || !store) return summary;
  const bool finished = !summary.stopped && retryable == 0;
  const std::size_t left = retryable + (target.run.record.files.size() - summary.processed);
  // Lost in a crash, this record leaves the run looking not undone: a second
  // undo then finds its files back under their old names and moves none.
  summary.unrecorded = store->Append(
      target.run.name, finished ? EncodeUndone(JournalClock())
                                : EncodePartlyUndone(JournalClock(), summary.renamed, left));
  return summary;
}

}  // namespace zav
