// SPDX-License-Identifier: MIT
#include "engine/run/file_keys.h"

#include <array>
#include <optional>

namespace zav {
namespace {

// What the readers' refusal of a file leaves a date taken to: none of these
// files has a date taken to read (not a photo, damaged, not a regular file),
// so it is the modified time. A failing disk or a crafted file is refused.
bool TakenFallsBack(std::error_code refusal) {
  return refusal == TagError::kUnknownFormat || refusal == TagError::kUnreadable ||
         refusal == TagError::kNotRegularFile;
}

// The date `name` was taken, in `tags`: from its EXIF data as the reader
// read it (`read` its refusal), else the time the file was last changed
// (`stat`, asked here when not given). An error when neither can be had.
std::error_code DateTaken(Directory& directory, const char* name, TagFields& tags,
                          std::error_code read, const FileStat* stat = nullptr) {
  if (read && !TakenFallsBack(read)) return read;
  std::optional<DateTime>& taken = tags.dates[std::size_t(FileDate::kTaken)];
  if (read) taken.reset();
  if (taken) return {};
  FileStat own;
  if (!stat) {
    if (auto error = directory.Stat(name, own)) return error;
    stat = &own;
  }
  taken = LocalDateTime(stat->modified);
  return {};
}

}  // namespace

void ReadEveryTag(TagReader& reader, Directory& directory, const TaggedFiles& files,
                  const TagPattern& pattern, const RenameOptions& options,
                  std::vector<std::string>& tagged, std::vector<std::error_code>& untagged) {
  const bool taken_needed = pattern.UsesDate(FileDate::kTaken);
  const bool times_needed =
      pattern.UsesDate(FileDate::kModified) || pattern.UsesDate(FileDate::kCreated);
  const bool numbered = pattern.UsesNumber();
  // A pattern of text alone is read as a pattern of tags, as it always was:
  // a file without tags is refused.
  const bool tags_needed = pattern.UsesTags() || (!taken_needed && !times_needed && !numbered);
  // The running number as Insert writes it, padded by the expansion to the
  // width of "%n:3%", else to the run's.
  RenameOptions unpadded;
  unpadded.NumberStart = options.NumberStart;
  unpadded.NumberStep = options.NumberStep;
  std::array<bool, kTagFieldCount> wanted = pattern.Uses();
  if (taken_needed) wanted[std::size_t(TagField::kDate)] = true;
  ForEachFile(files.count, reader.ReadsAtOnce(), [&](std::size_t i) {
    // A companion's name is made from its set's first file's.
    if (files.named && !(*files.named)[i]) return;
    const char* name = files.listing.CName(files.order ? (*files.order)[i] : i);
    std::error_code& refusal = untagged[i];
    TagFields tags;
    tags.wanted = wanted;
    std::error_code read;
    if (tags_needed || taken_needed) read = reader.Read(directory, name, tags);
    if (tags_needed && read) {
      refusal = read;
      return;
    }
    FileStat stat;
    if (times_needed) {
      if ((refusal = directory.Stat(name, stat))) return;
      tags.dates[std::size_t(FileDate::kModified)] = LocalDateTime(stat.modified);
      if (stat.birth.known)
        tags.dates[std::size_t(FileDate::kCreated)] = LocalDateTime(stat.birth.seconds);
    }
    if (taken_needed &&
        (refusal = DateTaken(directory, name, tags, read, times_needed ? &stat : nullptr)))
      return;
    if (numbered) {
      tags.number = RunningNumber(files.ordinals ? (*files.ordinals)[i] : i, unpadded);
      tags.number_width = options.NumberWidth;
    }
    refusal = ExpandTagPattern(pattern, tags, tagged[i]);
  });
}

namespace {

// A wall-clock time as one number that sorts as the time does.
std::int64_t WallClock(const DateTime& when) {
  return ((((std::int64_t(when.year) * 100 + when.month) * 100 + when.day) * 100 + when.hour) *
              100 +
          when.minute) *
             100 +
         when.second;
}

}  // namespace

OrderKey KeyOf(RenameOptions::Order by, TagReader* reader, Directory& directory, const char* name) {
  OrderKey key;
  FileStat stat;
  if (by == RenameOptions::Order::kTaken) {
    TagFields tags;
    tags.wanted = {};
    tags.wanted[std::size_t(TagField::kDate)] = true;
    const std::error_code read = reader->Read(directory, name, tags);
    if (DateTaken(directory, name, tags, read)) return key;
    const std::optional<DateTime>& taken = tags.dates[std::size_t(FileDate::kTaken)];
    if (!taken) return key;
    return {false, WallClock(*taken), 0};
  }
  if (directory.Stat(name, stat)) return key;
  if (by == RenameOptions::Order::kSize) return {false, 0, stat.size};
  return {false, stat.modified, stat.modified_nanoseconds};
}

}  // namespace zav
