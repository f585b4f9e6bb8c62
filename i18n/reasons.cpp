// SPDX-License-Identifier: MIT
#include "reasons.h"

#include <libintl.h>

#include <cerrno>

#include "engine/names/reason_table.h"
#include "language.h"

namespace zav {
namespace {

// The system's errors a person meets while renaming, in the windows' words;
// the command line leaves them to the C library.
struct SystemWords {
  int value;
  const char* english;
};
constexpr SystemWords kSystemWords[] = {
    {EEXIST, N_("a file with that name already exists")},
    {ENOTEMPTY, N_("a file with that name already exists")},
    {ENAMETOOLONG, N_("name too long")},
    {ENOENT, N_("the file or the directory no longer exists")},
    {EACCES, N_("access denied")},
    {EPERM, N_("access denied")},
    {EROFS, N_("access denied")},
    {EINVAL, N_("invalid name")},
    {EILSEQ, N_("invalid name")},
    {EISDIR, N_("invalid name")},
    {ENOTDIR, N_("a part of the path is not a directory")},
    {EXDEV, N_("cannot move to another file system")},
    {ENOSPC, N_("no space left on the disk")},
};

bool IsSystem(std::error_code reason) {
  return reason.category() == std::generic_category() ||
         reason.category() == std::system_category();
}

}  // namespace

const char* ReasonEnglish(std::error_code reason) {
  // Every category of the engine is worded by its table.
  if (const auto* table = dynamic_cast<const ReasonCategory*>(&reason.category()))
    return table->English(reason.value());
  if (IsSystem(reason))
    for (const SystemWords& words : kSystemWords)
      if (words.value == reason.value()) return words.english;
  return nullptr;
}

std::string CommandLineReason(std::error_code reason) {
  const char* english = IsSystem(reason) ? nullptr : ReasonEnglish(reason);
  return english != nullptr ? ::dgettext(kReasonsDomain, english) : reason.message();
}

}  // namespace zav
