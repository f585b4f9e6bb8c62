// SPDX-License-Identifier: MIT
// What the tag readers make of files, for bench/tags_vs_readers.py to hold
// beside ffprobe, exiftool and mutagen:
//
//   build-test/bench/tag_fields --fixtures DIR   writes the readers' fixtures into DIR
//   build-test/bench/tag_fields FILE...          one line of JSON a file
//
// A line gives the file, the error when the readers refuse it, and each field
// they read: {"file": "a.mp3", "error": "", "artist": "Ana", ...}.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "tests/support/tag_fixtures.h"

namespace {

// `text` as a JSON string; bytes that are not UTF-8 pass as they are, which
// the script reads with errors replaced.
std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string Fields(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string line = "{\"file\": " + Json(path);
  std::unique_ptr<zav::Directory> opened;
  zav::TagFields tags;
  std::error_code error = zav::PosixFileSystem().OpenDirectory(directory, opened);
  if (!error) error = zav::FileTagReader().Read(*opened, name.c_str(), tags);
  line += ", \"error\": " + Json(error ? error.message() : "");
  for (std::size_t f = 0; f < zav::kTagFieldCount && !error; ++f)
    if (tags.values[f]) line += ", " + Json(zav::kTagFieldNames[f]) + ": " + Json(*tags.values[f]);
  return line + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--fixtures") {
    for (const zav::testing::ReaderFixture& fixture : zav::testing::ReaderFixtures())
      fixture.write(std::string(argv[2]) + "/" + fixture.name);
    return 0;
  }
  if (argc < 2) {
    std::cerr << "usage: tag_fields --fixtures DIR | tag_fields FILE...\n";
    return 2;
  }
  for (int i = 1; i < argc; ++i) std::cout << Fields(argv[i]) << '\n';
  return 0;
}
