#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace app {

/// What the command line asks for.
struct CommandLine {
  enum class Action {
    run,      // open the window, importing `paths` when there are any
    help,     // print the usage to standard output and exit 0
    version,  // print the version to standard output and exit 0
    error,    // print `error` (one line) to standard error and exit 2
  };
  Action action = Action::run;
  /// Files and folders to import at start-up, in the order given (native encoding).
  std::vector<std::string> paths;
  /// --memory-budget=MB: the limit for decoded images held in memory, in MiB.
  std::optional<std::size_t> memory_budget_mib;
  /// For Action::error: the message, without a line end.
  std::string error;
};

/// Parses the arguments after the program name: `[FILE|FOLDER]... [--help] [--version]
/// [--memory-budget=MB]`; `--` ends the options. Never throws.
CommandLine parse_command_line(const std::vector<std::string>& args);

/// The text --help prints, ending in a line end.
std::string help_text();
/// The text --version prints, ending in a line end.
std::string version_text();

/// Answers the actions that need no window: prints help, version or the error and returns the
/// exit status; returns nothing for Action::run.
std::optional<int> answer_without_window(const CommandLine& line, std::ostream& out,
                                         std::ostream& err);

}  // namespace app
