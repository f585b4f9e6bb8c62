#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace zav {
namespace {

struct Parsed {
  int status;
  CliRequest request;
  std::string out;
  std::string err;
};

Parsed Parse(std::vector<std::string> args) {
  std::vector<const char*> argv = {"zavfiles-cli"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  Parsed parsed;
  std::ostringstream out, err;
  parsed.status = ParseCommandLine(int(argv.size()), argv.data(), parsed.request, out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

struct OptionCase {
  std::vector<std::string> args;  // the directory "d" is added at the end
  std::function<void(RenameOptions&)> expect;
};

TEST(ParseCommandLineTest, EveryOptionReachesItsField) {
  const OptionCase cases[] = {
      {{}, [](RenameOptions&) {}},
      // The window ties "Rinomina tutto in" to "Inserisci" with the number.
      {{"--rename-all"},
       [](RenameOptions& o) {
         o.RenameAll = true;
         o.Insert = true;
       }},
      {{"--base-name", " Disc 1 "}, [](RenameOptions& o) { o.BaseName = " Disc 1 "; }},
      {{"--base-name="}, [](RenameOptions& o) { o.BaseName = ""; }},
      {{"--underscores-to-spaces"}, [](RenameOptions& o) { o.UnderscoresToSpaces = true; }},
      {{"--hyphens-to-spaces"}, [](RenameOptions& o) { o.HyphensToSpaces = true; }},
      {{"--substitute"}, [](RenameOptions& o) { o.Substitute = true; }},
      {{"--find-text=-"}, [](RenameOptions& o) { o.FindText = "-"; }},
      {{"--find-text", "-"}, [](RenameOptions& o) { o.FindText = "-"; }},
      {{"--find-text", "--swap"}, [](RenameOptions& o) { o.FindText = "--swap"; }},
      {{"--find-text=a=b"}, [](RenameOptions& o) { o.FindText = "a=b"; }},
      {{"--replace-text", "  "}, [](RenameOptions& o) { o.ReplaceText = "  "; }},
      {{"--replace-text="}, [](RenameOptions& o) { o.ReplaceText = ""; }},
      {{"--nd-to-upper"}, [](RenameOptions& o) { o.NdToUpper = true; }},
      {{"--roman-to-upper"}, [](RenameOptions& o) { o.RomanToUpper = true; }},
      {{"--word-initials"}, [](RenameOptions& o) { o.WordInitials = true; }},
      {{"--upper-in-parentheses"}, [](RenameOptions& o) { o.UpperInParentheses = true; }},
      {{"--collapse-spaces"}, [](RenameOptions& o) { o.CollapseSpaces = true; }},
      {{"--insert"}, [](RenameOptions& o) { o.Insert = true; }},
      {{"--insert-kind", "number"}, [](RenameOptions&) {}},
      {{"--insert-kind=text"}, [](RenameOptions& o) { o.InsertKind = 1; }},
      {{"--insert-text", "-x- "}, [](RenameOptions& o) { o.InsertText = "-x- "; }},
      {{"--insert-position", "start"}, [](RenameOptions&) {}},
      {{"--insert-position", "end"}, [](RenameOptions& o) { o.InsertPosition = 1; }},
      {{"--separator-kind", "space"}, [](RenameOptions&) {}},
      {{"--separator-kind", "space-hyphen-space"}, [](RenameOptions& o) { o.SeparatorKind = 1; }},
      {{"--separator-kind", "custom"}, [](RenameOptions& o) { o.SeparatorKind = 2; }},
      {{"--custom-separator", " _ "}, [](RenameOptions& o) { o.CustomSeparator = " _ "; }},
      {{"--include-extension"}, [](RenameOptions& o) { o.IncludeExtension = true; }},
      {{"--swap"}, [](RenameOptions& o) { o.Swap = true; }},
      {{"--swap-separator="}, [](RenameOptions& o) { o.SwapSeparator = ""; }},
      {{"--swap-separator", "--"}, [](RenameOptions& o) { o.SwapSeparator = "--"; }},
      {{"--lower-case"}, [](RenameOptions& o) { o.LowerCase = true; }},
      {{"--first-upper"}, [](RenameOptions& o) { o.FirstUpper = true; }},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    std::vector<std::string> args = c.args;
    args.push_back("d");
    const Parsed parsed = Parse(args);
    ASSERT_EQ(parsed.status, -1) << parsed.err;
    RenameOptions expected;
    c.expect(expected);
    EXPECT_EQ(parsed.request.options, expected);
    EXPECT_EQ(parsed.request.directory, "d");
    EXPECT_FALSE(parsed.request.dry_run);
    EXPECT_FALSE(parsed.request.quiet);
  }
}

TEST(ParseCommandLineTest, RunFlagsAndDirectory) {
  Parsed parsed = Parse({"-nq", "--", "-odd dir"});
  ASSERT_EQ(parsed.status, -1) << parsed.err;
  EXPECT_TRUE(parsed.request.dry_run);
  EXPECT_TRUE(parsed.request.quiet);
  EXPECT_EQ(parsed.request.directory, "-odd dir");

  parsed = Parse({"--dry-run", "--quiet", "dir "});
  ASSERT_EQ(parsed.status, -1) << parsed.err;
  EXPECT_TRUE(parsed.request.dry_run && parsed.request.quiet);
  EXPECT_EQ(parsed.request.directory, "dir ");
}

TEST(ParseCommandLineTest, UsageErrorsExitWithTwoAndSayWhy) {
  const std::vector<std::string> cases[] = {
      {},
      {"a", "b"},
      {"--no-such-option", "d"},
      {"--insert-kind", "Text", "d"},
      {"--separator-kind", "2", "d"},
      {"--find-text"},
      {"--rename-all", "--insert-kind", "text", "d"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& arg : args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    const Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.status, kExitUsage);
    EXPECT_NE(parsed.err, "");
    EXPECT_EQ(parsed.out, "");
  }
}

TEST(ParseCommandLineTest, HelpNamesEachOptionWithTheWindowsCaption) {
  const Parsed parsed = Parse({"--help"});
  EXPECT_EQ(parsed.status, kExitOk);
  const std::pair<const char*, const char*> options[] = {
      {"--rename-all", "\"Rinomina tutto in\""},
      {"--base-name TEXT", "beside \"Rinomina tutto in\""},
      {"--underscores-to-spaces", "\"Cambia '_' in spazi\""},
      {"--hyphens-to-spaces", "\"Cambia '-' in spazi\""},
      {"--substitute", "\"Sostituisci\""},
      {"--find-text TEXT", "after \"Sostituisci\""},
      {"--replace-text TEXT", "after \"con\""},
      {"--nd-to-upper", "\"Converti nd in nD\""},
      {"--roman-to-upper", "\"Maiuscola numeri romani\""},
      {"--word-initials", "\"Maiuscola l'iniziale di ogni parola\""},
      {"--upper-in-parentheses", "\"Maiuscola parole tra parentesi\""},
      {"--collapse-spaces", "\"Elimina doppi spazi\""},
      {"--insert", "\"Inserisci\""},
      {"--insert-kind number|text", "\" Stringa da inserire \": \"Numero d'ordine\""},
      {"--insert-text TEXT", "of \" Stringa da inserire \""},
      {"--insert-position start|end",
       "\" Posizione \": \"Inizio\" (start, the default) or \"Fine\""},
      {"--separator-kind space|space-hyphen-space|custom",
       "\"Separatore\": \"Spazio\" (space, the default), \"Spazio-Spazio\""},
      {"--custom-separator TEXT", "of \"Separatore\""},
      {"--include-extension", "\"Considera anche l'estensione\""},
      {"--swap", "\"Inverti separazione da\""},
      {"--swap-separator TEXT", "beside \"Inverti separazione da\""},
      {"--lower-case", "\"Converti in minuscole\""},
      {"--first-upper", "\"Maiuscola iniziale\""},
      {"-n,--dry-run", "Rename nothing"},
      {"-q,--quiet", "Print nothing"},
  };
  for (const auto& [option, caption] : options) {
    SCOPED_TRACE(option);
    // The option's own entry: from its name to the next option, wrapped lines joined.
    const std::string name = "\n  " + std::string(option);
    std::size_t at = parsed.out.find(name);
    while (at != std::string::npos && parsed.out[at + name.size()] != ' ' &&
           parsed.out[at + name.size()] != '\n')
      at = parsed.out.find(name, at + 1);
    ASSERT_NE(at, std::string::npos);
    std::string entry = parsed.out.substr(at + 1, parsed.out.find("\n  -", at + 1) - at - 1);
    for (std::size_t nl; (nl = entry.find('\n')) != std::string::npos;)
      entry.replace(nl, entry.find_first_not_of(' ', nl + 1) - nl, " ");
    EXPECT_NE(entry.find(caption), std::string::npos) << entry;
  }
}

TEST(ParseCommandLineTest, VersionIsPrinted) {
  const Parsed parsed = Parse({"--version"});
  EXPECT_EQ(parsed.status, kExitOk);
  EXPECT_EQ(parsed.out, "zavfiles-cli " ZAV_VERSION "\n");
}

}  // namespace
}  // namespace zav
