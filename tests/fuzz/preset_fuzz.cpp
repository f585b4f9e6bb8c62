// SPDX-License-Identifier: MIT
// Fuzzes the preset text: any bytes are refused whole or read; what is read
// is written and read back the same; every option set from the input,
// written, comes back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "tests/support/property_check.h"

namespace {

using zav::testing::Check;

// Options drawn from the input, each of the table's options in turn.
zav::RenameOptions Drawn(FuzzedDataProvider& input) {
  zav::RenameOptions o;
  for (const zav::OptionInfo& option : zav::kOptionTable) {
    switch (option.type) {
      case zav::OptionInfo::Type::kFlag:
        o.*option.flag = input.ConsumeBool();
        break;
      case zav::OptionInfo::Type::kText:
        o.*option.text = input.ConsumeRandomLengthString(16);
        break;
      case zav::OptionInfo::Type::kChoice:
        // Both bounds are inclusive, so three choices give an index from 0 to 2.
        option.set_choice(o, input.ConsumeIntegralInRange<int>(0, int(option.choices.size()) - 1));
        break;
      case zav::OptionInfo::Type::kNumber:
        // The bool is drawn first, so a number without an automatic value uses up input for it
        // too.
        o.*option.number = input.ConsumeBool() && !option.automatic.empty()
                               ? zav::RenameOptions::kAutoWidth
                               : input.ConsumeIntegralInRange<std::uint64_t>(0, option.max);
        break;
      case zav::OptionInfo::Type::kList:
        for (int n = input.ConsumeIntegralInRange(0, 2); n > 0; --n)
          (o.*option.list).push_back(input.ConsumeRandomLengthString(8));
        break;
      case zav::OptionInfo::Type::kRange: {
        // The bound is made signed before it is negated below: a most of 5 gives starts from -5 to
        // 5.
        const auto most = std::int64_t(option.max);
        std::int64_t start = input.ConsumeIntegralInRange<std::int64_t>(-most, most);
        // A start of 0 is never handed on: it becomes 1, while -1 stays as drawn.
        if (start == 0) start = 1;
        o.*option.range = {start, input.ConsumeIntegralInRange<std::uint64_t>(0, option.max)};
        break;
      }
    }
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zav::RenameOptions marked;
  // The mark shows up a parse that resets or partly fills the options and then refuses the text.
  marked.BaseName = "\x01untouched";
  zav::RenameOptions read = marked;
  if (zav::ParsePreset(text, read)) {
    Check(read == marked, "a refused preset changed the options");
  } else {
    // Starts without the mark, so the two are equal only if the written text carries whatever sets
    // the first reading apart from fresh options.
    zav::RenameOptions again;
    Check(!zav::ParsePreset(zav::WritePreset(read), again) && again == read,
          "a preset read and written again reads back otherwise");
  }

  // The same bytes serve again, now as draws. Once they run out, each draw gives its lowest value,
  // so even empty input makes a full set of options.
  FuzzedDataProvider input(data, size);
  const zav::RenameOptions drawn = Drawn(input);
  zav::RenameOptions back;
  Check(!zav::ParsePreset(zav::WritePreset(drawn), back) && back == drawn,
        "options written as a preset come back otherwise");
  return 0;
}
