// Options drawn from fuzz input, shared by the fuzz targets.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace zav::fuzzing {

inline zav::RenameOptions ConsumeOptions(FuzzedDataProvider& input) {
  zav::RenameOptions o;
  const auto flags = input.ConsumeIntegral<std::uint16_t>();
  int bit = 0;
  for (bool* flag :
       {&o.RenameAll, &o.UnderscoresToSpaces, &o.HyphensToSpaces, &o.Substitute, &o.NdToUpper,
        &o.RomanToUpper, &o.WordInitials, &o.UpperInParentheses, &o.CollapseSpaces, &o.Insert,
        &o.IncludeExtension, &o.Swap, &o.LowerCase, &o.FirstUpper}) {
    *flag = (flags >> bit++) & 1;
  }
  o.InsertKind = input.ConsumeIntegralInRange<int>(0, 1);
  o.InsertPosition = input.ConsumeIntegralInRange<int>(0, 1);
  o.SeparatorKind = input.ConsumeIntegralInRange<int>(0, 2);
  for (std::string* text : {&o.BaseName, &o.FindText, &o.ReplaceText, &o.InsertText,
                            &o.CustomSeparator, &o.SwapSeparator}) {
    *text = input.ConsumeRandomLengthString(32);
  }
  return o;
}

}  // namespace zav::fuzzing
