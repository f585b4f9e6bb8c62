// SPDX-License-Identifier: MIT
// A tag reader that gives each file the title its table holds: a run with
// the pattern "%title%" then names each file as the test says, whatever
// its old name, so that a test can ask for any permutation of names.
#pragma once

#include <map>
#include <string>
#include <system_error>

#include "engine/engine.h"

namespace zav::testing {

class TitleTable final : public TagReader {
 public:
  std::map<std::string, std::string> titles;  // by the file's name, in any folder
  std::error_code Read(Directory&, const char* name, TagFields& tags) override {
    const auto it = titles.find(name);
    if (it == titles.end()) return TagError::kNoTitle;
    tags[TagField::kTitle] = it->second;
    return {};
  }
};

}  // namespace zav::testing
