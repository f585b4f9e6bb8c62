// SPDX-License-Identifier: MIT
// Options drawn from fuzz input, shared by the fuzz targets.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/engine.h"
#include "engine/names/option_table.h"

namespace zav::fuzzing {

// The integer whose bits are the flags, one bit for each flag of the table.
using FlagBits = std::uint32_t;

inline constexpr std::size_t kFlagCount = [] {
  std::size_t count = 0;
  for (const auto& option : zav::kOptionTable)
    if (option.type == zav::OptionInfo::Type::kFlag) ++count;
  return count;
}();

// A flag past the last bit would never be set, and the fuzzers would silently
// stop reaching its step.
static_assert(kFlagCount <= std::numeric_limits<FlagBits>::digits,
              "the option table has more flags than FlagBits has bits: widen FlagBits");

// Draws the flags as the bits of one integer, then the choices, the numbers
// and the texts, each group in the table's order.
inline zav::RenameOptions ConsumeOptions(FuzzedDataProvider& input) {
  using Type = zav::OptionInfo::Type;
  zav::RenameOptions o;
  const auto flags = input.ConsumeIntegral<FlagBits>();
  int bit = 0;
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kFlag) o.*option.flag = (flags >> bit++) & 1;
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kChoice)
      option.set_choice(o, input.ConsumeIntegralInRange<int>(0, int(option.choices.size()) - 1));
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kNumber)
      o.*option.number = !option.automatic.empty() && input.ConsumeBool()
                             ? zav::RenameOptions::kAutoWidth
                             : input.ConsumeIntegralInRange<std::uint64_t>(0, option.max);
  for (const auto& option : zav::kOptionTable) {
    if (option.type != Type::kRange) continue;
    const auto most = std::int64_t(option.max);
    std::int64_t start = input.ConsumeIntegralInRange<std::int64_t>(-most, most);
    if (start == 0) start = 1;
    o.*option.range = {start, input.ConsumeIntegralInRange<std::uint64_t>(0, 8)};
  }
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kList && input.ConsumeBool())
      (o.*option.list).push_back(input.ConsumeRandomLengthString(8));
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kText) o.*option.text = input.ConsumeRandomLengthString(32);
  // A name from tags refuses every file the fuzzers make (they carry no
  // tags): kept only when it names a field, so that most runs still reach
  // the other steps.
  if (o.FromTags.find('%') == std::string::npos) o.FromTags.clear();
  return o;
}

}  // namespace zav::fuzzing
