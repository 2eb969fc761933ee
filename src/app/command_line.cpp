/*
 * Turns the program's arguments into one CommandLine value and answers the outcomes that need no
 * window. parse_command_line walks the arguments once, collecting paths and options, and stops at
 * the first help request, version request or mistake. A mistake is returned as an error action,
 * not thrown. answer_without_window then prints what that action asks for and gives the exit
 * status, or gives nothing when the window is to open.
 */
#include "app/command_line.h"

#include <charconv>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "ui/texts.h"

#ifndef ISP_VERSION
#error "ISP_VERSION (the project's version) must be defined by the build"
#endif

namespace app {
namespace {

constexpr std::string_view kBudgetOption = "--memory-budget";

// Builds a fresh CommandLine, so paths and options read before the mistake are dropped. The
// message has no line end; answer_without_window adds it.
CommandLine failure(std::string message) {
  CommandLine line;
  line.action = CommandLine::Action::error;
  line.error = std::string(text::kProgramName) + ": " + message;
  return line;
}

/// A positive whole number of MiB whose byte count still fits a size_t.
std::optional<std::size_t> parse_mib(std::string_view value) {
  std::size_t mib = 0;
  const char* first = value.data();
  const char* last = value.data() + value.size();
  // from_chars takes no leading space or sign for an unsigned type and stops at the first
  // non-digit, so "512MB" leaves end before last and is refused.
  auto [end, error] = std::from_chars(first, last, mib);
  if (value.empty() || error != std::errc() || end != last || mib == 0) return std::nullopt;
  // Dividing the limit avoids multiplying first, which could wrap. With a 64-bit size_t the
  // largest accepted value is 2^44 - 1.
  if (mib > SIZE_MAX / (std::size_t{1} << 20)) return std::nullopt;
  return mib;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a (strange) file name, as most tools take it.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      // The first of --help and --version wins; later arguments are not looked at.
      line.action = CommandLine::Action::help;
      return line;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::version;
      // The prefix test includes the "=", so "--memory-budgets" is an unknown option.
      return line;
    } else if (arg == kBudgetOption || arg.rfind(std::string(kBudgetOption) + "=", 0) == 0) {
      std::string_view value;
      if (arg == kBudgetOption) {
        if (i + 1 == args.size()) return failure("option '--memory-budget' needs a value (MB)");
        // The next argument is the value whatever it looks like: "--memory-budget --help" fails on
        // "--help" and prints no help.
        value = args[++i];
      } else {
        value = std::string_view(arg).substr(kBudgetOption.size() + 1);
      }
      std::optional<std::size_t> mib = parse_mib(value);
      if (!mib) {
        return failure("'--memory-budget' takes a positive whole number of MiB, not '" +
                       std::string(value) + "'");
      }
      // When the option is repeated, the last value stays.
      line.memory_budget_mib = mib;
    } else {
      return failure("unknown option '" + arg + "' (see --help)");
    }
  }
  return line;
}

std::string help_text() {
  return text::format(text::kUsage, {{"program", std::string(text::kProgramName)}});
}

std::string version_text() { return std::string(text::kProgramName) + " " + ISP_VERSION + "\n"; }

std::optional<int> answer_without_window(const CommandLine& line, std::ostream& out,
                                         std::ostream& err) {
  switch (line.action) {
    case CommandLine::Action::help:
      out << help_text() << std::flush;
      return 0;
    case CommandLine::Action::version:
      out << version_text() << std::flush;
      return 0;
    case CommandLine::Action::error:
      err << line.error << '\n' << std::flush;
      return 2;
    case CommandLine::Action::run:
      break;
  }
  return std::nullopt;
}

}  // namespace app
