// SPDX-License-Identifier: MIT
#include "typed.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <system_error>

#include "escape.h"
#include "exit_status.h"
#include "reasons.h"
#include "text.h"

// Gets the new names a user typed, from a file, standard input or an editor, and parses them into
// a TypedNames. The functions that get names return nothing when the run may go on, or the exit
// status once the reason to stop is written. For an editor, a dry run collects the names, a
// temporary file carries them out and back, and its saved text is parsed like any other list. The
// NameSource filled on the way owns that file and labels the messages, so it has to outlive the
// report of mistakes in the list.
extern char** environ;

namespace zav {
namespace {

// Call it straight after the call that failed: any other call in between, even close(), may
// overwrite errno.
std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Appends to `text` until read() gives 0, the end of input. After an error `text` still holds what
// came before it.
std::error_code ReadWhole(int fd, std::string& text) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal handler ran before any byte arrived. Nothing is lost, so the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LastError();
    if (got == 0) return {};
    text.append(buffer, std::size_t(got));
  }
}

std::error_code ReadFile(const std::string& path, std::string& text, struct stat* st = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code error = ReadWhole(fd, text);
  // Asked of the open descriptor, not of the path, so the times belong to the very file that was
  // read even if another has since taken its name.
  if (!error && st && ::fstat(fd, st) != 0) error = LastError();
  ::close(fd);
  return error;
}

// One write() may take just part of the text: if 4096 of 10000 bytes go out, the view moves on and
// the next turn offers the other 5904.
std::error_code WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return LastError();
    text.remove_prefix(std::size_t(put));
  }
  return {};
}

// The new name each file of the run would take, the old name where it
// keeps its own (or the options give it none).
struct GivenNames final : ProgressObserver {
  // Parallel lists: place i in both is file i of the run. Listed() has to come first to size them,
  // as Take() drops an index beyond the end.
  std::vector<std::string> old_names, new_names;
  void Listed(std::size_t count) override {
    old_names.resize(count);
    new_names.resize(count);
  }
  void Kept(std::size_t i, std::string_view name) override { Take(i, name, name); }
  void Renamed(std::size_t i, std::string_view old_name, std::string_view new_name) override {
    Take(i, old_name, new_name);
  }
  void RenameFailed(std::size_t i, std::string_view old_name, std::string_view new_name,
                    std::error_code) override {
    // A rename that would fail still gets a line, so that the user can correct its name in the
    // editor.
    Take(i, old_name, new_name.empty() ? old_name : new_name);
  }
  void Take(std::size_t i, std::string_view old_name, std::string_view new_name) {
    if (i >= old_names.size()) return;
    old_names[i] = old_name;
    new_names[i] = new_name;
  }
};

// Whether `name` reads back from a line of its own as it was written.
bool FitsALine(std::string_view name) {
  // A line break would end the line early and a TAB would split it as OLD<TAB>NEW. A '\r' matters
  // only at the end, where it looks like half of a CRLF: "a\rb" passes, "a\r" does not.
  return name.find_first_of("\n\t") == std::string_view::npos && !name.ends_with('\r');
}

// Runs `words` with the file last, on this terminal, and waits for it.
std::optional<int> RunEditor(std::vector<std::string> words, const std::string& file,
                             const std::string& shown, std::ostream& err) {
  // Added before the pointers are taken: growing `words` later could move the strings and leave
  // argv pointing at freed memory.
  words.push_back(file);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The spawn call finds the end of the arguments by this null.
  argv.push_back(nullptr);
  // The editor starts with the signals as a shell would give them: this
  // program ignores SIGPIPE, and may hold some blocked.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default by name.
  // The empty mask unblocks the rest.
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // Looks the editor up in PATH when its name has no slash. With no file actions given, the editor
  // inherits this terminal's streams. The error comes back as the result, not in errno.
  const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    err << kProgram << _(": cannot run the editor ") << shown << ": "
        << std::error_code(spawned, std::generic_category()).message()
        << _("; nothing was renamed\n");
    return kExitUsage;
  }
  int status = 0;
  // A signal may interrupt the wait while the editor is still open. Waiting goes on, and EditNames
  // looks at the stop signal once the editor has ended.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    err << kProgram << _(": cannot wait for the editor ") << shown << ": " << LastError().message()
        << _("; nothing was renamed\n");
    return kExitUsage;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  err << kProgram << _(": the editor ") << shown;
  if (WIFEXITED(status))
    err << _(" exited with status ") << WEXITSTATUS(status);
  else
    err << _(" was ended by signal ") << WTERMSIG(status);
  err << _("; nothing was renamed\n");
  return kExitUsage;
}

}  // namespace

NameSource::~NameSource() {
  // Runs on every way out, early returns included, so a temporary file goes away unless `keep` was
  // set.
  if (!temporary.empty() && !keep) ::unlink(temporary.c_str());
}

int CannotReadDirectory(std::ostream& err, const std::string& directory, std::error_code error) {
  err << kProgram << _(": cannot read directory ") << Quoted(directory) << ": "
      << CommandLineReason(error) << '\n';
  return kExitUsage;
}

std::optional<int> ReadNamesFrom(const std::string& path, const CliEnvironment& environment,
                                 std::ostream& err, TypedNames& typed, NameSource& source) {
  std::string text;
  std::error_code error;
  if (path == "-") {
    source.shown = _("standard input");
    // With no input stream the text stays empty and is parsed as an empty list.
    if (environment.input) {
      // Takes the characters raw: reading with >> would drop the spaces and line breaks that the
      // list depends on.
      text.assign(std::istreambuf_iterator<char>(*environment.input),
                  std::istreambuf_iterator<char>());
      if (environment.input->bad()) error = std::make_error_code(std::errc::io_error);
    }
  } else {
    source.shown = Quoted(path);
    error = ReadFile(path, text);
  }
  if (error) {
    err << kProgram << _(": cannot read the names from ") << source.shown << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }
  typed = ReadNameList(text);
  return std::nullopt;
}

// `request.directory` must hold a value, as it is read unchecked. `typed` is filled only when the
// names were saved and read back; on the other ways out it is left as it was.
std::optional<int> EditNames(const CliRun& request, const CliEnvironment& environment,
                             std::ostream& err, TypedNames& typed, NameSource& source) {
  // The names the options give, as the dry run makes them.
  GivenNames given;
  DirectoryListing listing;
  const RunSummary summary =
      ConvertDirectory(DryRunFileSystem(), listing, request.options, *request.directory, given);
  if (summary.error) return CannotReadDirectory(err, *request.directory, summary.error);
  std::string text;
  // Checked before any file is made: one name that cannot stand on a line stops the whole edit.
  for (std::size_t i = 0; i < given.new_names.size(); ++i) {
    if (!FitsALine(given.new_names[i])) {
      err << kProgram << _(": --edit cannot write the new name of ") << Quoted(given.old_names[i])
          << _(" on a line of its own: ") << Quoted(given.new_names[i])
          << _(" holds a line break or a TAB\n");
      return kExitUsage;
    }
    text += given.new_names[i];
    text += '\n';
  }

  // A file of the user's own, in the user's temporary folder, readable by
  // nobody else (mkstemps makes it with mode 0600, under a name nobody knew).
  const char* folder = environment.Variable("TMPDIR");
  // A TMPDIR that is unset or not an absolute path gives way to /tmp.
  std::string path =
      std::string(folder && folder[0] == '/' ? folder : "/tmp") + "/zavfiles-names-XXXXXX.txt";
  // 4 is the length of ".txt", which follows the X's. They are replaced inside `path` itself, so
  // from here on it is the real name.
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) {
    err << kProgram << _(": cannot make a temporary file for the names: ")
        << CommandLineReason(LastError()) << '\n';
    return kExitUsage;
  }
  // Handed over at once, so that the error returns below also leave the removal to the destructor.
  source.temporary = path;
  source.shown = Quoted(path);
  struct stat written;
  std::error_code error = WriteWhole(fd, text);
  // Taken after the write, which changes the modification time itself: an earlier reading would
  // make an untouched file look saved.
  if (!error && ::fstat(fd, &written) != 0) error = LastError();
  // Some file systems report a failed write only at close. An earlier error is kept, being nearer
  // the cause.
  if (::close(fd) != 0 && !error) error = LastError();
  if (error) {
    err << kProgram << _(": cannot write the names to ") << source.shown << ": "
        << CommandLineReason(error) << '\n';
    return kExitUsage;
  }

  const char* visual = environment.Variable("VISUAL");
  const char* editor = environment.Variable("EDITOR");
  // A variable set to nothing counts as unset: VISUAL="" with EDITOR="nano -w" runs nano with -w
  // and the file.
  const std::string command = visual && *visual ? visual : editor && *editor ? editor : "vi";
  const std::optional<std::vector<std::string>> words = SplitCommand(command);
  if (!words || words->empty()) {
    err << kProgram << _(": cannot run the editor ") << Quoted(command)
        << _(": a quote is left open, or nothing is named; nothing was renamed\n");
    return kExitUsage;
  }
  if (const std::optional<int> status = RunEditor(*words, path, Quoted(command), err))
    return status;
  if (environment.stop_signal && *environment.stop_signal != 0) {
    err << kProgram << _(": interrupted while the editor was open; nothing was renamed\n");
    return kExitSignalBase + int(*environment.stop_signal);
  }

  std::string saved;
  struct stat now;
  // Opened again by path, because many editors save by putting a new file in place of the old one.
  if (const std::error_code read = ReadFile(path, saved, &now)) {
    err << kProgram << _(": cannot read the names back from ") << source.shown << ": "
        << CommandLineReason(read) << '\n';
    return kExitUsage;
  }
  // Both must be unchanged to count as not saved. Saving the same text again moves the time, and
  // so accepts the names as offered.
  if (saved == text && now.st_mtim.tv_sec == written.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == written.st_mtim.tv_nsec) {
    err << kProgram << _(": the names were not saved; nothing was renamed\n");
    return kExitOk;
  }
  typed = ReadNameList(saved);
  // Each line stands for the file it was written for, whatever happens to
  // the directory meanwhile: a file gone is a mistake, not a shift of the
  // names after it.
  if (!typed.by_old_name && typed.Entries() == given.old_names.size()) {
    // Pairs line i with old name i. A list with more or fewer lines cannot be paired so and stays
    // as parsed, as does one already written as OLD<TAB>NEW.
    typed.by_old_name = true;
    typed.old_names = std::move(given.old_names);
  }
  return std::nullopt;
}

// Splits as a shell would, but expands nothing: `"my editor" -w` gives two words, and $HOME stays
// as typed. An open quote or a lone backslash at the end gives no result; blank text gives an
// empty list.
std::optional<std::vector<std::string>> SplitCommand(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Comes before the backslash test, so within single quotes a backslash is an ordinary
    // character.
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
      continue;
    }
    if (c == '\\') {
      if (++i == text.size()) return std::nullopt;
      word += text[i];
      in_word = true;
      continue;
    }
    if (quote == '"') {
      if (c == '"')
        quote = 0;
      else
        word += c;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      // The flag, not the word's length, tells whether a word was begun, so a quoted '' counts as
      // an empty argument.
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'' || c == '"')
      quote = c;
    else
      word += c;
  }
  if (quote) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

int ReportNameProblems(std::ostream& err, const NameSource& source, const TypedNames& typed,
                       const std::vector<NameProblem>& problems) {
  std::string line;
  for (const NameProblem& problem : problems) {
    line = std::string(kProgram) + ": " + source.shown;
    const std::size_t k = problem.entry;
    if (k != NameProblem::kWholeList) line += _(", line ") + std::to_string(k + 1);
    line += ": " + CommandLineReason(problem.why);
    // For these two `other` is the number of files. For a repeated name it is the entry that had
    // it first, shown as a line.
    if (problem.why == NameListError::kTooFew || problem.why == NameListError::kTooMany) {
      line += " (" + std::to_string(typed.Entries()) + _(" lines for ") +
              std::to_string(problem.other) + _(" files)");
    } else if (k < typed.Entries()) {
      // For these reasons the mistake is about the file meant, so its old name is quoted;
      // otherwise the new one is.
      const bool named_by_old = problem.why == NameListError::kNotInRun ||
                                problem.why == NameListError::kNamedTwice ||
                                problem.why == NameListError::kNotSplit;
      if (problem.why == NameListError::kSameName || problem.why == NameListError::kNamedTwice)
        line += _(", as on line ") + std::to_string(problem.other + 1);
      line += ": " + Quoted(named_by_old ? typed.old_names[k] : typed.names[k]);
    }
    err << line << '\n';
  }
  err << kProgram << _(": nothing was renamed");
  // `source` is const here, so the caller must set `keep` for the file to outlast the message.
  if (!source.temporary.empty())
    err << _("; the names are kept in ") << source.shown << _(", and --names-from=") << source.shown
        << _(" reads them again");
  err << '\n';
  return kExitUsage;
}

}  // namespace zav
