// SPDX-License-Identifier: MIT
#include "engine/names/option_table.h"

#include <charconv>

namespace zav {

bool ParseRange(std::string_view text, std::uint64_t max, RenameOptions::CharRange& range) {
  // Split at the first comma; a second one stays in the count, which then fails to parse.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view start = text.substr(0, comma), count = text.substr(comma + 1);
  std::int64_t first = 0;
  std::uint64_t how_many = 0;
  // The whole text must be the number: "3x" stops before its end and an overflow sets the error.
  const auto whole = [](std::string_view digits, auto& value) {
    if (digits.empty() || digits.front() == '+') return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
  };
  if (!whole(start, first) || !whole(count, how_many) || first == 0 || how_many > max) return false;
  // Negated as unsigned, since the lowest int64 has no positive counterpart: -3 gives 3.
  if ((first > 0 ? std::uint64_t(first) : std::uint64_t(0) - std::uint64_t(first)) > max)
    return false;
  range = {first, how_many};
  return true;
}

}  // namespace zav
