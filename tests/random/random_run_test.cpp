// SPDX-License-Identifier: MIT
// Seeded random conversion runs on real temporary directories: random names
// drawn to hit the hard places (collisions, case, invalid UTF-8, names at the
// length limit, names that empty or grow a "/" or ".."), random options, and
// a model of the file system that says what each rename must do, with some
// renames failed by the file system on purpose. After each run the whole
// tree must be exactly what the model predicts.
//
//   ZAV_RANDOM_SEED=S  runs the one case with seed S (printed on failure)
//   ZAV_SOAK_SECONDS=T runs new cases for T seconds
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fs/rename_rules.h"
#include "engine/names/name_filter.h"
#include "engine/names/option_table.h"
#include "tests/support/env_number.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/journal_fixtures.h"
#include "tests/support/listing_again.h"
#include "tests/support/listing_order.h"
#include "tests/support/memory_journal_store.h"
#include "tests/support/rename_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree.h"

namespace zav {
namespace {

using testing::EnvNumber;
using testing::Errno;
using testing::JournalFile;
using testing::RenameEvent;
using testing::RenameRecorder;
using testing::TempDir;

constexpr std::uint64_t kFirstSeed = 1;
constexpr int kCases = 400;

// ---- The tree below the test root, links not followed ----------------------

enum class Kind { kFile, kDirectory, kLink, kFifo };

struct Entry {
  Kind kind;
  std::string payload;  // contents of a file, target of a link
  bool read_only = false;
  bool operator==(const Entry&) const = default;
};

// Path relative to the root -> entry. The run directory is "d".
using Tree = std::map<std::string, Entry>;

void Walk(const TempDir& root, const std::string& relative, Tree& tree) {
  for (const auto& name : testing::EntryNames(root / relative)) {
    const std::string path = relative + "/" + name;
    struct stat st;
    ASSERT_EQ(::lstat((root / path).c_str(), &st), 0) << path;
    const bool read_only = (st.st_mode & S_IWUSR) == 0;
    if (S_ISDIR(st.st_mode)) {
      tree[path] = {Kind::kDirectory, "", read_only};
      Walk(root, path, tree);
    } else if (S_ISLNK(st.st_mode)) {
      std::string target(4096, '\0');
      const ssize_t n = ::readlink((root / path).c_str(), target.data(), target.size());
      ASSERT_GT(n, 0) << path;
      target.resize(n);
      tree[path] = {Kind::kLink, target};
    } else if (S_ISREG(st.st_mode)) {
      tree[path] = {Kind::kFile, root.Read(path), read_only};
    } else {
      tree[path] = {Kind::kFifo, ""};
    }
  }
}

Tree Snapshot(const TempDir& root) {
  Tree tree;
  for (const char* top : {"d", "outside"}) {
    tree[top] = {Kind::kDirectory, ""};
    Walk(root, top, tree);
  }
  return tree;
}

std::multiset<std::string> FileContents(const Tree& tree) {
  std::multiset<std::string> contents;
  for (const auto& [path, entry] : tree)
    if (entry.kind == Kind::kFile) contents.insert(entry.payload);
  return contents;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(char(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// ---- What the engine must list and do --------------------------------------

using testing::Folded;

// The files of "d" the engine must list, in listing order: not hidden, not a
// directory, FIFO or link to one; a dangling link counts as a file.
std::vector<std::string> ExpectedListing(const TempDir& root, const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& [path, entry] : tree) {
    if (path.rfind("d/", 0) != 0 || path.find('/', 2) != std::string::npos) continue;
    const std::string name = path.substr(2);
    if (name[0] == '.') continue;
    bool listed = entry.kind == Kind::kFile;
    if (entry.kind == Kind::kLink) {
      struct stat st;
      listed = ::stat((root / path).c_str(), &st) != 0 || S_ISREG(st.st_mode);
    }
    if (listed) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), testing::FoldedOrderLess);
  return names;
}

std::vector<std::string> Split(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// What renaming "d/<old>" to `name` must give in `tree`, when the file
// system fails that rename with `injected` if set; on success the new path
// goes to `target`. The new name may only lead below "d", through real
// directories, never replace anything and never hide the file.
std::error_code Predict(const Tree& tree, const std::string& name, std::error_code injected,
                        std::string& target) {
  if (name.empty()) return EngineError::kEmptyName;
  if (name.front() == '/') return EngineError::kOutsideDirectory;
  const std::vector<std::string> parts = Split(name);
  for (const auto& part : parts)
    if (part == "..") return EngineError::kOutsideDirectory;
  if (parts.back().empty()) return EngineError::kInvalidName;
  if (parts.back().front() == '.') return EngineError::kHiddenName;
  // Too long for the run directory: refused before any system call.
  if (parts.size() == 1 && name.size() > 255) return Errno(ENAMETOOLONG);
  if (injected) return injected;
  std::string dir = "d";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    if (parts[i].size() > 255) return Errno(ENAMETOOLONG);
    const auto it = tree.find(dir + "/" + parts[i]);
    if (it == tree.end()) return Errno(ENOENT);
    if (it->second.kind == Kind::kLink) return EngineError::kThroughLink;
    if (it->second.kind != Kind::kDirectory) return Errno(ENOTDIR);
    dir += "/" + parts[i];
  }
  const std::string& leaf = parts.back();
  if (leaf.size() > 255) return Errno(ENAMETOOLONG);
  if (tree.count(dir + "/" + leaf)) return Errno(EEXIST);
  if (tree.at(dir).read_only && ::geteuid() != 0) return Errno(EACCES);
  target = dir + "/" + leaf;
  return {};
}

// ---- Random directories and options ----------------------------------------

using Rng = std::mt19937_64;

bool Chance(Rng& rng, double p) {
  return std::bernoulli_distribution(p)(rng);
}
std::size_t Below(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}
const std::string& Pick(Rng& rng, const std::vector<std::string>& from) {
  return from[Below(rng, from.size())];
}

// clang-format off
const std::vector<std::string> kTokens = {
    "a", "A", "b", "song", "Song", "SONG", "ii", "iii", "Ii", "i", "2d", "3d", "4d",
    "live", "(live)", "(Live Version)", "x", "xx", "Track", "track", "Artist", "Title",
    "citt\xc3\xa0", "CITT\xc3\x80", "\xc3\xa8ra", "\xff\xfe", "\xc3", "\xe2\x82",
    "..", ".", "_", "-", " ", "  ", "0", "1", "07"};
// clang-format on
const std::vector<std::string> kSeparators = {"", "_", "-", " ", " - ", "  ", ".", "(", ")"};
const std::vector<std::string> kExtensions = {"",     "",  ".mp3",    ".MP3",
                                              ".txt", ".", ".tar.gz", ".Mp3"};

// `prefixes` name the special entries of the run directory ("sub_"), so
// that a "_" turned into "/" leads into, or through, them.
std::string RandomName(Rng& rng, const std::vector<std::string>& earlier,
                       const std::vector<std::string>& prefixes) {
  std::string name;
  const std::size_t kind = Below(rng, 10);
  if (kind == 0 && !earlier.empty()) {
    // An earlier name with its letters in another case.
    name = Pick(rng, earlier);
    for (char& c : name) {
      if (Chance(rng, 0.5))
        c = (c >= 'a' && c <= 'z') ? char(c - 32) : Folded(std::string(1, c))[0];
    }
  } else if (kind == 1) {
    // 240-255 bytes: an insertion or a longer replacement pushes it past the limit.
    name = Chance(rng, 0.5) ? Pick(rng, prefixes) : "";
    const std::string ext = Pick(rng, kExtensions);
    const std::size_t length = 240 + Below(rng, 16);
    const char fill = "aB_- i"[Below(rng, 6)];
    while (name.size() + ext.size() < length) name.push_back(fill);
    name += ext;
  } else {
    if (Chance(rng, 0.4)) name = Pick(rng, prefixes);
    const std::size_t parts = 1 + Below(rng, 4);
    for (std::size_t i = 0; i < parts; ++i) {
      if (i > 0) name += Pick(rng, kSeparators);
      name += Pick(rng, kTokens);
    }
    name += Pick(rng, kExtensions);
  }
  if (name.size() > 255) name.resize(255);
  return name;
}

// Options for a run over the files `listed`.
RenameOptions RandomOptions(Rng& rng, const std::vector<std::string>& listed) {
  RenameOptions o;
  for (const auto& option : kOptionTable)
    if (option.type == OptionInfo::Type::kFlag) o.*option.flag = Chance(rng, 0.3);
  o.RenameAll = Chance(rng, 0.08);  // it makes every name the same: keep it rare
  // The model names each file on its own: sets of companions, named after
  // their first file, have random runs of their own.
  o.WithCompanions = false;
  o.BaseName = Pick(rng, {"Track", "", "..", "sub/Track", "T", "lnk/T", std::string(250, 'B')});
  std::vector<std::string> prefixed;
  for (const auto& name : listed)
    if (name.find('_') + 1 > 1) prefixed.push_back(name);
  if (!prefixed.empty() && Chance(rng, 0.3)) {
    // A listed "sub_sub2_x" becomes "sub/sub2_x" or "sub/sub2/x": into, or
    // through, the special entries.
    const std::string& name = Pick(rng, prefixed);
    o.FindText = name.substr(0, (Chance(rng, 0.5) ? name.find('_') : name.rfind('_')) + 1);
    o.ReplaceText = o.FindText;
    std::replace(o.ReplaceText.begin(), o.ReplaceText.end(), '_', '/');
    o.Substitute = Chance(rng, 0.8);
  } else if (Chance(rng, 0.5)) {
    // Names into which the replacement puts a "/" or "..".
    o.FindText = Pick(rng, {"_", "-", " ", ".", "a"});
    o.ReplaceText = Pick(rng, {"/", "../", "/..", "..", "sub/", "lnk/", "out/", "file/", "nodir/",
                               "rosub/", ".hdir/", "fifo/", "./", "sub/sub2/", "sub//"});
  } else {
    o.FindText = Pick(rng, {"", "_", "-", " ", "a", "A", "song", ".mp3", ".", "ii", "x", "\xff",
                            "citt\xc3\xa0", "Track", "(live)"});
    o.ReplaceText =
        Pick(rng, {"", " ", "a", "xx", "A", "\xc3\xa9", std::string(40, 'L'), "-", "_", "x"});
  }
  for (const auto& option : kOptionTable)
    if (option.type == OptionInfo::Type::kChoice)
      option.set_choice(o, int(Below(rng, option.choices.size())));
  if (Chance(rng, 0.3)) {
    const std::uint64_t starts[] = {1, 7, 999, 1'000'000'000'000'000'000};
    const std::uint64_t steps[] = {0, 2, 1'000'000'000'000};
    const std::uint64_t widths[] = {0, 3, 64, RenameOptions::kAutoWidth};
    o.NumberStart = starts[Below(rng, std::size(starts))];
    o.NumberStep = steps[Below(rng, std::size(steps))];
    o.NumberWidth = widths[Below(rng, std::size(widths))];
  }
  if (Chance(rng, 0.2)) o.Include.push_back(Pick(rng, {"*.mp3", "*_*", "?", "[a-m]*", "*\\*"}));
  if (Chance(rng, 0.2)) o.Exclude.push_back(Pick(rng, {"*.txt", "sub*", "*[!a-z]", "T*"}));
  o.FilterIgnoreCase = Chance(rng, 0.5);
  if (o.Regex && Chance(rng, 0.5)) {
    // Groups moved about, a match that may be empty, a class of characters.
    o.FindText = Pick(rng, {"^(\\w+)_(.*)$", "a*", "[[:upper:]]+", "(?i)SONG", "\\d+", "(.)\\1",
                            "\\.mp3$", "(?<stem>[^.]+)", "(", "(a+)+$"});
    o.ReplaceText = Pick(rng, {"$2 - $1", "<$0>", "\\1\\1", "${stem}/", "$$", "", "/", "${1}x"});
  }
  if (Chance(rng, 0.3)) {
    const std::int64_t starts[] = {1, 2, -1, -3, 300};
    const std::uint64_t counts[] = {0, 1, 4, 1000};
    o.RemoveChars = {starts[Below(rng, std::size(starts))], counts[Below(rng, std::size(counts))]};
  }
  o.PortableReplacement = Pick(rng, {"_", "", "-", "\xc3\xa9", "?", "/"});
  o.InsertText = Pick(rng, {"", "x", "01", "Disc 1", std::string(20, 'I'), "/", ".."});
  o.CustomSeparator = Pick(rng, {"", "_", "/", "/../", " ~ ", "\xc3\xa9"});
  o.SwapSeparator = Pick(rng, {" - ", "-", "", "_", " ", "."});
  // The files carry no tags: every file the run takes is refused, and none
  // may be lost for it.
  if (Chance(rng, 0.1))
    o.FromTags = Pick(rng, {"%artist% - %title%", "%track:2% %title%", "%year%", "%%%make%"});
  return o;
}

std::string Describe(const RenameOptions& o) {
  std::ostringstream out;
  out << "options:";
  for (const auto& option : kOptionTable)
    if (option.type == OptionInfo::Type::kFlag && o.*option.flag) out << ' ' << option.field;
  out << "\n ";
  for (const auto& option : kOptionTable) {
    if (option.type == OptionInfo::Type::kText)
      out << ' ' << option.field << "=\"" << Printable(OptionValue(option, o)) << '"';
    if (option.type == OptionInfo::Type::kChoice || option.type == OptionInfo::Type::kNumber ||
        option.type == OptionInfo::Type::kList || option.type == OptionInfo::Type::kRange)
      out << ' ' << option.field << '=' << OptionValue(option, o);
  }
  out << '\n';
  return out.str();
}

std::string Describe(const Tree& tree) {
  std::ostringstream out;
  for (const auto& [path, entry] : tree) {
    static const char* const kinds[] = {"file", "dir ", "link", "fifo"};
    out << "  " << kinds[int(entry.kind)] << (entry.read_only ? " ro " : "    ") << Printable(path);
    if (entry.kind != Kind::kDirectory) out << ": " << Printable(entry.payload);
    out << '\n';
  }
  return out.str();
}

std::string Describe(const std::vector<RenameEvent>& events) {
  std::ostringstream out;
  for (const auto& e : events) {
    out << "  " << Printable(e.old_name) << " > " << Printable(e.new_name) << ": "
        << (e.reason ? e.reason.message() : "renamed") << '\n';
  }
  return out.str();
}

// Builds the run directory "d" and its sibling "outside" below `root`.
void BuildTree(Rng& rng, const TempDir& root, std::uint64_t seed) {
  int serial = 0;
  auto contents = [&] {
    return "seed " + std::to_string(seed) + " file " + std::to_string(serial++);
  };
  auto add_file = [&](const std::string& path, bool read_only = false) {
    const std::string data = contents();
    root.AddFile(path, &data);
    if (read_only) ::chmod((root / path).c_str(), 0444);
  };
  root.AddDirectory("outside");
  add_file("outside/sentinel");
  root.AddDirectory("d");

  std::vector<std::string> names;  // every name taken in "d"
  std::vector<std::string> prefixes = {"nodir_", "a_", "Track_", "sub-", "sub "};
  if (Chance(rng, 0.7)) {
    root.AddDirectory("d/sub");
    add_file("d/sub/inner");
    if (Chance(rng, 0.5)) {
      root.AddDirectory("d/sub/sub2");
      prefixes.push_back("sub_sub2_");
    }
    names.push_back("sub");
  }
  const std::pair<const char*, const char*> links[] = {
      {"lnk", "sub"}, {"out", "../outside"}, {"lf", "file"}, {"dl", "nowhere"}};
  for (const auto& [name, target] : links) {
    if (Chance(rng, 0.5)) {
      root.AddSymlink(std::string("d/") + name, target);
      names.push_back(name);
    }
  }
  if (Chance(rng, 0.6)) {
    add_file("d/file");
    names.push_back("file");
  }
  if (Chance(rng, 0.4)) {
    root.AddDirectory("d/rosub");
    add_file("d/rosub/inner");
    ::chmod((root / "d/rosub").c_str(), 0555);
    names.push_back("rosub");
  }
  if (Chance(rng, 0.5)) {
    root.AddDirectory("d/.hdir");
    add_file("d/.hidden");
    names.push_back(".hdir");
    names.push_back(".hidden");
  }
  if (Chance(rng, 0.3)) {
    ASSERT_EQ(::mkfifo((root / "d/fifo").c_str(), 0644), 0);
    names.push_back("fifo");
  }

  for (const auto& name : names) prefixes.push_back(name + "_");

  const std::size_t files = Below(rng, 3) == 0 ? Below(rng, 4) : 4 + Below(rng, 28);
  std::vector<std::string> made;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = RandomName(rng, made, prefixes);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        std::find(names.begin(), names.end(), name) != names.end())
      continue;
    names.push_back(name);
    made.push_back(name);
    if (Chance(rng, 0.1)) {
      root.AddSymlink("d/" + name, Pick(rng, {"file", "../outside/sentinel", "nowhere", "sub"}));
    } else {
      add_file("d/" + name, Chance(rng, 0.15));
      // Sometimes a second name for the same file, differing only in case:
      // a rename onto it names the same file and must still be refused.
      std::string other = name;
      for (char& c : other) {
        if (c >= 'a' && c <= 'z') {
          c = char(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
          c = char(c - 'A' + 'a');
        }
      }
      if (Chance(rng, 0.1) && other != name &&
          std::find(names.begin(), names.end(), other) == names.end()) {
        ASSERT_EQ(::link((root / ("d/" + name)).c_str(), (root / ("d/" + other)).c_str()), 0);
        names.push_back(other);
        made.push_back(other);
      }
    }
    // Sometimes the same name already waits in the subdirectory.
    if (Chance(rng, 0.1) && std::find(names.begin(), names.end(), "sub") != names.end() &&
        !root.Names("d/sub").count(name)) {
      add_file("d/sub/" + name);
    }
  }
}

// What the cases covered, printed at the end so a run shows it tested something.
struct Tally {
  std::uint64_t runs = 0, files = 0, renamed = 0;
  std::uint64_t undos = 0, taken_back = 0, names_taken = 0;
  std::map<std::string, std::uint64_t> failures;  // by reason

  void Add(std::size_t listed, const std::vector<RenameEvent>& events) {
    ++runs;
    files += listed;
    for (const auto& e : events) {
      if (e.reason)
        ++failures[e.reason.message()];
      else
        ++renamed;
    }
  }
  void Print(std::ostream& out) const {
    out << runs << " runs, " << files << " files listed, " << renamed << " renamed, " << undos
        << " undos (" << taken_back << " files taken back, " << names_taken
        << " old names taken meanwhile)";
    for (const auto& [reason, n] : failures) out << ", " << n << " \"" << reason << "\"";
    out << '\n';
  }
};

// What a run renames and reports, file by file, in the order of its renames:
// a file whose new name is held by another file of the run that it renames
// away waits for it (a chain from its free end); a chain back to one of its
// own files is a cycle, whose first file steps aside to a name of its own
// while the others take theirs from the last back, renamed whole or not at
// all. `injected` fails the rename from a name.
void PredictRenames(const std::vector<std::string>& taken, const RenameOptions& asked,
                    const std::map<std::string, std::error_code>& injected, Tree& model,
                    std::vector<RenameEvent>& expected) {
  const RenameOptions options = EffectiveOptions(asked, taken.size());
  const std::size_t n = taken.size();
  std::vector<std::string> names(n);
  std::vector<bool> moving(n);
  std::map<std::string, std::size_t> holder;
  for (std::size_t i = 0; i < n; ++i) {
    names[i] = TransformName(taken[i], i, options);
    // A name refused before any system call never moves its file.
    moving[i] = names[i] != taken[i] && !CheckNewName(names[i]) && !CheckNameLength(names[i], 255);
    holder[taken[i]] = i;
  }
  const auto error_of = [&](const std::string& from) {
    const auto it = injected.find(from);
    return it == injected.end() ? std::error_code() : it->second;
  };
  // One rename in the model: from `from` (a run file's old name, or the
  // temporary name) to file i's new name.
  const auto rename = [&](std::size_t i, const std::string& from_key, std::error_code fault) {
    std::string target;
    const std::error_code error = Predict(model, names[i], fault, target);
    if (!error) {
      auto node = model.extract(from_key);
      node.key() = target;
      model.insert(std::move(node));
    }
    return error;
  };
  std::vector<bool> decided(n, false), on_path(n, false);
  for (std::size_t first = 0; first < n; ++first) {
    if (decided[first]) continue;
    decided[first] = true;
    if (names[first] == taken[first]) continue;
    const auto held_by = [&](std::size_t i) {
      const auto it = holder.find(names[i]);
      return it == holder.end() || it->second == i ? n : it->second;
    };
    std::vector<std::size_t> path = {first};
    std::size_t cycle = n;
    if (moving[first]) {
      on_path[first] = true;
      for (std::size_t at = held_by(first); at < n;) {
        if (on_path[at]) {
          cycle = std::size_t(std::find(path.begin(), path.end(), at) - path.begin());
          break;
        }
        if (decided[at] || !moving[at]) break;
        decided[at] = on_path[at] = true;
        path.push_back(at);
        at = held_by(at);
      }
      for (const std::size_t at : path) on_path[at] = false;
    }
    std::size_t end = path.size();
    if (cycle < n) {
      const std::size_t aside = path[cycle];
      const std::error_code stepped = error_of(taken[aside]);
      if (!stepped) {
        auto node = model.extract("d/" + taken[aside]);
        node.key() = "d/<temporary>";
        model.insert(std::move(node));
      }
      std::vector<RenameEvent> within;
      for (std::size_t k = path.size(); k-- > cycle + 1;) {
        const std::size_t i = path[k];
        within.push_back({taken[i], names[i], rename(i, "d/" + taken[i], error_of(taken[i]))});
      }
      std::error_code last = stepped ? stepped : rename(aside, "d/<temporary>", {});
      if (last && !stepped) {
        // Taken back from the last, and the file that stepped aside too.
        for (std::size_t k = cycle + 1, w = within.size(); k < path.size(); ++k) {
          RenameEvent& e = within[--w];
          if (e.reason) continue;
          auto node = model.extract("d/" + names[path[k]]);
          node.key() = "d/" + taken[path[k]];
          model.insert(std::move(node));
          e.reason = EngineError::kCycleBroken;
        }
        auto node = model.extract("d/<temporary>");
        node.key() = "d/" + taken[aside];
        model.insert(std::move(node));
      }
      expected.insert(expected.end(), within.begin(), within.end());
      expected.push_back({taken[aside], names[aside], last});
      end = cycle;
    }
    for (std::size_t k = end; k-- > 0;) {
      const std::size_t i = path[k];
      expected.push_back({taken[i], names[i], rename(i, "d/" + taken[i], error_of(taken[i]))});
    }
  }
}

// One run of the engine over "d", checked against the model; false when it
// failed (after printing what it ran on).
bool CheckRun(Rng& rng, const TempDir& root, DirectoryListing& listing, Tally& tally,
              JournalStore& journal) {
  const Tree before = Snapshot(root);

  // The model: which files the run lists, and what each rename must do.
  const std::vector<std::string> listed = ExpectedListing(root, before);
  const RenameOptions options = RandomOptions(rng, listed);
  // In some runs the file system fails a few renames with one of the errors
  // a rename can return.
  testing::FaultyFileSystem fs;
  if (Chance(rng, 0.3)) {
    for (const auto& name : listed) {
      if (Chance(rng, 0.2)) {
        static constexpr int kErrors[] = {EEXIST, ENOENT, EACCES, EPERM, ENAMETOOLONG,
                                          EINVAL, EXDEV,  EROFS,  EIO,   ENOSPC};
        fs.rename_errors[name] = Errno(kErrors[Below(rng, std::size(kErrors))]);
      }
    }
  }
  // The run's files: those the filter takes, in the order asked for.
  std::vector<std::string> taken;
  const FileFilter filter(options);
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(taken),
               [&](const std::string& name) { return filter.Takes(name); });
  using Order = RenameOptions::Order;
  if (options.NaturalOrder || options.OrderBy == Order::kNatural)
    std::stable_sort(taken.begin(), taken.end(),
                     [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  if (options.OrderBy != Order::kName && options.OrderBy != Order::kNatural) {
    // By the entry's own size or times (a link's, not its target's); the
    // files carry no EXIF data, so the date taken is the modified time to
    // the second (as the local clock shows it: the same order but in the
    // hour a clock goes back).
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> keys;
    for (const auto& name : taken) {
      struct stat st {};
      EXPECT_EQ(::lstat((root / ("d/" + name)).c_str(), &st), 0) << name;
      keys[name] = options.OrderBy == Order::kSize ? std::pair(std::int64_t(st.st_size), 0L)
                   : options.OrderBy == Order::kModified
                       ? std::pair(std::int64_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec)
                       : std::pair(std::int64_t(st.st_mtim.tv_sec), 0L);
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [&](const std::string& a, const std::string& b) { return keys[a] < keys[b]; });
  }
  Tree model = before;
  std::vector<RenameEvent> expected;
  const bool from_tags = !options.FromTags.empty();
  // Refused with no new name; the reason is the tag reader's, checked below.
  if (from_tags)
    for (const auto& name : taken) expected.push_back({name, "", {}});
  if (!from_tags) PredictRenames(taken, options, fs.rename_errors, model, expected);

  // A name from tags reads each file: the dry run, reading them as the run
  // does, must tell the same.
  RenameRecorder dry_run;
  if (from_tags) {
    DirectoryListing dry_listing;
    ConvertDirectory(DryRunFileSystem(), dry_listing, options, root / "d", dry_run);
  }

  RenameRecorder recorder;
  const RunSummary summary = ConvertDirectory(fs, listing, options, root / "d", recorder, &journal);
  const std::error_code error = summary.error;
  EXPECT_FALSE(summary.unrecorded) << summary.unrecorded.message();
  const Tree after = Snapshot(root);
  if (from_tags) {
    EXPECT_EQ(Describe(dry_run.events), Describe(recorder.events)) << "the dry run";
    for (std::size_t i = 0; i < expected.size() && i < recorder.events.size(); ++i) {
      EXPECT_TRUE(recorder.events[i].reason) << "a file without tags was renamed";
      expected[i].reason = recorder.events[i].reason;
    }
  }

  EXPECT_FALSE(error) << error.message();
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < listing.Count(); ++i) shown.emplace_back(listing.Name(i));
  EXPECT_EQ(shown, listed) << "the listing";
  EXPECT_EQ(FileContents(after), FileContents(before)) << "a file's contents were lost or doubled";
  // Compared as text, so that a failure shows a readable difference.
  EXPECT_EQ(Describe(after), Describe(model)) << "the tree after the run";
  EXPECT_EQ(Describe(recorder.events), Describe(expected)) << "the renames reported";
  EXPECT_TRUE(recorder.events == expected) << "the reasons' error categories";
  std::size_t done = 0;
  for (const auto& e : expected) done += !e.reason;
  EXPECT_TRUE(recorder.counters_agree) << "a counter disagreed with the renames reported";
  EXPECT_EQ(recorder.counters, taken.size());
  EXPECT_EQ(recorder.renamed, done);
  EXPECT_EQ(recorder.processed, taken.size());

  // As the progress window does after a run: read the directory again.
  EXPECT_FALSE(testing::ReadAgain(listing, PosixFileSystem()));
  shown.clear();
  for (std::size_t i = 0; i < listing.Count(); ++i) shown.emplace_back(listing.Name(i));
  EXPECT_EQ(shown, ExpectedListing(root, after)) << "the listing after the run";

  tally.Add(listed.size(), expected);
  if (!::testing::Test::HasFailure()) return true;
  std::cerr << Describe(options);
  for (const auto& [name, injected] : fs.rename_errors)
    std::cerr << "  the rename of " << Printable(name) << " fails: " << injected.message() << '\n';
  std::cerr << "before the run:\n" << Describe(before);
  return false;
}

// Takes back the newest run journalled in `journal`, which must leave the
// tree as `expected`; false when it did not (after printing why).
bool CheckUndo(const TempDir& root, JournalStore& journal, const Tree& expected,
               std::size_t expected_left, const char* what, Tally& tally) {
  UndoTarget target;
  const std::error_code found = FindUndo(PosixFileSystem(), journal, root / "d", target);
  EXPECT_FALSE(found) << what << ": " << found.message();
  if (found) return false;
  RenameRecorder recorder;
  const RunSummary summary = Undo(target, &journal, recorder);
  ++tally.undos;
  tally.taken_back += summary.renamed;
  tally.names_taken += expected_left;
  EXPECT_FALSE(summary.error) << what << ": " << summary.error.message();
  EXPECT_EQ(summary.failed, expected_left) << what << ":\n" << Describe(recorder.events);
  const Tree after = Snapshot(root);
  EXPECT_EQ(Describe(after), Describe(expected)) << what;
  if (!::testing::Test::HasFailure()) return true;
  std::cerr << what << ", files taken back:\n" << Describe(recorder.events);
  return false;
}

// One random directory and two runs over it with the same listing, the
// second on what the first left; then both runs undone, newest first, each
// giving back the tree of before it. Sometimes a file takes the old name of
// a renamed file before the undo: that file stays where it is, and both are
// kept. False when it failed.
bool RunCase(std::uint64_t seed, Tally& tally) {
  Rng rng(seed);
  TempDir root;
  BuildTree(rng, root, seed);
  DirectoryListing listing;
  testing::MemoryJournalStore journal;
  std::vector<Tree> before;
  std::vector<bool> journalled;
  bool passed = true;
  for (int run = 1; run <= 2 && passed; ++run) {
    before.push_back(Snapshot(root));
    const std::size_t journals = journal.files.size();
    passed = CheckRun(rng, root, listing, tally, journal);
    // A run that renamed nothing has nothing to take back: an undo passes it by.
    RunRecord record;
    journalled.push_back(journal.files.size() > journals &&
                         !DecodeJournal(journal.files.rbegin()->second, record) &&
                         !RenamedNothing(record));
    if (!passed)
      std::cerr << "Failing case: seed " << seed << ", run " << run
                << " (repeat it with ZAV_RANDOM_SEED=" << seed << ")\n";
  }
  if (passed && journal.files.size() == 2 && Chance(rng, 0.3)) {
    // A file takes the old name of one the second run renamed.
    RunRecord record;
    EXPECT_FALSE(DecodeJournal(journal.files.rbegin()->second, record));
    const Tree now = Snapshot(root);
    const std::vector<JournalFile> planned = testing::PlanFiles(record.plan);
    std::vector<const JournalFile*> moved;
    for (const auto& file : planned)
      if (!now.count("d/" + file.old_name) && now.count("d/" + file.new_name))
        moved.push_back(&file);
    if (!moved.empty()) {
      const JournalFile& file = *moved[Below(rng, moved.size())];
      const std::string intruder = "taken meanwhile";
      root.AddFile("d/" + file.old_name, &intruder);
      Tree expected = before[1];
      expected["d/" + file.old_name] = {Kind::kFile, intruder};
      // The file stays under its new name; a file the run had moved out of
      // that name before then finds its own old name taken, and so on.
      std::size_t left = 0;
      for (const JournalFile* stuck = &file; stuck && left <= planned.size(); ++left) {
        auto node = now.find("d/" + stuck->new_name);
        expected.erase(node->first);
        expected.insert(*node);
        const auto next = std::find_if(planned.begin(), planned.end(), [&](const JournalFile& m) {
          return m.old_name == stuck->new_name && now.count("d/" + m.new_name);
        });
        stuck = next == planned.end() ? nullptr : &*next;
      }
      passed = CheckUndo(root, journal, expected, left, "undo with a name taken meanwhile", tally);
      before.clear();
    }
  }
  for (int run = int(before.size()); run >= 1 && passed; --run) {
    if (!journalled[run - 1]) {
      // That run renamed nothing: nothing to take back.
      EXPECT_EQ(Describe(Snapshot(root)), Describe(before[run - 1]));
      continue;
    }
    passed = CheckUndo(root, journal, before[run - 1], 0,
                       run == 2 ? "undo of run 2" : "undo of run 1", tally);
  }
  if (!passed)
    std::cerr << "Failing undo: seed " << seed << " (repeat it with ZAV_RANDOM_SEED=" << seed
              << ")\n";
  // Without root, what is below a read-only directory cannot be removed.
  ::chmod((root / "d/rosub").c_str(), 0755);
  return passed;
}

TEST(RandomRunTest, NoFileIsEverLostAndEveryRenameIsReportedAsDone) {
  if (std::getenv("ZAV_RANDOM_SEED")) {
    Tally tally;
    RunCase(EnvNumber("ZAV_RANDOM_SEED", 0), tally);
    tally.Print(std::cout);
    return;
  }
  const std::uint64_t soak_seconds = EnvNumber("ZAV_SOAK_SECONDS", 0);
  Tally tally;
  if (soak_seconds == 0) {
    for (int i = 0; i < kCases; ++i)
      if (!RunCase(kFirstSeed + i, tally)) break;
    tally.Print(std::cout);
    return;
  }
  // Soak: new seeds every time, each printed if it fails.
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(soak_seconds);
  const std::uint64_t first = std::random_device()() * 1000003ull;
  std::uint64_t cases = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (!RunCase(first + cases, tally)) break;
    ++cases;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "soak: " << cases << " cases passed in " << seconds << " s (seeds " << first
            << " to " << first + cases - 1 << ")\n";
  tally.Print(std::cout);
}

}  // namespace
}  // namespace zav
