// SPDX-License-Identifier: MIT
// Which language a front end speaks, and where its catalogues are. Plain C++:
// the windows and the command line both decide the same way.
#pragma once

#include <string>

namespace zav {

// The windows' own texts are Italian, the command line's English: each front
// end is translated into the other language.
enum class Language {
  kOwn,      // the C or POSIX locale (or none): each front end's own texts
  kItalian,  // an Italian locale
  kEnglish,  // any other locale
};

// Looks a variable of the environment up; null when it is not set.
using EnvironmentLookup = const char* (*)(const char* name);

// The language the locale asks for. The locale's name is the first set of
// LC_ALL, LC_MESSAGES and LANG; under C or POSIX (C.UTF-8 too) LANGUAGE is
// ignored, as gettext ignores it there. Otherwise LANGUAGE's first entry
// that is Italian or English decides, and without one the locale's name:
// Italian when it is, English for every other.
Language ChooseLanguage(EnvironmentLookup lookup);

// The folder holding a kind of catalogue ("locale" for gettext's .mo files,
// "translations" for Qt's .qm files) that has `probe` in it: next to the
// program when it runs from the build tree, otherwise where it is installed.
std::string CatalogueFolder(const std::string& kind, const std::string& probe);

// Sets gettext up for the command line in `language`: its own domain and the
// reasons' domain, read as UTF-8 whatever the locale's character set.
// Only the messages follow the locale: names stay bytes under LC_CTYPE C.
// Italian works without an Italian locale generated on the machine: the
// messages then take C.UTF-8 and name the language through LANGUAGE.
void UseCommandLineLanguage(Language language);

// gettext's domains.
inline constexpr const char* kCommandLineDomain = "zavfiles-cli";
inline constexpr const char* kReasonsDomain = "zavfiles-reasons";

}  // namespace zav
