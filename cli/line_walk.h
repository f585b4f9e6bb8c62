// SPDX-License-Identifier: MIT
// The walk over a command line's arguments: getopt_long over the run options
// and the option table, with two rules of zavfiles-cli on top. A long option
// is spelled whole (getopt_long would take any unique beginning of it), and
// a value written apart from its option never begins with "-".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/names/option_table.h"
#include "run_options.h"

namespace zav {

// One option of the command line: a run option or a step of the option table.
struct LineOption {
  const RunOption* run = nullptr;
  const OptionInfo* step = nullptr;

  std::string_view Spelling() const { return run ? run->spelling : step->spelling; }
};

// What one step of the walk meets.
struct LineItem {
  enum class Kind {
    kEnd,           // no argument left before the end or "--"
    kOperand,       // `value`, an argument that is no option
    kOption,        // `option`, with its `value` when it takes one
    kUnknown,       // `argument` names no option, or holds a short one that is none
    kValueRefused,  // `option` takes no value, and "=" gave it one
    kValueMissing,  // `option` takes a value, and the line ends
    kValueDashed,   // `option`'s `value`, written apart, begins with "-"
  };
  Kind kind = Kind::kEnd;
  LineOption option;
  std::string_view value;
  std::string_view argument;  // the whole argument, as typed: "-nq", "--find-text=x"
};

// Walks the line once, left to right, operands and options in their order.
// Uses getopt_long, whose state is the process's: one walk at a time.
class LineWalk {
 public:
  LineWalk(int argc, const char* const* argv);
  LineWalk(const LineWalk&) = delete;
  LineWalk& operator=(const LineWalk&) = delete;

  // The next item; its texts last as long as the walk.
  LineItem Next();
  // Once Next() has met the end: the arguments after "--", all operands.
  std::vector<std::string> Rest() const;

 private:
  std::vector<std::string> arguments_;  // a copy, argv_ pointing into it
  std::vector<char*> argv_;
  int at_ = 1;               // the argument getopt_long is reading
  bool in_cluster_ = false;  // between two short options of one argument
};

}  // namespace zav
