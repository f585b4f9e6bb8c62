// SPDX-License-Identifier: MIT
// Options drawn from fuzz input, shared by the fuzz targets.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/option_table.h"

namespace zav::fuzzing {

// Draws the flags as the bits of one integer, then the choices, then the
// texts, each group in the table's order.
inline zav::RenameOptions ConsumeOptions(FuzzedDataProvider& input) {
  using Type = zav::OptionInfo::Type;
  zav::RenameOptions o;
  const auto flags = input.ConsumeIntegral<std::uint16_t>();
  int bit = 0;
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kFlag) o.*option.flag = (flags >> bit++) & 1;
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kChoice)
      option.set_choice(o, input.ConsumeIntegralInRange<int>(0, int(option.choices.size()) - 1));
  for (const auto& option : zav::kOptionTable)
    if (option.type == Type::kText) o.*option.text = input.ConsumeRandomLengthString(32);
  return o;
}

}  // namespace zav::fuzzing
