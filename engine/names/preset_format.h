// SPDX-License-Identifier: MIT
// A saved set of options, a "preset", as text: written from the option table
// and read back through it, so that a new option is saved with no change here.
//
//   zavfiles-preset 1
//   underscores-to-spaces = on
//   find-text = "_ "
//   include = "*.mp3"
//   end
//
// The first line names the format and its version; then one "key = value"
// line per option, keys the command line's long spellings, texts quoted; a
// list's key once per text; "#" lines and blank lines are comments. The last
// line, "end", tells a whole file from a cut one.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/names/option_table.h"
#include "engine/names/rename_options.h"

namespace zav {

inline constexpr std::string_view kPresetFormat = "zavfiles-preset";
inline constexpr int kPresetVersion = 1;

// Why a preset's text, its file or its name is refused.
enum class PresetError {
  kNotAPreset = 1,  // the first line does not name the format
  kNewerVersion,    // written by a later version of the program
  kUnknownKey,      // no option is spelled so
  kBadValue,        // a value the option does not take
  kRepeatedKey,     // an option given twice (a list's excepted)
  kBadLine,         // not "key = value"
  kTruncated,       // the file ends before "end"
  kBadName,         // a name that is not one plain file name
  kTooLarge,        // far larger than any preset this program writes
};
const std::error_category& PresetCategory() noexcept;
std::error_code make_error_code(PresetError e) noexcept;

// Where and why a preset is refused: the 1-based line (0 when the fault is
// not of one line, as when the file cannot be read) and the error.
struct PresetFault {
  std::error_code error;
  std::size_t line = 0;
  explicit operator bool() const { return bool(error); }
};

// Every option of `options`, the defaults included, as a preset's text.
std::string WritePreset(const RenameOptions& options);

// Reads the text of a preset into `options`; an option the text leaves out
// keeps its default. On any fault `options` is left as it was.
PresetFault ParsePreset(std::string_view text, RenameOptions& options);

// Whether `name` may name a preset: one plain file name, not hidden, with no
// control character, and short enough for the file it is kept in: at most
// kLongestPresetName bytes (with ".preset" and a save's temporary suffix,
// within NAME_MAX).
inline constexpr std::size_t kLongestPresetName = 200;
bool IsPresetName(std::string_view name) noexcept;

// Which options of the table were set, in the table's order.
using OptionSet = std::bitset<kOptionTable.size()>;

// `base` with the options of `given` in `chosen` taken from `given`: the
// options typed on a command line over those of a preset.
RenameOptions OverrideOptions(RenameOptions base, const RenameOptions& given,
                              const OptionSet& chosen);

}  // namespace zav

template <>
struct std::is_error_code_enum<zav::PresetError> : std::true_type {};
