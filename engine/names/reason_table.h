// SPDX-License-Identifier: MIT
// An error category worded by a table of its codes and their English words.
// The table is the one place a reason is written: the category's message()
// reads it, xgettext takes the N_() texts from it for the reasons' catalogue
// (scripts/update-translations.sh), and the front ends translate the same
// words through that catalogue (i18n/reasons.h).
#pragma once

#include <span>
#include <string>
#include <system_error>
#include <type_traits>

// Marks a text for xgettext; it is translated where it is shown.
#ifndef N_
#define N_(text) text
#endif

namespace zav {

struct ReasonWords {
  template <typename Code>
  requires std::is_enum_v<Code>
  constexpr ReasonWords(Code value, const char* words) : code(int(value)), english(words) {}

  int code;
  const char* english;
};

class ReasonCategory final : public std::error_category {
 public:
  ReasonCategory(const char* name, std::span<const ReasonWords> words) noexcept
      : name_(name), words_(words) {}

  const char* name() const noexcept override { return name_; }
  std::string message(int value) const override {
    const char* english = English(value);
    return english ? english : "Unknown error";
  }

  // The words of `value`; null for a code the category does not have.
  const char* English(int value) const noexcept {
    for (const ReasonWords& words : words_)
      if (words.code == value) return words.english;
    return nullptr;
  }
  std::span<const ReasonWords> Words() const noexcept { return words_; }

 private:
  const char* name_;
  std::span<const ReasonWords> words_;
};

}  // namespace zav
