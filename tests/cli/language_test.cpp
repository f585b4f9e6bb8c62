// SPDX-License-Identifier: MIT
// Which language the locale asks for, and the command line speaking it: the
// built program run under a clean environment holding only the locale's
// variables, so that the machine's own locale and its generated locales
// change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <libintl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/names/reason_table.h"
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

// Every category of the engine, with its last code and the codes retired.
struct EngineCategoryCodes {
  const char* name;
  const std::error_category& category;
  int last;
  std::set<int> retired;
};
std::vector<EngineCategoryCodes> EngineCategories() {
  return {
      {"engine", EngineCategory(), int(EngineError::kGivenTwice), {}},
      {"own folder", OwnFolderCategory(), int(OwnFolderError::kNotAFile), {}},
      {"journal", JournalCategory(), int(JournalError::kLaterRunFirst), {11}},
      {"preset", PresetCategory(), int(PresetError::kTooLarge), {}},
      {"tag", TagCategory(), int(TagError::kNoFileDate), {}},
  };
}

// Every reason the engine returns as a code has words of its own, and they
// are its category's message: a new code without them would reach the user
// as "Unknown error".
TEST(Language, EveryEngineReasonHasWords) {
  for (const EngineCategoryCodes& c : EngineCategories()) {
    SCOPED_TRACE(c.name);
    const auto* table = dynamic_cast<const ReasonCategory*>(&c.category);
    ASSERT_NE(table, nullptr) << "worded by a table";
    EXPECT_EQ(table->Words().size(), std::size_t(c.last) - c.retired.size())
        << "a code worded that no one returns";
    for (int value = 1; value <= c.last; ++value) {
      if (c.retired.count(value) != 0) continue;
      const std::error_code reason(value, c.category);
      const char* english = ReasonEnglish(reason);
      ASSERT_NE(english, nullptr) << value;
      EXPECT_EQ(std::string(english), reason.message()) << value;
    }
  }
}

// Sets the command line's language for one test, and gives the process's
// own back after it.
class CommandLineLanguage {
 public:
  explicit CommandLineLanguage(Language language)
      : messages_(std::setlocale(LC_MESSAGES, nullptr)), had_language_(std::getenv("LANGUAGE")) {
    if (had_language_) language_ = std::getenv("LANGUAGE");
    UseCommandLineLanguage(language);
  }
  ~CommandLineLanguage() {
    std::setlocale(LC_MESSAGES, messages_.c_str());
    if (had_language_)
      ::setenv("LANGUAGE", language_.c_str(), 1);
    else
      ::unsetenv("LANGUAGE");
  }

 private:
  std::string messages_;
  bool had_language_;
  std::string language_;
};

// The catalogue is made from the categories' tables: each code's message is
// a text of the catalogue, translated, so that the two cannot drift apart.
TEST(Language, EveryEngineMessageIsTheCataloguesText) {
  const CommandLineLanguage italian(Language::kItalian);
  for (const EngineCategoryCodes& c : EngineCategories()) {
    SCOPED_TRACE(c.name);
    for (int value = 1; value <= c.last; ++value) {
      if (c.retired.count(value) != 0) continue;
      const std::error_code reason(value, c.category);
      const std::string message = reason.message();
      EXPECT_NE(std::string(::dgettext(kReasonsDomain, message.c_str())), message) << value;
      EXPECT_EQ(CommandLineReason(reason), ::dgettext(kReasonsDomain, message.c_str())) << value;
    }
  }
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
       "--from-tags: solo track, disc e n hanno una larghezza, non \"title\""},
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

// Makes the folder `name` of `home` (and those above it) with `mode`.
void AddFolder(const TempDir& home, const char* name, mode_t mode = 0777) {
  std::filesystem::create_directories(home / name);
  ASSERT_EQ(::chmod((home / name).c_str(), mode), 0);
}

// A fault of the user's own folders is worded once for the journals' folder
// and the presets': each message names the folder (or the file) it is about,
// in both languages.
TEST(Language, OwnFolderFaultsSayWhichFolder) {
  struct Case {
    const char* what;
    void (*make)(const TempDir& home);  // makes home/state/zavfiles and home/config/zavfiles
    const char* arguments;              // DIR stands for the directory renamed
    const char* english;                // the standard error, STATE, CONFIG and DIR the folders
    const char* italian;
  };
  const Case cases[] = {
      {"the journals' folder open to others, a run",
       [](const TempDir& home) { AddFolder(home, "state/zavfiles"); },
       "--underscores-to-spaces DIR",
       "zavfiles-cli: this run cannot be undone: its journal could not be written in \"STATE\": "
       "Other users can write in the folder\n",
       "zavfiles-cli: questa conversione non si può annullare: il suo registro non si è potuto "
       "scrivere in \"STATE\": altri utenti possono scrivere nella cartella\n"},
      {"the journals' folder open to others, an undo",
       [](const TempDir& home) { AddFolder(home, "state/zavfiles"); }, "--undo DIR",
       "zavfiles-cli: cannot undo in \"DIR\": Other users can write in the folder (\"STATE\")\n",
       "zavfiles-cli: impossibile annullare in \"DIR\": altri utenti possono scrivere nella "
       "cartella (\"STATE\")\n"},
      {"the journals' folder a link, the history",
       [](const TempDir& home) {
         AddFolder(home, "elsewhere", 0700);
         home.AddDirectory("state");
         home.AddSymlink("state/zavfiles", home / "elsewhere");
       },
       "--history",
       "zavfiles-cli: cannot read the journals in \"STATE\": The folder is a symbolic link or not "
       "a folder\n",
       "zavfiles-cli: impossibile leggere i registri in \"STATE\": la cartella è un collegamento "
       "o non è una cartella\n"},
      {"the presets' folder open to others",
       [](const TempDir& home) { AddFolder(home, "config/zavfiles"); }, "--list-presets",
       "zavfiles-cli: cannot list the presets in \"CONFIG\": Other users can write in the "
       "folder\n",
       "zavfiles-cli: impossibile elencare le impostazioni in \"CONFIG\": altri utenti possono "
       "scrivere nella cartella\n"},
      {"a preset open to others",
       [](const TempDir& home) {
         AddFolder(home, "config/zavfiles", 0700);
         const std::string preset = "zavfiles-preset 1\nend\n";
         home.AddFile("config/zavfiles/p.preset", &preset);
         ASSERT_EQ(::chmod((home / "config/zavfiles/p.preset").c_str(), 0666), 0);
       },
       "--preset=p DIR",
       "zavfiles-cli: cannot read preset \"CONFIG/p.preset\": Other users can write to the file\n",
       "zavfiles-cli: impossibile leggere l'impostazione \"CONFIG/p.preset\": altri utenti "
       "possono modificare il file\n"},
  };
  for (const Case& c : cases) {
    for (const bool italian : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (italian ? ", Italian" : ", English"));
      TempDir home, dir;
      dir.AddFiles({"a_1"});
      c.make(home);
      const std::string variables = std::string(italian ? "LANG=it_IT.UTF-8" : "LANG=C") +
                                    " XDG_STATE_HOME='" + home / "state" + "' XDG_CONFIG_HOME='" +
                                    home / "config" + "'";
      std::string expected = italian ? c.italian : c.english;
      for (const auto& [word, path] :
           {std::pair<std::string, std::string>{"STATE", home / "state/zavfiles"},
            {"CONFIG", home / "config/zavfiles"},
            {"DIR", dir.path()}})
        for (std::size_t at; (at = expected.find(word)) != std::string::npos;)
          expected.replace(at, word.size(), path);
      std::string arguments = c.arguments;
      if (const std::size_t at = arguments.find("DIR"); at != std::string::npos)
        arguments.replace(at, 3, "'" + dir.path() + "'");
      const Output output = RunProgram(variables, arguments);
      EXPECT_NE(output.text.find(expected), std::string::npos) << output.text;
    }
  }
}

}  // namespace
}  // namespace zav::testing
