// SPDX-License-Identifier: MIT
// Writes the option table's texts in the form the translation tools read,
// since the table is the engine's, plain C++ that neither tool can mark:
//   option_captions            the captions, as QT_TRANSLATE_NOOP lines for
//                              lupdate (the windows translate them in the
//                              "Options" context)
//   option_captions --help     the command line's help of each option, as
//                              N_ lines for xgettext
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "engine/names/option_table.h"

namespace {

void Quoted(std::ostream& out, std::string_view text) {
  out << '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out << '\\';
    out << c;
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << "// Written by option_captions from the engine's option table.\n";
    for (const zav::OptionInfo& option : zav::kOptionTable) {
      std::cout << "N_(";
      Quoted(std::cout, option.help);
      std::cout << ");\n";
    }
    return std::cout ? 0 : 1;
  }
  std::set<std::string_view> captions;
  for (const zav::OptionInfo& option : zav::kOptionTable) {
    captions.insert(option.caption);
    for (const zav::ChoiceValue& value : option.choices) captions.insert(value.caption);
  }
  std::cout << "// Written by option_captions from the engine's option table.\n";
  for (const std::string_view caption : captions) {
    if (caption.empty()) continue;
    std::cout << "QT_TRANSLATE_NOOP(\"Options\", ";
    Quoted(std::cout, caption);
    std::cout << ");\n";
  }
  return std::cout ? 0 : 1;
}
