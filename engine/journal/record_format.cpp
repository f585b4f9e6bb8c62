// SPDX-License-Identifier: MIT
// Writing a journal's records.
#include "engine/journal/internal/record_format.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "engine/names/tag_pattern.h"
#include "engine/names/text_ops.h"

namespace zav {
namespace {

// Words a journal's records as text, each sealed with a CRC-32 in hex. The Append functions add a
// field or line to the caller's string, and the Encode functions join such fields into a sealed
// record, ready to be appended to a journal. Failure lines and folder lines carry no seal of their
// own: the seal of the closing record or the header they go into covers them.
std::uint32_t Crc32Of(std::uint32_t crc, std::string_view bytes) {
  return std::uint32_t(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), z_size_t(bytes.size())));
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

// Passing each result on, from 0, gives the checksum of all the pieces joined; MakeVersion4Names
// checks its names this way, one by one.
std::uint32_t JournalChecksumOn(std::uint32_t crc, std::string_view bytes) {
  return Crc32Of(crc, bytes);
}

void AppendNumber(std::string& out, std::uint64_t value) {
  // UINT64_MAX has 20 digits, so to_chars cannot run out of room and its error needs no check.
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

// The length goes first, "a b" becoming `3:a b`, so a space, colon or newline within a name needs
// no escape.
void AppendBytes(std::string& out, std::string_view bytes) {
  AppendNumber(out, bytes.size());
  out += ':';
  out += bytes;
}

void AppendTime(std::string& out, std::int64_t time) {
  // A time before 1970 is written as 0: cast unsigned, -1 would become a 20-digit number.
  AppendNumber(out, std::uint64_t(std::max<std::int64_t>(time, 0)));
}

void AppendBirth(std::string& out, const BirthTime& birth) {
  if (!birth.known) {
    out += "unknown";
    return;
  }
  if (birth.seconds < 0) out += '-';
  // Negated as unsigned, since the positive of INT64_MIN does not fit in an int64_t.
  AppendNumber(out,
               birth.seconds < 0 ? 0 - std::uint64_t(birth.seconds) : std::uint64_t(birth.seconds));
  out += '.';
  const std::string nanoseconds = std::to_string(birth.nanoseconds);
  // Padded to nine digits, so 12 seconds and 5 nanoseconds give `12.000000005`. The min keeps the
  // count of zeros from wrapping when there are more than nine digits.
  out.append(9 - std::min<std::size_t>(9, nanoseconds.size()), '0');
  out += nanoseconds;
}

// The checksum is taken before the label goes in, so it covers the bytes from `start` up to the
// label, not the label itself.
void Seal(std::string& record, std::string_view label, std::size_t start) {
  const std::uint32_t crc = Crc32Of(0, std::string_view(record).substr(start));
  record += label;
  AppendHex(record, crc, 8);
  record += '\n';
}

std::string ClosingLine(std::size_t renamed, std::size_t failed, bool interrupted,
                        std::size_t failures, std::size_t planned) {
  std::string out = "closing ";
  AppendNumber(out, renamed);
  out += ' ';
  AppendNumber(out, failed);
  out += interrupted ? " interrupted " : " finished ";
  AppendNumber(out, failures);
  // SIZE_MAX means no planned count was given, and the field is left out.
  if (planned != SIZE_MAX) {
    out += ' ';
    AppendNumber(out, planned);
  }
  out += '\n';
  return out;
}

namespace {

// An error of a category the journal has no name for, read back.
class OtherCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "other"; }
  std::string message(int value) const override { return "Error " + std::to_string(value); }
};

}  // namespace

// On false `name` is left as it was; AppendFailure relies on this to keep its "other".
bool CategoryName(const std::error_category& category, std::string_view& name) {
  if (category == std::generic_category() || category == std::system_category() ||
      category == EngineCategory() || category == JournalCategory() || category == TagCategory()) {
    name = category.name();
    return true;
  }
  return false;
}

const std::error_category* CategoryNamed(std::string_view name) {
  // Static because an error_code holds only a pointer to its category, which must outlive it.
  static const OtherCategory other;
  for (const std::error_category* category :
       {&std::generic_category(), &std::system_category(), &EngineCategory(), &JournalCategory(),
        &TagCategory(), static_cast<const std::error_category*>(&other)})
    if (name == category->name()) return category;
  return nullptr;
}

void AppendFailure(std::string& lines, std::uint64_t place, std::error_code error,
                   std::uint64_t count) {
  std::string_view category = "other";
  (void)CategoryName(error.category(), category);
  lines += "failure ";
  AppendNumber(lines, place);
  // Failures in a row with one error share a line: place 4 with a count of 3 is written `4-6`,
  // both ends included.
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

// `lines` is written as given, not counted from `failure_lines`, so the caller must keep the two
// in step.
std::string EncodeClosing(std::size_t renamed, std::size_t failed, bool interrupted,
                          std::size_t planned, std::size_t lines, std::string_view failure_lines) {
  std::string out = ClosingLine(renamed, failed, interrupted, lines, planned);
  out += failure_lines;
  Seal(out, "end ");
  return out;
}

std::string EncodeUndone(std::int64_t time) {
  std::string out = "undone ";
  AppendTime(out, time);
  Seal(out, " ");
  return out;
}

std::string EncodeUndonePart(std::int64_t time, std::size_t folder) {
  std::string out = "undone part ";
  AppendNumber(out, folder);
  out += ' ';
  AppendTime(out, time);
  Seal(out, " ");
  return out;
}

void AppendFolder(std::string& header, const RunFolder& folder) {
  header += kFolderLabel;
  AppendBytes(header, folder.path);
  header += ' ';
  AppendNumber(header, folder.id.device);
  header += ' ';
  AppendNumber(header, folder.id.inode);
  header += ' ';
  AppendBirth(header, folder.id.birth);
  header += '\n';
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

std::string EncodeRenumbered(std::int64_t time) {
  std::string out = "renumbered ";
  AppendTime(out, time);
  Seal(out, " ");
  return out;
}

}  // namespace zav
