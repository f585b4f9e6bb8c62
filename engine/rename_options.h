// The options of one run and the pipeline that applies them to a name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zav {

// Option values of one run. The choice fields hold the item index of the
// radio group behind them in the main window; 0 is the default of each.
struct RenameOptions {
  bool RenameAll = false;
  std::string BaseName = "Track";
  bool UnderscoresToSpaces = false;
  bool HyphensToSpaces = false;
  bool Substitute = false;
  std::string FindText;
  std::string ReplaceText;
  bool NdToUpper = false;
  bool RomanToUpper = false;
  bool WordInitials = false;
  bool UpperInParentheses = false;
  bool CollapseSpaces = false;
  bool Insert = false;
  int InsertKind = 0;  // 0: running number, 1: InsertText
  std::string InsertText;
  int InsertPosition = 0;  // 0: start of the name, 1: end
  int SeparatorKind = 0;   // 0: " ", 1: " - ", 2: CustomSeparator
  std::string CustomSeparator;
  bool IncludeExtension = false;
  bool Swap = false;
  std::string SwapSeparator = " - ";
  bool LowerCase = false;
  bool FirstUpper = false;

  bool operator==(const RenameOptions&) const = default;
};

// The new name of the file at 0-based `ordinal` of the listing. Pure: no
// side effects, cannot fail.
std::string TransformName(std::string_view name, std::size_t ordinal, const RenameOptions& options);

// The same, reusing `name`'s storage (the per-file loop of a run uses this).
void TransformNameInPlace(std::string& name, std::size_t ordinal, const RenameOptions& options);

}  // namespace zav
