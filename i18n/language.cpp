// SPDX-License-Identifier: MIT
#include "language.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string_view>

namespace zav {
namespace {

bool IsCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string program(path, std::size_t(n));
  return program.substr(0, program.rfind('/'));
}

}  // namespace

Language ChooseLanguage(EnvironmentLookup lookup) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookup(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (IsCLocale(locale)) return Language::kOwn;
  if (const char* list = lookup("LANGUAGE"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const std::string_view entry = rest.substr(0, rest.find(':'));
      rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
      if (entry.starts_with("it")) return Language::kItalian;
      if (entry.starts_with("en")) return Language::kEnglish;
    }
  }
  return locale.starts_with("it") ? Language::kItalian : Language::kEnglish;
}

std::string CatalogueFolder(const std::string& kind, const std::string& probe) {
  const std::string program = ProgramFolder();
  // A program of the build tree reads the catalogues built beside it.
  const std::string build = ZAV_BUILD_CATALOGUES "/" + kind;
  if (program.starts_with(ZAV_BUILD_ROOT "/") && Exists(build + "/" + probe)) return build;
  // Installed: relative to the program, so that a prefix of ~/.local or a
  // package unpacked elsewhere finds its own.
  const std::string beside =
      program + "/../" + (kind == "locale" ? std::string("share/locale") : ZAV_RELATIVE_QM_DIR);
  if (!program.empty() && Exists(beside + "/" + probe)) return beside;
  return kind == "locale" ? ZAV_INSTALLED_LOCALEDIR : ZAV_INSTALLED_QM_DIR;
}

void UseCommandLineLanguage(Language language) {
  // Only the messages follow the locale: the names stay bytes under LC_CTYPE C.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  if (language == Language::kItalian) {
    // gettext translates nothing under the C locale, which is what a missing
    // Italian locale leaves: C.UTF-8 is always there and honours LANGUAGE.
    if (messages == nullptr || IsCLocale(messages)) std::setlocale(LC_MESSAGES, "C.UTF-8");
    ::setenv("LANGUAGE", "it", 1);
  } else if (language == Language::kEnglish) {
    // An Italian entry of LANGUAGE behind another language must not win
    // over the choice made above (nor the C library's messages differ).
    ::setenv("LANGUAGE", "en", 1);
  } else {
    ::unsetenv("LANGUAGE");  // glibc would honour it under C.UTF-8
  }
  const std::string folder = CatalogueFolder("locale", "it/LC_MESSAGES/zavfiles-cli.mo");
  for (const char* domain : {kCommandLineDomain, kReasonsDomain}) {
    ::bindtextdomain(domain, folder.c_str());
    ::bind_textdomain_codeset(domain, "UTF-8");
  }
  ::textdomain(kCommandLineDomain);
}

}  // namespace zav
