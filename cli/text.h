// SPDX-License-Identifier: MIT
// The command line's texts: written in English and translated through its
// gettext catalogue (i18n/po/zavfiles-cli.it.po) when the locale asks for
// Italian. Without a catalogue bound (the tests that call RunCli in-process)
// each text stays as written.
#pragma once

#include <libintl.h>

#include <string>
#include <string_view>

#include "language.h"

// Translated where it is written.
#define _(text) ::dgettext(::zav::kCommandLineDomain, text)
// Marked for xgettext only; translated where it is shown, with Tr().
#define N_(text) text

namespace zav {

// The name the tool gives itself in its messages.
inline constexpr std::string_view kProgram = "zavfiles-cli";

// A marked text of a table, translated; "" stays "".
inline std::string_view Tr(std::string_view english) {
  if (english.empty()) return english;
  const std::string key(english);
  const char* translated = ::dgettext(kCommandLineDomain, key.c_str());
  // Untranslated, gettext hands back the key itself, which dies here.
  return translated == key.c_str() ? english : std::string_view(translated);
}

}  // namespace zav
