// SPDX-License-Identifier: MIT
// Makes the golden journals of tests/engine/journals from real runs of the
// versions that wrote each format (scripts/golden-journals.sh drives it):
//
//   golden_journal_tool snapshot DIRECTORY
//       every entry below DIRECTORY with its device, inode and birth time;
//   golden_journal_tool tags DIRECTORY
//       music files with tags, for a run that names files from them;
//   golden_journal_tool fixture OPTIONS...
//       a run's journal with every identity rewritten to fixed values and
//       every record sealed again, and the tree it was written over.
//
// The journal is read and written here on its own, not with the engine's
// reader: a fault of that reader must not shape the fixtures that test it.
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/tag_fixtures.h"

namespace {

// Everything that goes wrong ends here or in a standard exception, and main turns both into a
// message and exit status 1. Being noreturn, it lets functions such as Varint end in a call to it
// without a return value.
[[noreturn]] void Fail(const std::string& why) {
  throw std::runtime_error(why);
}

// The identities a fixture gives: the run's directory on device 7 as inode
// 100, its files numbered from 1001 in the order the plan names them, then
// the other entries of the tree by name; every birth time in one second.
constexpr std::uint64_t kDevice = 7;
// Index 0 of Identities stands for this directory, so it gets its own number, apart from the
// entries below it.
constexpr std::uint64_t kDirectoryInode = 100;
// Indexes of entries start at 1, so the first one handed out becomes inode 1001.
constexpr std::uint64_t kFirstInode = 1000;
constexpr std::int64_t kBirthSeconds = 1767225600;  // 2026-01-01
constexpr std::uint64_t kTime = 1767225600;         // when each run was made

// When `known` is false the two numbers stay 0 and mean nothing. Seconds are signed, as a time
// before 1970 is negative.
struct Birth {
  bool known = false;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// Writes the form that both the snapshots and the journals use: seconds, a dot and nine digits, so
// 5 seconds and 1000 nanoseconds give "5.000001000". The zero padding matters, since ParseBirth
// takes the digits after the dot as a plain count of nanoseconds.
std::string BirthText(const Birth& birth) {
  if (!birth.known) return "unknown";
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld.%09u", birth.seconds < 0 ? "-" : "",
                static_cast<long long>(birth.seconds < 0 ? -birth.seconds : birth.seconds),
                birth.nanoseconds);
  return text;
}

Birth ParseBirth(std::string_view text) {
  Birth birth;
  if (text == "unknown") return birth;
  const std::size_t dot = text.find('.');
  // Exactly nine digits are required because the fraction is read as a whole number: "5.5" would
  // otherwise come out as 5 nanoseconds instead of half a second.
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) Fail("bad birth time");
  birth.known = true;
  birth.seconds = std::stoll(std::string(text.substr(0, dot)));
  birth.nanoseconds = std::uint32_t(std::stoul(std::string(text.substr(dot + 1))));
  return birth;
}

// Binary mode and a copy of the stream's buffer keep every byte, which the journal's lengths and
// packed numbers need. An empty file gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWhole(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

// The newline is dropped, and a last line without one still counts. An empty text gives no lines
// at all, which MakeFixture relies on to notice an undo without output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives one field more than there are tabs, keeping empty ones: "a", two tabs and "b" make three
// fields, and an empty line makes one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

// ---- snapshot ----

struct Entry {
  std::string kind;  // file, dir, link, other
  std::uint64_t device = 0, inode = 0;
  Birth birth;
  std::string path;  // below the directory
};

// Appends each entry before the contents of its directory, with its path relative to the root. The
// order among siblings is whatever the file system gives; Snapshot sorts afterwards. Links are
// examined without being followed, so a link to a directory is listed as "link" and never
// descended into.
void Walk(const std::string& root, const std::string& relative, std::vector<Entry>& entries) {
  for (const auto& item : std::filesystem::directory_iterator(root + "/" + relative)) {
    const std::string name = item.path().filename().string();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    struct statx st;
    if (::statx(AT_FDCWD, (root + "/" + path).c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
      Fail("cannot stat " + path + ": " + std::strerror(errno));
    Entry entry;
    entry.kind = S_ISDIR(st.stx_mode)   ? "dir"
                 : S_ISREG(st.stx_mode) ? "file"
                 : S_ISLNK(st.stx_mode) ? "link"
                                        : "other";
    // Both halves of the device number go into one value, the major number in the upper 32 bits:
    // 8:1 becomes 34359738369. It serves only to be compared with the other entries' devices.
    entry.device = (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
    entry.inode = st.stx_ino;
    // The kernel sets this bit only when it filled in the birth time. Without it the field holds
    // no time, and the entry stays "unknown".
    if (st.stx_mask & STATX_BTIME) entry.birth = {true, st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    entry.path = path;
    entries.push_back(entry);
    if (entry.kind == "dir") Walk(root, path, entries);
  }
}

int Snapshot(const std::string& root) {
  std::vector<Entry> entries;
  Walk(root, "", entries);
  // MakeFixture numbers the entries outside the plan in the order of these lines, so sorting by
  // the bytes of the path makes those numbers independent of the order in which a directory is
  // read.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  for (const Entry& e : entries)
    std::cout << e.kind << '\t' << e.device << '\t' << e.inode << '\t' << BirthText(e.birth) << '\t'
              << e.path << '\n';
  return 0;
}

std::vector<Entry> ReadSnapshot(const std::string& path) {
  std::vector<Entry> entries;
  for (const std::string& line : Lines(ReadWhole(path))) {
    const std::vector<std::string> f = Fields(line);
    // Paths are written as they are, so a path that holds a tab makes a sixth field and stops the
    // tool here instead of being cut short.
    if (f.size() != 5) Fail("bad snapshot line: " + line);
    entries.push_back({f[0], std::stoull(f[1]), std::stoull(f[2]), ParseBirth(f[3]), f[4]});
  }
  return entries;
}

// ---- tags ----

// Music of two artists, one track of each without its title tag, two
// tracks whose tags are the same, and a file with no tags at all.
int Tags(const std::string& root) {
  using zav::testing::MusicTags;
  // The values are given by position and so depend on the order of MusicTags' fields. One of them
  // holds a slash, which cannot stand inside a single file name, so a run that names files from
  // these tags has to deal with it.
  const struct {
    const char* name;
    MusicTags tags;
    char format;  // m: MP3, f: FLAC, o: Ogg Vorbis
  } files[] = {
      {"track01.mp3", {"Nina Rota", "", "Sea", "Harbour", "", "", 1, 2019, {}}, 'm'},
      {"track02.mp3", {"Nina Rota", "", "Sea", "Lighthouse", "", "", 2, 2019, {}}, 'm'},
      {"track03.mp3", {"Nina Rota", "", "Sea", "", "", "", 3, 2019, {}}, 'm'},
      {"b-side.flac", {"Nina Rota", "", "Sea", "Harbour", "", "", 1, 2019, {}}, 'f'},
      {"SONG.OGG", {"Ottavio", "", "Hills", "Morning/Evening", "", "", 4, 2021, {}}, 'o'},
      {"intro.ogg", {"Ottavio", "", "Hills", "Intro", "", "", 1, 2021, {}}, 'o'},
  };
  for (const auto& f : files) {
    const std::string path = root + "/" + f.name;
    if (f.format == 'm') zav::testing::WriteMp3(path, f.tags);
    if (f.format == 'f') zav::testing::WriteFlac(path, f.tags);
    if (f.format == 'o') zav::testing::WriteOggVorbis(path, f.tags);
  }
  // The extension promises music but the contents have none, so a run meets a file whose tags
  // cannot supply a name.
  WriteWhole(root + "/notes.mp3", "not music");
  return 0;
}

// ---- journals ----

std::uint32_t Crc(std::string_view bytes) {
  // crc32_z takes the length as a size_t, so a large journal's length is not narrowed on the way
  // in.
  return std::uint32_t(
      crc32_z(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Always eight digits, so 0x1f becomes "0000001f". Crc8 steps over exactly eight bytes and
// ReadSlice counts on that width too.
std::string Hex(std::uint32_t crc) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", crc);
  return hex;
}

// Ends `out` with `label` and the checksum of out[start, end).
void Seal(std::string& out, std::string_view label, std::size_t start = 0) {
  // Taken before the label is added, so neither the label nor the checksum itself is covered. With
  // the default start, it covers everything in `out` so far.
  const std::uint32_t crc = Crc(std::string_view(out).substr(start));
  out.append(label).append(Hex(crc)).append("\n");
}

// The length goes first, as in "5:a.mp3", so a name may hold spaces, quotes or newlines without
// ending its field. Cursor::Bytes reads this form back.
std::string Counted(std::string_view bytes) {
  return std::to_string(bytes.size()) + ":" + std::string(bytes);
}

// Seven bits to a byte, the lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02. Values below 128 take one byte, and 0 is still written as one.
void AppendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += char((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += char(value);
}

// Moves the sign to the lowest bit so that small steps down stay short as varints: 1 becomes 2, -1
// becomes 1 and -2 becomes 3. The difference is held unsigned, wrapping around for negative
// values, so no signed overflow can arise.
std::uint64_t ZigZag(std::uint64_t difference) {
  return (difference << 1) ^ (0 - (difference >> 63));
}
// Undoes ZigZag: 3 has its low bit set, so 1 is inverted to give -2 in unsigned form, and adding
// that to a running value wraps round to the right result.
std::uint64_t UnZigZag(std::uint64_t value) {
  return (value >> 1) ^ (0 - (value & 1));
}

// Reads a journal's bytes field by field; any surprise ends the tool.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  std::size_t at = 0;

  bool AtEnd() const { return at == bytes_.size(); }
  std::string_view Rest() const { return bytes_.substr(at); }
  // Moves on only when the text matches, so a caller can try one form after another from the same
  // position.
  bool Next(std::string_view text) {
    if (bytes_.substr(at, text.size()) != text) return false;
    at += text.size();
    return true;
  }
  void Expect(std::string_view text) {
    if (!Next(text)) Fail("expected \"" + std::string(text) + "\" at byte " + std::to_string(at));
  }
  std::uint64_t Number() {
    const std::size_t start = at;
    while (at < bytes_.size() && bytes_[at] >= '0' && bytes_[at] <= '9') ++at;
    // An empty run of digits is refused here; a number too large for 64 bits makes std::stoull
    // throw, which main reports as well.
    if (at == start) Fail("expected a number at byte " + std::to_string(start));
    return std::stoull(std::string(bytes_.substr(start, at - start)));
  }
  std::string Bytes() {
    const std::uint64_t size = Number();
    Expect(":");
    // Compared with what is left rather than by adding to `at`, since a huge length could wrap the
    // sum around and pass.
    if (size > bytes_.size() - at) Fail("bytes cut short");
    std::string out(bytes_.substr(at, size));
    at += size;
    return out;
  }
  // The time ends at a space or a newline, as it is followed by a name in the file lines and by
  // the next header line in the identity.
  Birth ReadBirth() {
    const std::size_t end = bytes_.find_first_of(" \n", at);
    const Birth birth = ParseBirth(bytes_.substr(at, end - at));
    at = end;
    return birth;
  }
  std::string Word() {
    const std::size_t end = bytes_.find_first_of(" \n", at);
    std::string word(bytes_.substr(at, end - at));
    at = end;
    return word;
  }
  // Steps over the checksum without comparing it: the identities change anyway, and WriteJournal
  // computes new ones.
  void Crc8() {
    if (bytes_.size() - at < 8) Fail("checksum cut short");
    at += 8;
  }
  std::uint64_t Varint() {
    std::uint64_t value = 0;
    // Ten bytes at most, with shifts from 0 to 63, are enough for 64 bits. A tenth byte that still
    // announces another is an error.
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (at >= bytes_.size()) Fail("varint cut short");
      const auto byte = std::uint8_t(bytes_[at++]);
      value |= std::uint64_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return value;
    }
    Fail("varint too long");
  }
  std::string Raw(std::size_t size) {
    if (size > bytes_.size() - at) Fail("cut short");
    std::string out(bytes_.substr(at, size));
    at += size;
    return out;
  }

 private:
  std::string_view bytes_;
};

// Holds the identity the run recorded until MakeFixture replaces it. When the journal keeps no new
// names, new_name stays empty until it is filled from the printed output.
struct File {
  std::uint64_t place = 0;
  std::uint64_t inode = 0;
  Birth birth;
  std::string old_name, new_name;
};

// In versions 1 to 3 the whole plan becomes a single slice, with no names_crc and never cut.
struct Slice {
  std::vector<File> files;
  std::string names_crc;  // as written: of the new names, which stay
  bool cut = false;       // the journal ends inside it
};

// The value passes from ReadJournal through MakeFixture, which rewrites the identities in place,
// to WriteJournal. The run's time is not kept, because the writer puts kTime there; the checksums
// computed while writing are not kept either.
struct Journal {
  int version = 0;
  std::string directory;
  std::uint64_t device = 0, inode = 0;
  Birth birth;
  std::string options;
  bool kept = true;    // version 4: the new names are in the slices
  std::string preset;  // version 4, names made: the options as a preset
  std::vector<Slice> slices;
  std::string tail;  // the records after the plan, which hold no identity
};

// The slice at `in`: "slice <files> <bytes> <names' CRC> <CRC>\n", the
// files, "seal <CRC>\n". `whole`, when the journal ends inside it, is the
// whole slice as the run meant to write it.
Slice ReadSlice(Cursor& in, bool kept, const std::string& whole) {
  // Works on a copy so that `in` still stands at the start of the slice if it proves to be cut,
  // when everything from there is compared with the whole slice. Only a complete read moves `in`
  // forward.
  Cursor line = in;
  line.Expect("slice ");
  const std::uint64_t count = line.Number();
  line.Expect(" ");
  const std::uint64_t size = line.Number();
  line.Expect(" ");
  Slice slice;
  slice.names_crc = line.Raw(8);
  line.Expect(" ");
  line.Crc8();
  line.Expect("\n");
  // After the files come "seal ", eight digits and a newline, 5 + 8 + 1 = 14 bytes. With anything
  // less left, the journal ended inside this slice.
  const bool cut = line.Rest().size() < size + 14;
  if (cut) {
    if (whole.empty()) Fail("the journal ends inside a slice: give --whole-slice");
    // The bytes that did reach the journal must be the start of the given slice, or the fixture
    // would be built from another run's files.
    if (whole.compare(0, in.Rest().size(), in.Rest()) != 0)
      Fail("--whole-slice does not start as the journal's last slice");
    Cursor full(whole);
    // Consumes what is left of the journal, so no tail remains after a cut slice.
    in.at += in.Rest().size();
    // The empty last argument stops a second substitution: if the given slice is itself too short,
    // this call fails.
    Slice read = ReadSlice(full, kept, "");
    read.cut = true;
    return read;
  }
  // Each slice starts its differences anew, so it can be read without the ones before it. Starting
  // the place at the largest value makes the first step wrap: adding 0 + 1 gives place 0.
  std::uint64_t place = UINT64_MAX, inode = 0, seconds = 0, nanoseconds = 0;
  const std::size_t payload = line.at;
  for (std::uint64_t i = 0; i < count; ++i) {
    File file;
    const std::uint64_t head = line.Varint();
    // The upper bits of the head count the places skipped since the previous file and its lowest
    // bit says whether a birth time follows. After place 1, a head of 5 skips 2 places, giving
    // place 4 with a birth time.
    place += (head >> 1) + 1;
    file.place = place;
    file.old_name = line.Raw(line.Varint());
    if (kept) file.new_name = line.Raw(line.Varint());
    inode += UnZigZag(line.Varint());
    file.inode = inode;
    // A file without a birth time leaves both running values as they were, so the next known time
    // is still a difference from the last known one. WriteJournal must do the same.
    if (head & 1) {
      seconds += UnZigZag(line.Varint());
      nanoseconds += UnZigZag(line.Varint());
      file.birth = {true, std::int64_t(seconds), std::uint32_t(nanoseconds)};
    }
    slice.files.push_back(file);
  }
  // The count of files and the count of bytes describe the same data, so a disagreement means that
  // some field was misread.
  if (line.at - payload != size) Fail("a slice's files are not its size");
  line.Expect("seal ");
  line.Crc8();
  line.Expect("\n");
  in = line;
  return slice;
}

Journal ReadJournal(const std::string& bytes, const std::string& whole_slice) {
  Journal j;
  Cursor in(bytes);
  // The newline is part of the match, so "1" does not match the start of a longer number. At most
  // one version can match, since the first match moves the cursor past the line.
  for (int v = 1; v <= 4; ++v)
    if (in.Next("zavfiles journal " + std::to_string(v) + "\n")) j.version = v;
  if (j.version == 0) Fail("not a journal of version 1 to 4");
  in.Expect("directory ");
  j.directory = in.Bytes();
  in.Expect("\nidentity ");
  j.device = in.Number();
  in.Expect(" ");
  j.inode = in.Number();
  if (j.version >= 2) {
    in.Expect(" ");
    j.birth = in.ReadBirth();
  }
  in.Expect("\ntime ");
  in.Number();
  in.Expect("\noptions ");
  j.options = in.Bytes();
  // Versions 1 to 3 list the files as lines of text under one checksum. Version 4 gives the header
  // its own checksum and packs the files into slices.
  if (j.version < 4) {
    in.Expect("\nfiles ");
    const std::uint64_t count = in.Number();
    in.Expect("\n");
    Slice slice;
    for (std::uint64_t i = 0; i < count; ++i) {
      File file;
      // These versions write no places, so a file's position in the list is its place.
      file.place = i;
      file.inode = in.Number();
      in.Expect(" ");
      if (j.version >= 2) {
        file.birth = in.ReadBirth();
        in.Expect(" ");
      }
      file.old_name = in.Bytes();
      in.Expect(" ");
      file.new_name = in.Bytes();
      in.Expect("\n");
      slice.files.push_back(file);
    }
    in.Expect("plan ");
    in.Crc8();
    in.Expect("\n");
    j.slices.push_back(slice);
  } else {
    if (in.Next("\nnames kept\n")) {
      j.kept = true;
    } else {
      in.Expect("\nnames made ");
      j.kept = false;
      j.preset = in.Bytes();
      in.Expect("\n");
    }
    in.Expect("head ");
    in.Crc8();
    in.Expect("\n");
    while (in.Rest().substr(0, 6) == "slice ") {
      j.slices.push_back(ReadSlice(in, j.kept, whole_slice));
      // A cut slice has used up the rest of the journal, so nothing can follow it.
      if (j.slices.back().cut) break;
    }
  }
  j.tail = std::string(in.Rest());
  return j;
}

// The journal again, as its version writes it.
std::string WriteJournal(const Journal& j) {
  std::string out = "zavfiles journal " + std::to_string(j.version) + "\n";
  out += "directory " + Counted(j.directory) + "\nidentity " + std::to_string(j.device) + " " +
         std::to_string(j.inode);
  if (j.version >= 2) out += " " + BirthText(j.birth);
  out += "\ntime " + std::to_string(kTime) + "\noptions " + Counted(j.options) + "\n";
  if (j.version < 4) {
    // The conditional yields a temporary vector, a copy when there is a slice, and binding it to a
    // const reference keeps it alive to the end of the block.
    const std::vector<File>& files = j.slices.empty() ? std::vector<File>() : j.slices[0].files;
    out += "files " + std::to_string(files.size()) + "\n";
    for (const File& f : files) {
      out += std::to_string(f.inode) + " ";
      if (j.version >= 2) out += BirthText(f.birth) + " ";
      out += Counted(f.old_name) + " " + Counted(f.new_name) + "\n";
    }
    // Covers the journal from its first byte, so the seal must come after every rewritten identity
    // and before the tail.
    Seal(out, "plan ");
    return out + j.tail;
  }
  out += j.kept ? "names kept\n" : "names made " + Counted(j.preset) + "\n";
  Seal(out, "head ");
  for (const Slice& slice : j.slices) {
    // The files are packed before the slice's first line is written, because that line holds their
    // size, and the new identities change how many bytes the varints take.
    std::string files;
    std::uint64_t place = UINT64_MAX, inode = 0, seconds = 0, nanoseconds = 0;
    for (const File& f : slice.files) {
      // The reverse of the reader's step: from place 1 to place 4, the gap is 4 - 1 - 1 = 2, and
      // with a birth time the head is 2 x 2 + 1 = 5. For the first file, place 0 less the largest
      // value less 1 wraps to a gap of 0.
      AppendVarint(files, ((f.place - place - 1) << 1) | (f.birth.known ? 1 : 0));
      place = f.place;
      AppendVarint(files, f.old_name.size());
      files += f.old_name;
      if (j.kept) {
        AppendVarint(files, f.new_name.size());
        files += f.new_name;
      }
      AppendVarint(files, ZigZag(f.inode - inode));
      inode = f.inode;
      if (f.birth.known) {
        AppendVarint(files, ZigZag(std::uint64_t(f.birth.seconds) - seconds));
        AppendVarint(files, ZigZag(std::uint64_t(f.birth.nanoseconds) - nanoseconds));
        seconds = std::uint64_t(f.birth.seconds);
        nanoseconds = f.birth.nanoseconds;
      }
    }
    std::string record = "slice " + std::to_string(slice.files.size()) + " " +
                         std::to_string(files.size()) + " " + slice.names_crc;
    // The first line's checksum covers only that line. The seal below covers that line and the
    // files together, so this order must stay.
    Seal(record, " ");
    record += files;
    Seal(record, "seal ");
    if (slice.cut) {
      // Cut as scripts/golden-journals.sh cuts the write: its first line
      // whole, then half of the rest.
      const std::size_t line = record.find('\n') + 1;
      // Only the bytes after the first line are halved: with 86 bytes of files and the 14 of the
      // seal, 50 of the 100 are kept.
      record.resize(line + (record.size() - line) / 2);
    }
    out += record;
  }
  return out + j.tail;
}

// ---- fixture ----

// Real inode numbers to fixture ones, given out in the order asked.
class Identities {
 public:
  // The directory takes index 0 before any entry is asked for, which makes the first entry index
  // 1.
  explicit Identities(std::uint64_t directory) { map_[directory] = 0; }
  std::size_t Of(std::uint64_t real) {
    // The size is read before the insertion, so a new inode gets the next free index. A known one
    // keeps its index, and so a renamed file has the same number in every tree.
    const auto [it, added] = map_.emplace(real, map_.size());
    (void)added;
    return it->second;
  }
  static std::uint64_t Inode(std::size_t index) {
    return index == 0 ? kDirectoryInode : kFirstInode + index;
  }
  static Birth BirthOf(std::size_t index, bool known) {
    if (!known) return {};
    // A thousand nanoseconds per index give each entry a time of its own within the one second:
    // index 2 ends in ".000002000".
    return {true, kBirthSeconds, std::uint32_t(index * 1000)};
  }

 private:
  std::map<std::uint64_t, std::size_t> map_;
};

// "old" -> "new" lines as the command line prints them, with what follows.
std::map<std::string, std::string> PrintedNames(const std::string& output) {
  std::map<std::string, std::string> names;
  for (const std::string& line : Lines(output)) {
    if (line.empty() || line[0] != '"') continue;
    const std::size_t arrow = line.find("\" -> \"");
    // Without an arrow the addition wraps to 5 and this search means nothing, which is harmless
    // because the next line discards such a line. For "a" -> "b" with its quotes, the arrow is at
    // 2, the new name starts at 8 and its closing quote is at 9.
    const std::size_t end = line.find('"', arrow + 6);
    if (arrow == std::string::npos || end == std::string::npos) continue;
    // Names are taken literally, with no unescaping, so a backslash anywhere in such a line stops
    // the tool rather than giving a wrong name.
    if (line.find('\\') != std::string::npos) Fail("an escaped name: " + line);
    names[line.substr(1, arrow - 1)] = line.substr(arrow + 6, end - arrow - 6);
  }
  return names;
}

struct Closing {
  bool closed = false;
  std::vector<std::string> lines;  // for the tree
};

// The closing record among the records after the plan, in the tree's words.
Closing ReadClosing(const Journal& j) {
  Closing closing;
  Cursor in(j.tail);
  if (!in.Next("closing ")) {
    // An empty tail is a run that never closed its journal, which is a valid case. Any other
    // record here is not.
    if (!in.AtEnd()) Fail("the plan is followed by something other than its closing record");
    return closing;
  }
  closing.closed = true;
  const std::uint64_t renamed = in.Number();
  in.Expect(" ");
  const std::uint64_t failed = in.Number();
  in.Expect(" ");
  const std::string how = in.Word();
  in.Expect(" ");
  const std::uint64_t lines = in.Number();
  if (j.version >= 4) {
    in.Expect(" ");
    // Version 4 has one more number in this line; it is read to get past it and left out of the
    // tree.
    in.Number();
  }
  in.Expect("\n");
  closing.lines.push_back("closing\t" + std::to_string(renamed) + "\t" + std::to_string(failed) +
                          "\t" + how);
  for (std::uint64_t i = 0; i < lines; ++i) {
    in.Expect("failure ");
    // From version 3 a failure names places in the plan, singly or as a range, with an error's
    // category and value. Earlier versions write both names and the reason as text.
    if (j.version >= 3) {
      const std::uint64_t place = in.Number();
      std::uint64_t last = place;
      if (in.Next("-")) last = in.Number();
      in.Expect(" ");
      const std::string category = in.Word();
      in.Expect(" ");
      const std::uint64_t value = in.Number();
      closing.lines.push_back("failure\t" + std::to_string(place) + "\t" +
                              std::to_string(last - place + 1) + "\t" + category + "\t" +
                              std::to_string(value));
    } else {
      const std::string old_name = in.Bytes();
      in.Expect(" ");
      const std::string new_name = in.Bytes();
      in.Expect(" ");
      const std::string reason = in.Bytes();
      closing.lines.push_back("failure\t" + old_name + "\t" + new_name + "\t" + reason);
    }
    in.Expect("\n");
  }
  in.Expect("end ");
  in.Crc8();
  in.Expect("\n");
  if (!in.AtEnd()) Fail("records after the closing record");
  return closing;
}

struct FixtureArgs {
  std::string name, journal, whole_slice, before, after_run, after_undo, dry_run, undo_output,
      out_dir;
  std::vector<std::string> comments;
};

int MakeFixture(const FixtureArgs& a) {
  Journal j =
      ReadJournal(ReadWhole(a.journal), a.whole_slice.empty() ? "" : ReadWhole(a.whole_slice));
  const std::vector<Entry> before = ReadSnapshot(a.before);
  const std::vector<Entry> after_run = ReadSnapshot(a.after_run);
  const std::vector<Entry> after_undo = ReadSnapshot(a.after_undo);
  const std::map<std::string, std::string> printed = PrintedNames(ReadWhole(a.dry_run));
  const std::vector<std::string> undo_lines = Lines(ReadWhole(a.undo_output));

  // Every planned file is in the tree before the run, as the plan says.
  std::map<std::uint64_t, const Entry*> real;
  // Files are looked up by inode number alone, which identifies a file only within one device;
  // hence the check on every entry.
  for (const Entry& e : before) {
    if (e.device != before.front().device) Fail("a tree over two devices");
    real[e.inode] = &e;
  }
  // Asking for the planned files first gives them the lowest numbers in plan order. The rest of
  // the tree is numbered later, while the text is put together.
  Identities ids(j.inode);
  for (Slice& slice : j.slices) {
    for (File& f : slice.files) {
      const auto it = real.find(f.inode);
      if (it == real.end() || it->second->path != f.old_name)
        Fail("the plan's file " + f.old_name + " is not in the tree before the run");
      // Version 1 records no birth times, so there is nothing to compare.
      if (j.version >= 2 && (it->second->birth.known != f.birth.known ||
                             it->second->birth.seconds != f.birth.seconds ||
                             it->second->birth.nanoseconds != f.birth.nanoseconds))
        Fail("the plan's birth time of " + f.old_name + " is not the file's");
      const auto name = printed.find(f.old_name);
      if (!j.kept) {
        // This journal holds no new names, so the dry run's output is the only source for them and
        // every planned file must appear there. When the names are kept, the output serves as a
        // cross-check, and a file missing from it is accepted.
        if (name == printed.end()) Fail("no new name printed for " + f.old_name);
        f.new_name = name->second;
      } else if (name != printed.end() && name->second != f.new_name) {
        Fail("the plan's new name of " + f.old_name + " is not the one printed");
      }
      // The real inode has done its work in the lookup above, so only now is it replaced. Whether
      // the birth time was known is carried over, as the writer leaves out unknown ones.
      const std::size_t index = ids.Of(f.inode);
      f.inode = Identities::Inode(index);
      f.birth = Identities::BirthOf(index, f.birth.known);
    }
  }
  const bool directory_born = j.birth.known;
  j.device = kDevice;
  j.inode = kDirectoryInode;
  j.birth = Identities::BirthOf(0, directory_born);

  const auto tree = [&](const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
      // An inode not met before gets its number at this point, so the order of the three trees
      // below decides the numbering.
      const std::size_t index = ids.Of(e.inode);
      out += e.kind + "\t" + std::to_string(Identities::Inode(index)) + "\t" +
             BirthText(Identities::BirthOf(index, e.birth.known)) + "\t" + e.path + "\n";
    }
    return out;
  };
  std::string text;
  for (const std::string& comment : a.comments) text += "# " + comment + "\n";
  text += "directory\t" + std::to_string(j.device) + "\t" + std::to_string(j.inode) + "\t" +
          BirthText(j.birth) + "\t" + j.directory + "\n";
  text += "options\t" + j.options + "\n";
  text += "before\n" + tree(before);
  text += "after run\n" + tree(after_run);
  text += "planned\n";
  for (const Slice& slice : j.slices) {
    if (slice.cut) break;  // none of its files is in the plan
    for (const File& f : slice.files)
      text += std::to_string(f.inode) + "\t" + BirthText(f.birth) + "\t" + f.old_name + "\t" +
              f.new_name + "\n";
  }
  const Closing closing = ReadClosing(j);
  text += closing.closed ? "" : "not closed\n";
  for (const std::string& line : closing.lines) text += line + "\n";
  // The old version's undo ends with "<given back>/<files> given back ...".
  if (undo_lines.empty()) Fail("no output of the undo");
  unsigned long given = 0, files = 0;
  // Both counts must be read: "3/4 given back" gives 3 and 4, while a message without them fits
  // less and ends the tool.
  if (std::sscanf(undo_lines.back().c_str(), "%lu/%lu", &given, &files) != 2)
    Fail("the undo's last line is not its counts: " + undo_lines.back());
  text += "undo\t" + std::to_string(given) + "\t" + std::to_string(files) + "\n";
  text += "after undo\n" + tree(after_undo);

  // Written only after every check above has passed, so a mismatch leaves no new fixture behind.
  WriteWhole(a.out_dir + "/" + a.name + ".journal", WriteJournal(j));
  WriteWhole(a.out_dir + "/" + a.name + ".tree", text);
  return 0;
}

int Fixture(int argc, char** argv) {
  FixtureArgs a;
  // Each option points at the field it fills, so a new one needs a line here and, if it is
  // required, a place in the test below. Given twice, an option keeps its last value.
  const std::map<std::string, std::string*> options = {
      {"--name", &a.name},
      {"--journal", &a.journal},
      {"--whole-slice", &a.whole_slice},
      {"--before", &a.before},
      {"--after-run", &a.after_run},
      {"--after-undo", &a.after_undo},
      {"--dry-run", &a.dry_run},
      {"--undo-output", &a.undo_output},
      {"--out-dir", &a.out_dir},
  };
  for (int i = 0; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    // Handled apart from the map because it may be repeated; the comments stay in the order given
    // and open the tree file.
    if (key == "--comment") {
      a.comments.push_back(argv[i + 1]);
      continue;
    }
    const auto it = options.find(key);
    if (it == options.end()) Fail("unknown option " + key);
    *it->second = argv[i + 1];
  }
  // --whole-slice is not required here, since only a journal that ends inside a slice needs it;
  // ReadSlice asks for it then.
  if (a.name.empty() || a.journal.empty() || a.before.empty() || a.after_run.empty() ||
      a.after_undo.empty() || a.dry_run.empty() || a.undo_output.empty() || a.out_dir.empty())
    Fail(
        "fixture needs --name, --journal, --before, --after-run, --after-undo, --dry-run, "
        "--undo-output and --out-dir");
  return MakeFixture(a);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "snapshot" && argc == 3) return Snapshot(argv[2]);
    if (command == "tags" && argc == 3) return Tags(argv[2]);
    // A matching command means argc is at least 2, so the count passed on cannot be negative. The
    // options start after the command's name.
    if (command == "fixture") return Fixture(argc - 2, argv + 2);
    std::cerr << "usage: golden_journal_tool snapshot DIRECTORY | tags DIRECTORY | fixture "
                 "OPTIONS...\n";
    // Status 2 marks a wrong command line, apart from the 1 of a run that failed.
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "golden_journal_tool: " << e.what() << '\n';
    return 1;
  }
}
