// SPDX-License-Identifier: MIT
#include "check_options.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/names/option_table.h"
#include "engine/names/portable_name.h"
#include "engine/names/regex_replace.h"
#include "engine/names/tag_pattern.h"
#include "text.h"
#include "usage.h"

namespace zav {
namespace {

// `text` with its `mark` ("%1") made `value`; a translation may move it.
std::string Replace(std::string text, std::string_view value, std::string_view mark = "%1") {
  if (const std::size_t at = text.find(mark); at != std::string::npos)
    text.replace(at, mark.size(), value);
  return text;
}

// What is wrong with a --from-tags pattern, in the command line's language.
std::string TagPatternMistakeText(const TagPatternMistake& mistake) {
  using Kind = TagPatternMistake::Kind;
  const std::string field = "\"%" + mistake.piece + "%\"";
  switch (mistake.kind) {
    case Kind::kUnclosed:
      return _("a \"%\" without its closing \"%\" (write \"%%\" for a percent sign)");
    case Kind::kBadWidth:
      return Replace(_("the width in %1 is not a digit from 1 to 9"), field);
    case Kind::kUnknownField: {
      std::string names;
      for (const std::string_view name : kTagFieldNames)
        names.append(names.empty() ? "" : ", ").append(name);
      for (const std::string_view name : kFileDateNames) names.append(", ").append(name);
      names.append(", n");
      return Replace(Replace(_("no field %1 (fields: %2)"), field), names, "%2");
    }
    case Kind::kWidthNotNumber:
      return Replace(_("only track, disc and n take a width, not \"%1\""), mistake.piece);
    case Kind::kBadDateFormat:
      return Replace(_("the date format in %1 names none of YYYY, YY, MM, DD, hh, mm, ss"), field);
    case Kind::kNone:
      break;
  }
  return {};
}

}  // namespace

bool CheckRunOptions(const RenameOptions& o, const OptionSet& given, std::ostream& err) {
  // The run inserts the running number with --rename-all; asking for a text
  // instead is a mistake worth telling.
  if (o.RenameAll && o.InsertKind != RenameOptions::Kind::kNumber) {
    UsageError(err, _("--rename-all numbers the files: it cannot insert --insert-kind text"));
    return false;
  }
  if (TagPattern pattern; !o.FromTags.empty()) {
    if (TagPatternMistake mistake; !ParseTagPattern(o.FromTags, pattern, mistake)) {
      UsageError(err, "--from-tags: " + TagPatternMistakeText(mistake));
      return false;
    }
  }
  // A pattern the engine cannot use would rename nothing the user meant.
  if (o.Substitute && o.Regex && !o.FindText.empty()) {
    if (const RegexMistake mistake = CheckRegex(o.FindText, o.ReplaceText)) {
      const bool pattern = mistake.where == RegexMistake::Where::kPattern;
      UsageError(err, (pattern ? "--find-text: " : "--replace-text: ") +
                          Replace(Replace(pattern ? _("not a regular expression: %1 at offset %2")
                                                  : _("%1 at offset %2"),
                                          mistake.message),
                                  std::to_string(mistake.offset), "%2"));
      return false;
    }
  }
  // The run leaves them out of the replacement, as it would replace them.
  if (o.Portable && !IsPortableText(o.PortableReplacement))
    err << kProgram
        << _(": warning: --portable-replacement: its characters that --portable replaces "
             "(<>:\"/\\|?*, control characters, bytes that are not UTF-8) are left out\n");
  // Judged on the options the run applies, --rename-all's number included.
  const RenameOptions applied = EffectiveOptions(o);
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    const OptionInfo& option = kOptionTable[i];
    if (given[i] && option.effective && !option.effective(applied))
      err << kProgram << _(": warning: --") << option.spelling << _(" has no effect without ")
          << option.needs << '\n';
  }
  return true;
}

}  // namespace zav
