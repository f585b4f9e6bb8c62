#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/escape.h"

namespace zav {
namespace {

constexpr std::string_view kProgram = "zavfiles-cli";

// The text options: each may be given empty or starting with "-".
constexpr std::array<std::string_view, 6> kTextOptions = {"--base-name",        "--find-text",
                                                          "--replace-text",     "--insert-text",
                                                          "--custom-separator", "--swap-separator"};

// CLI11 reads "--name=" as "--name" and then takes the next argument as the
// value; split it into "--name" and an empty argument, which it takes as is.
std::vector<std::string> ReversedArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 1 ? argc : 1);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {  // everything after it is the directory, untouched
      for (; i < argc; ++i) args.emplace_back(argv[i]);
      break;
    }
    if (arg.size() > 3 && arg.back() == '=') {
      const std::string_view name(arg.data(), arg.size() - 1);
      if (std::find(kTextOptions.begin(), kTextOptions.end(), name) != kTextOptions.end()) {
        args.emplace_back(name);
        args.emplace_back();
        continue;
      }
    }
    args.push_back(std::move(arg));
  }
  std::reverse(args.begin(), args.end());
  return args;
}

std::string Quoted(std::string_view name) {
  std::string text;
  AppendQuotedName(text, name);
  return text;
}

// Shows one run on the terminal: a line per rename, the failures, the
// counter, and a progress bar when that helps.
class CliReport final : public ProgressObserver {
 public:
  CliReport(std::ostream& out, std::ostream& err, const CliRequest& request,
            const CliEnvironment& environment)
      : out_(out),
        err_(err),
        dry_run_(request.dry_run),
        quiet_(request.quiet),
        progress_(environment.progress_terminal && !request.quiet),
        progress_delay_(environment.progress_delay),
        start_(std::chrono::steady_clock::now()) {}

  void SetRange(std::size_t /*minimum*/, std::size_t maximum) override { total_ = maximum + 1; }
  void ShowPercentage(std::size_t percent) override { percent_ = percent; }

  void ShowRename(std::string_view old_name, std::string_view new_name) override {
    if (quiet_) return;
    line_.clear();
    AppendPair(old_name, new_name);
    line_ += '\n';
    out_.write(line_.data(), std::streamsize(line_.size()));
  }

  void RenameFailed(std::string_view old_name, std::string_view new_name,
                    std::error_code reason) override {
    ++failed_;
    line_.clear();
    if (dry_run_ && !quiet_) {
      // The preview marks the failure in place, among the other renames.
      AppendPair(old_name, new_name);
      line_ += "  (would fail: ";
      line_ += reason.message();
      line_ += ")\n";
      out_.write(line_.data(), std::streamsize(line_.size()));
      return;
    }
    line_ += kProgram;
    line_ += dry_run_ ? ": would not rename " : ": cannot rename ";
    AppendQuotedName(line_, old_name);
    line_ += " to ";
    AppendQuotedName(line_, new_name);
    line_ += ": ";
    line_ += reason.message();
    line_ += '\n';
    failures_ += line_;
  }

  void ShowCounter(std::size_t renamed, std::size_t processed) override {
    renamed_ = renamed;
    processed_ = processed;
  }

  void Repaint() override {
    // The clock is read every 64 files only: a run of small renames is fast.
    if (!progress_ || (processed_ & 63) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < progress_delay_ || now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    DrawBar();
  }

  // Ends the run: clears the bar, lists the failures, prints the counter.
  void Finish() {
    if (bar_shown_) err_ << "\r\x1b[K" << std::flush;
    if (!failures_.empty()) {
      out_.flush();  // keep the two streams in order on a terminal
      err_ << failures_ << std::flush;
    }
    if (quiet_) return;
    out_ << renamed_ << '/' << processed_ << (dry_run_ ? " would be renamed" : " renamed");
    if (failed_ != 0) out_ << ", " << failed_ << (dry_run_ ? " would fail" : " failed");
    if (dry_run_) out_ << " (dry run: nothing was renamed)";
    out_ << '\n';
  }

  std::size_t failed() const { return failed_; }

 private:
  void AppendPair(std::string_view old_name, std::string_view new_name) {
    AppendQuotedName(line_, old_name);
    line_ += " -> ";
    AppendQuotedName(line_, new_name);
  }

  void DrawBar() {
    constexpr std::size_t kWidth = 30;
    const std::size_t filled = std::min<std::size_t>(percent_, 100) * kWidth / 100;
    std::string bar = "\r[";
    bar.append(filled, '#');
    bar.append(kWidth - filled, ' ');
    bar += "] ";
    bar += std::to_string(percent_);
    bar += "% ";
    bar += std::to_string(processed_);
    bar += '/';
    bar += std::to_string(total_);
    err_ << bar << std::flush;
    bar_shown_ = true;
  }

  std::ostream& out_;
  std::ostream& err_;
  const bool dry_run_;
  const bool quiet_;
  const bool progress_;
  const std::chrono::milliseconds progress_delay_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  bool bar_shown_ = false;
  std::size_t total_ = 0;
  std::size_t percent_ = 0;
  std::size_t renamed_ = 0;
  std::size_t processed_ = 0;
  std::size_t failed_ = 0;
  std::string line_;
  std::string failures_;
};

// Breaks a help text into lines that fit beside the option column.
std::string Wrap(std::string_view text) {
  constexpr std::size_t kWidth = 62;
  std::string wrapped;
  std::size_t line_start = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    if (wrapped.size() > line_start && wrapped.size() - line_start + 1 + word.size() > kWidth) {
      wrapped += '\n';
      line_start = wrapped.size();
    } else if (wrapped.size() > line_start) {
      wrapped += ' ';
    }
    wrapped += word;
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  }
  return wrapped;
}

// A choice option given by name: "--insert-kind number|text".
CLI::Option* AddChoice(CLI::App& app, const std::string& name, int& field,
                       const std::vector<std::string>& values, const std::string& help) {
  std::string type;
  for (const auto& value : values) type += (type.empty() ? "" : "|") + value;
  return app
      .add_option_function<std::string>(
          name,
          [&field, values](const std::string& value) {
            field = int(std::find(values.begin(), values.end(), value) - values.begin());
          },
          help)
      ->check(
          [values, type](const std::string& value) {
            return std::find(values.begin(), values.end(), value) == values.end()
                       ? "must be one of " + type
                       : std::string();
          },
          "", "")
      ->type_name(type);
}

}  // namespace

int ParseCommandLine(int argc, const char* const* argv, CliRequest& request, std::ostream& out,
                     std::ostream& err) {
  RenameOptions& o = request.options;
  CLI::App app{
      "Renames the files of DIRECTORY as the ZAV Files window does, through the same steps and\n"
      "in the same order; never replaces an existing file. Each option names the window's\n"
      "control (its Italian caption in quotes) and starts as the window starts.",
      std::string(kProgram)};
  app.get_formatter()->column_width(36);
  app.set_version_flag("--version", std::string(kProgram) + " " ZAV_VERSION);
  app.footer(
      "Output: one line per renamed file, \"old\" -> \"new\", with control characters and bytes\n"
      "that are not UTF-8 shown escaped; then renamed/processed, the window's counter.\n"
      "Failed renames are listed on standard error.\n"
      "Exit status: 0 every changed name was given; 1 some rename failed (with --dry-run:\n"
      "would fail); 2 bad command line, or DIRECTORY cannot be read (nothing renamed).");

  app.add_option("DIRECTORY", request.directory, "The directory whose files are renamed")
      ->required();
  app.add_flag("-n,--dry-run", request.dry_run,
               "Rename nothing: show what would happen to each changed name, marking the renames "
               "that would fail");
  app.add_flag("-q,--quiet", request.quiet,
               "Print nothing but the failed renames (the exit status tells the rest)");

  const std::string steps = "Steps (applied in this order)";
  app.add_flag("--rename-all", o.RenameAll,
               "\"Rinomina tutto in\": every name becomes the base name, extension dropped; "
               "turns on --insert with the running number, as the window does")
      ->group(steps);
  app.add_option("--base-name", o.BaseName,
                 "The field beside \"Rinomina tutto in\": the common name (default \"Track\")")
      ->group(steps);
  app.add_flag("--underscores-to-spaces", o.UnderscoresToSpaces,
               "\"Cambia '_' in spazi\": turn every \"_\" into a space")
      ->group(steps);
  app.add_flag("--hyphens-to-spaces", o.HyphensToSpaces,
               "\"Cambia '-' in spazi\": turn every \"-\" into a space")
      ->group(steps);
  app.add_flag("--substitute", o.Substitute,
               "\"Sostituisci\": replace every --find-text by --replace-text")
      ->group(steps);
  app.add_option("--find-text", o.FindText,
                 "The field after \"Sostituisci\": the text to replace (empty: nothing replaced)")
      ->group(steps);
  app.add_option("--replace-text", o.ReplaceText,
                 "The field after \"con\": the replacement (empty: the text is deleted)")
      ->group(steps);
  app.add_flag("--nd-to-upper", o.NdToUpper, "\"Converti nd in nD\": 2d, 3d, 4d become 2D, 3D, 4D")
      ->group(steps);
  app.add_flag("--roman-to-upper", o.RomanToUpper,
               "\"Maiuscola numeri romani\": ii, iii become II, III")
      ->group(steps);
  app.add_flag("--word-initials", o.WordInitials,
               "\"Maiuscola l'iniziale di ogni parola\": capitalise the first letter, and each "
               "letter after a space or \"(\"")
      ->group(steps);
  app.add_flag("--upper-in-parentheses", o.UpperInParentheses,
               "\"Maiuscola parole tra parentesi\": capitalise the text inside round brackets")
      ->group(steps);
  app.add_flag("--collapse-spaces", o.CollapseSpaces,
               "\"Elimina doppi spazi\": replace each pair of spaces by one")
      ->group(steps);
  app.add_flag("--insert", o.Insert,
               "\"Inserisci\": insert the running number or a text, with a separator")
      ->group(steps);
  AddChoice(app, "--insert-kind", o.InsertKind, {"number", "text"},
            "\" Stringa da inserire \": \"Numero d'ordine\" (number, the default) or the field "
            "below it (text)")
      ->group(steps);
  app.add_option("--insert-text", o.InsertText,
                 "The field of \" Stringa da inserire \": the text inserted with --insert-kind "
                 "text")
      ->group(steps);
  AddChoice(app, "--insert-position", o.InsertPosition, {"start", "end"},
            "\" Posizione \": \"Inizio\" (start, the default) or \"Fine\" (end)")
      ->group(steps);
  AddChoice(app, "--separator-kind", o.SeparatorKind, {"space", "space-hyphen-space", "custom"},
            "\"Separatore\": \"Spazio\" (space, the default), \"Spazio-Spazio\" (\" - \") or the "
            "field below them (custom)")
      ->group(steps);
  app.add_option("--custom-separator", o.CustomSeparator,
                 "The field of \"Separatore\": the separator of --separator-kind custom")
      ->group(steps);
  app.add_flag("--include-extension", o.IncludeExtension,
               "\"Considera anche l'estensione\": insert at the end after the extension, not "
               "before it")
      ->group(steps);
  app.add_flag("--swap", o.Swap,
               "\"Inverti separazione da\": swap the parts before and after --swap-separator, "
               "extension kept at the end")
      ->group(steps);
  app.add_option("--swap-separator", o.SwapSeparator,
                 "The field beside \"Inverti separazione da\" (default \" - \")")
      ->group(steps);
  app.add_flag("--lower-case", o.LowerCase,
               "\"Converti in minuscole\": turn every capital A-Z into a small letter")
      ->group(steps);
  app.add_flag("--first-upper", o.FirstUpper,
               "\"Maiuscola iniziale\": capitalise the first character")
      ->group(steps);

  for (CLI::Option* option : app.get_options())
    option->description(Wrap(option->get_description()));

  try {
    app.parse(ReversedArguments(argc, argv));
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    return status == 0 ? kExitOk : kExitUsage;
  }
  if (o.RenameAll) {
    // The window keeps these together: one base name needs the running
    // number to tell the files apart.
    if (o.InsertKind != 0) {
      err << kProgram << ": --rename-all numbers the files: it cannot insert --insert-kind text\n"
          << "Run with --help for more information.\n";
      return kExitUsage;
    }
    o.Insert = true;
  }
  return -1;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  CliRequest request;
  if (const int status = ParseCommandLine(argc, argv, request, out, err); status >= 0)
    return status;

  FileSystem& real = environment.file_system ? *environment.file_system : PosixFileSystem();
  FileSystem& fs = request.dry_run ? DryRunFileSystem() : real;

  DirectoryListing listing;
  CliReport report(out, err, request, environment);
  if (const std::error_code error =
          ConvertDirectory(fs, listing, request.options, request.directory, report)) {
    out.flush();
    err << kProgram << ": cannot read directory " << Quoted(request.directory) << ": "
        << error.message() << '\n';
    return kExitUsage;
  }
  report.Finish();
  out.flush();
  return report.failed() == 0 ? kExitOk : kExitSomeFailed;
}

}  // namespace zav
