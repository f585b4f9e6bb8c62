// SPDX-License-Identifier: MIT
// Which language the locale asks for, and the command line speaking it: the
// built program run under a clean environment holding only the locale's
// variables, so that the machine's own locale and its generated locales
// change nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <system_error>

#include "engine/engine.h"
#include "language.h"
#include "reasons.h"
#include "tests/support/temp_dir.h"

namespace zav::testing {
namespace {

// The environment of one case, looked up as getenv would.
std::map<std::string, std::string> environment;
const char* Lookup(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

TEST(Language, ChosenFromTheLocaleVariablesInTheirOrder) {
  struct Case {
    std::map<std::string, std::string> variables;
    Language language;
  } cases[] = {
      {{}, Language::kOwn},
      {{{"LANG", "C"}}, Language::kOwn},
      {{{"LANG", "POSIX"}}, Language::kOwn},
      {{{"LANG", "C.UTF-8"}}, Language::kOwn},
      {{{"LANG", "it_IT.UTF-8"}}, Language::kItalian},
      {{{"LANG", "it_CH"}}, Language::kItalian},
      {{{"LANG", "en_GB.UTF-8"}}, Language::kEnglish},
      {{{"LANG", "de_DE.UTF-8"}}, Language::kEnglish},
      // LC_ALL over LC_MESSAGES over LANG.
      {{{"LANG", "it_IT.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, Language::kEnglish},
      {{{"LC_MESSAGES", "it_IT.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, Language::kEnglish},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}}, Language::kItalian},
      {{{"LANG", "it_IT.UTF-8"}, {"LC_ALL", "C"}}, Language::kOwn},
      {{{"LANG", "it_IT.UTF-8"}, {"LC_ALL", ""}}, Language::kItalian},  // empty is unset
      // LANGUAGE before them all, but for its first shipped language...
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "it"}}, Language::kItalian},
      {{{"LANG", "it_IT.UTF-8"}, {"LANGUAGE", "en_GB:it"}}, Language::kEnglish},
      {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "fr:it:en"}}, Language::kItalian},
      {{{"LANG", "it_IT.UTF-8"}, {"LANGUAGE", "fr:de"}}, Language::kItalian},
      // ...and ignored under the C locale, as gettext ignores it.
      {{{"LANG", "C"}, {"LANGUAGE", "it"}}, Language::kOwn},
      {{{"LANGUAGE", "it"}}, Language::kOwn},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& [variable, value] : c.variables) name += variable + "=" + value + " ";
    SCOPED_TRACE(name);
    environment = c.variables;
    EXPECT_EQ(ChooseLanguage(&Lookup), c.language);
  }
}

// Every reason the engine returns as a code has words of its own: a new code
// without them would reach the user as the category's English message. The
// words are the category's message, written twice because xgettext reads
// them from the catalogue's source and the engine knows no catalogue: a
// message changed on one side alone would leave the other's English behind.
TEST(Language, EveryEngineReasonHasWords) {
  const auto check = [](const char* what, int last, auto code_of) {
    for (int value = 1; value <= last; ++value) {
      const std::error_code reason = code_of(value);
      const char* english = ReasonEnglish(reason);
      EXPECT_NE(english, nullptr) << what << " " << value;
      if (english) {
        EXPECT_EQ(std::string(english), reason.message()) << what << " " << value;
      }
    }
  };
  check("engine", int(EngineError::kCannotReplaceSafely),
        [](int v) { return make_error_code(EngineError(v)); });
  check("journal folder", int(JournalFolderError::kNotAJournalFile),
        [](int v) { return make_error_code(JournalFolderError(v)); });
  check("journal", int(JournalError::kNotAFile),
        [](int v) { return make_error_code(JournalError(v)); });
  check("preset folder", int(PresetFolderError::kTooLarge),
        [](int v) { return make_error_code(PresetFolderError(v)); });
  check("preset", int(PresetError::kBadName),
        [](int v) { return make_error_code(PresetError(v)); });
  check("tag", int(TagError::kBadPattern), [](int v) { return make_error_code(TagError(v)); });
}

struct Output {
  int status = -1;
  std::string text;  // standard output and standard error together
};

// The built program with only `variables` for environment.
Output RunProgram(const std::string& variables, const std::string& arguments) {
  const std::string command =
      "env -i " + variables + " '" ZAV_CLI_PROGRAM "' " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  Output output;
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.text.append(buffer, n);
  output.status = ::pclose(pipe);
  return output;
}

TEST(Language, CommandLineSpeaksTheLocalesLanguage) {
  TempDir dir;
  dir.AddFiles({"a_b"});
  const std::string refused =
      "--dry-run --substitute --find-text=a --replace-text=.x '" + dir.path() + "'";
  const std::string missing = "'" + dir.path() + "/none'";
  // A preset refused at its second line: its cause is worded as a reason.
  TempDir config;
  config.AddDirectory("zavfiles");
  const std::string damaged = "zavfiles-preset 1\nno-such-option = on\nend\n";
  config.AddFile("zavfiles/broken.preset", &damaged);
  const std::string presets_it = "LANG=it_IT.UTF-8 XDG_CONFIG_HOME='" + config.path() + "'";
  const std::string presets_c = "LANG=C XDG_CONFIG_HOME='" + config.path() + "'";
  const std::string broken = "--preset=broken '" + dir.path() + "'";
  struct Case {
    const char* variables;
    std::string arguments;
    const char* expected;
  } cases[] = {
      // it_IT.UTF-8 need not be generated on the machine.
      {"LANG=it_IT.UTF-8", "--help", "Uso: zavfiles-cli [OPZIONE]... DIRECTORY"},
      {"LANG=it_IT.UTF-8", "--help", "Passi, applicati in quest'ordine:"},
      {"LANG=it_IT.UTF-8", "--help", "\"Cambia '_' in spazi\": cambia ogni \"_\" in uno"},
      {"LC_ALL=it_IT.UTF-8", "--help", "Mostra questo aiuto ed esce"},
      {"LANG=it_IT.UTF-8", refused,
       "(con errore: il nuovo nome comincia con \".\" e nasconderebbe il file)"},
      {"LANG=it_IT.UTF-8", refused, "0/1 da rinominare, 1 con errore (prova:"},
      {"LANG=it_IT.UTF-8", "--bogus", "opzione sconosciuta --bogus"},
      {"LANG=it_IT.UTF-8", missing, "impossibile leggere la directory"},
      {presets_it.c_str(), broken, "l'impostazione \"broken\" è danneggiata e non è usata: "},
      {presets_it.c_str(), broken, ", riga 2: nessuna opzione si scrive così"},
      {presets_it.c_str(), "--preset=none '" + dir.path() + "'",
       "nessuna impostazione \"none\" in "},
      {"LANG=it_IT.UTF-8", "--from-tags=%artst% '" + dir.path() + "'",
       "--from-tags: nessun campo \"%artst%\" (campi: artist, albumartist,"},
      {"LANG=it_IT.UTF-8", "--from-tags=%title:2% '" + dir.path() + "'",
       "--from-tags: solo track e disc hanno una larghezza, non \"title\""},
      {"LANG=it_IT.UTF-8", "--from-tags=%track:0% '" + dir.path() + "'",
       "--from-tags: la larghezza in \"%track:0%\" non è una cifra da 1 a 9"},
      {"LANG=it_IT.UTF-8", "'--from-tags=50% off' '" + dir.path() + "'",
       "--from-tags: un \"%\" senza il suo \"%\" di chiusura"},
      {"LANG=en_US.UTF-8 LANGUAGE=it", "--help", "Uso: zavfiles-cli"},
      {"", "--help", "Usage: zavfiles-cli [OPTION]... DIRECTORY"},
      {"LANG=C", "--help", "Steps, applied in this order:"},
      {"LANG=C LANGUAGE=it", "--help", "Usage: zavfiles-cli"},
      {"LANG=C.UTF-8 LANGUAGE=it", "--help", "Usage: zavfiles-cli"},
      {"LANG=en_US.UTF-8", refused,
       "(would fail: New name starts with \".\" and would hide the file)"},
      {"LANG=de_DE.UTF-8", refused, "0/1 would be renamed, 1 would fail (dry run:"},
      {"LANG=it_IT.UTF-8 LC_MESSAGES=en_GB.UTF-8", "--bogus", "unknown option --bogus"},
      {"LANG=C", missing, "cannot read directory"},
      {"LANG=C", "--from-tags=%artst% '" + dir.path() + "'",
       "--from-tags: no field \"%artst%\" (fields: artist, albumartist,"},
      {"LANG=C", "--from-tags=%track:0% '" + dir.path() + "'",
       "--from-tags: the width in \"%track:0%\" is not a digit from 1 to 9"},
      {presets_c.c_str(), broken, "broken.preset\", line 2: no option is spelled so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variables) + " zavfiles-cli " + c.arguments);
    const Output output = RunProgram(c.variables, c.arguments);
    EXPECT_NE(output.text.find(c.expected), std::string::npos) << output.text;
  }
}

}  // namespace
}  // namespace zav::testing
