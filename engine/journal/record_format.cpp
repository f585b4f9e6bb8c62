// SPDX-License-Identifier: MIT
// Writing a journal's records.
#include "engine/journal/internal/record_format.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "engine/journal/run_journal.h"
#include "engine/names/preset_format.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

// CRC-32 (the polynomial of zlib), eight bytes a step: a plan of 100,000
// files is 5 MB to check before an undo.
std::uint32_t Crc32Of(std::uint32_t crc, std::string_view bytes) {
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
  crc ^= 0xFFFFFFFFu;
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

}  // namespace

std::int64_t JournalClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint32_t JournalChecksum(std::string_view bytes) {
  return Crc32Of(0, bytes);
}

std::uint32_t JournalChecksumOn(std::uint32_t crc, std::string_view bytes) {
  return Crc32Of(crc, bytes);
}

void AppendNumber(std::string& out, std::uint64_t value) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(p, end);
}

void AppendBytes(std::string& out, std::string_view bytes) {
  AppendNumber(out, bytes.size());
  out += ':';
  out += bytes;
}

namespace {
// A time before the epoch is written as the epoch.
void AppendTime(std::string& out, std::int64_t time) {
  AppendNumber(out, std::uint64_t(std::max<std::int64_t>(time, 0)));
}
}  // namespace

void AppendBirth(std::string& out, const BirthTime& birth) {
  if (!birth.known) {
    out += "unknown";
    return;
  }
  if (birth.seconds < 0) out += '-';
  AppendNumber(out,
               birth.seconds < 0 ? 0 - std::uint64_t(birth.seconds) : std::uint64_t(birth.seconds));
  out += '.';
  const std::string nanoseconds = std::to_string(birth.nanoseconds);
  out.append(9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
  out += nanoseconds;
}

void Seal(std::string& record, std::string_view label, std::size_t start) {
  const std::uint32_t crc = Crc32Of(0, std::string_view(record).substr(start));
  record += label;
  AppendHex(record, crc, 8);
  record += '\n';
}

PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id,
                       std::string_view options, const RenameOptions* remade)
    : PlanWriter(directory, directory_id, JournalClock(), options, remade) {}

PlanWriter::PlanWriter(std::string_view directory, FileIdentity directory_id, std::int64_t time,
                       std::string_view options, const RenameOptions* remade)
    : names_kept_(remade == nullptr) {
  header_ = kJournalMagic;
  header_ += "directory ";
  AppendBytes(header_, directory);
  header_ += "\nidentity ";
  AppendNumber(header_, directory_id.device);
  header_ += ' ';
  AppendNumber(header_, directory_id.inode);
  header_ += ' ';
  AppendBirth(header_, directory_id.birth);
  header_ += "\ntime ";
  AppendTime(header_, time);
  header_ += "\noptions ";
  AppendBytes(header_, options);
  if (remade) {
    header_ += "\nnames made ";
    AppendBytes(header_, WritePreset(*remade));
  } else {
    header_ += "\nnames kept";
  }
  header_ += '\n';
  Seal(header_, "head ");
}

void PlanWriter::Add(std::uint64_t place, const FileIdentity& file, std::string_view old_name,
                     std::string_view new_name) {
  AppendVarint(slice_, (place - place_ - 1) << 1 | std::uint64_t(file.birth.known));
  place_ = place;
  AppendVarint(slice_, old_name.size());
  slice_ += old_name;
  if (names_kept_) {
    AppendVarint(slice_, new_name.size());
    slice_ += new_name;
  }
  AppendVarint(slice_, ZigZag(file.inode - inode_));
  inode_ = file.inode;
  if (file.birth.known) {
    const auto seconds = std::uint64_t(file.birth.seconds);
    AppendVarint(slice_, ZigZag(seconds - seconds_));
    AppendVarint(slice_, ZigZag(file.birth.nanoseconds - nanoseconds_));
    seconds_ = seconds;
    nanoseconds_ = file.birth.nanoseconds;
  }
  names_crc_ = Crc32Of(names_crc_, new_name);
  names_crc_ = Crc32Of(names_crc_, std::string_view("", 1));
  ++files_;
}

void PlanWriter::EndSlice(std::string& out) {
  const std::size_t start = out.size();
  out += kSliceLabel;
  AppendNumber(out, files_);
  out += ' ';
  AppendNumber(out, slice_.size());
  out += ' ';
  AppendHex(out, names_crc_, 8);
  Seal(out, " ", start);
  out += slice_;
  Seal(out, "seal ", start);
  slice_.clear();
  files_ = 0;
  names_crc_ = 0;
  place_ = UINT64_MAX;
  inode_ = seconds_ = nanoseconds_ = 0;
}

namespace {

// Version 4 counts the files planned after the failures; SIZE_MAX leaves them out.
std::string ClosingLine(std::size_t renamed, std::size_t failed, bool interrupted,
                        std::size_t failures, std::size_t planned = SIZE_MAX) {
  std::string out = "closing ";
  AppendNumber(out, renamed);
  out += ' ';
  AppendNumber(out, failed);
  out += interrupted ? " interrupted " : " finished ";
  AppendNumber(out, failures);
  if (planned != SIZE_MAX) {
    out += ' ';
    AppendNumber(out, planned);
  }
  out += '\n';
  return out;
}

// An error of a category the journal has no name for, read back.
class OtherCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "other"; }
  std::string message(int value) const override { return "Error " + std::to_string(value); }
};

}  // namespace

bool CategoryName(const std::error_category& category, std::string_view& name) {
  if (category == std::generic_category() || category == std::system_category() ||
      category == EngineCategory() || category == JournalCategory()) {
    name = category.name();
    return true;
  }
  return false;
}

const std::error_category* CategoryNamed(std::string_view name) {
  static const OtherCategory other;
  for (const std::error_category* category :
       {&std::generic_category(), &std::system_category(), &EngineCategory(), &JournalCategory(),
        static_cast<const std::error_category*>(&other)})
    if (name == category->name()) return category;
  return nullptr;
}

void AppendFailure(std::string& lines, std::uint64_t place, std::error_code error,
                   std::uint64_t count) {
  std::string_view category = "other";
  (void)CategoryName(error.category(), category);
  lines += "failure ";
  AppendNumber(lines, place);
  if (count > 1) {
    lines += '-';
    AppendNumber(lines, place + count - 1);
  }
  lines += ' ';
  lines += category;
  lines += ' ';
  // Every errno and every error of the engine is positive.
  AppendNumber(lines, std::uint64_t(std::max(error.value(), 0)));
  lines += '\n';
}

std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          std::size_t planned, std::size_t lines, std::string_view failure_lines) {
  std::string out = ClosingLine(renamed, failed, interrupted, lines, planned);
  out += failure_lines;
  Seal(out, "end ");
  return out;
}

std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          std::size_t planned, const std::vector<JournalFailure>& failures) {
  std::string lines;
  for (const auto& f : failures) AppendFailure(lines, f.place, f.error, f.count);
  return EncodeClosing(renamed, failed, interrupted, planned, failures.size(), lines);
}

std::string EncodeClosingVersion3(std::size_t renamed, std::size_t failed, bool interrupted,
                                  const std::vector<JournalFailure>& failures) {
  return EncodeClosing(renamed, failed, interrupted, SIZE_MAX, failures);
}

std::string EncodeClosingVersion2(std::size_t renamed, std::size_t failed, bool interrupted,
                                  const std::vector<JournalFailure>& failures) {
  std::string out = ClosingLine(renamed, failed, interrupted, failures.size());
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

std::string EncodeUnrecorded(std::int64_t time) {
  std::string out = "unrecorded ";
  AppendTime(out, time);
  Seal(out, " ");
  return out;
}

}  // namespace zav
