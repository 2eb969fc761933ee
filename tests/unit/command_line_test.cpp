/*
 * Checks the parsing of the program's arguments and the replies it can give without opening a
 * window. parse_command_line turns the words into an action with paths, a memory budget or an
 * error, and answer_without_window turns that result into text and an exit code, or into no code
 * when the window is needed. The table covers the first step, the tests after it both together.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace app {
namespace {

using Action = CommandLine::Action;

// Paths and budget are compared only when the action is run, so the rows for other actions leave
// them empty.
struct Case {
  const char* name;
  std::vector<std::string> args;
  Action action;
  std::vector<std::string> paths;
  std::optional<std::size_t> budget;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
  const Case& c = GetParam();
  CommandLine line = parse_command_line(c.args);
  // The error text is attached so that an unexpected refusal explains itself.
  EXPECT_EQ(line.action, c.action) << line.error;
  if (c.action == Action::run) {
    EXPECT_EQ(line.paths, c.paths);
    EXPECT_EQ(line.memory_budget_mib, c.budget);
  }
  if (c.action == Action::error) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The message carries no newline of its own.
    EXPECT_EQ(line.error.rfind("image-splitter: ", 0), 0u) << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
  } else {
    EXPECT_EQ(line.error, "");
  }
}

// Help wins even though an unknown option follows it. Of the two huge budgets,
// 99999999999999999999 does not fit in 64 bits at all, while 18446744073709551 does but overflows
// once multiplied by the 1,048,576 bytes of a MiB. A repeated budget takes the last value, and
// after a double dash every word is a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{"nothing", {}, Action::run, {}, std::nullopt},
        Case{"files_and_folders_in_order",
             {"b.png", "pics", "a.jpg"},
             Action::run,
             {"b.png", "pics", "a.jpg"},
             std::nullopt},
        Case{"help", {"--help"}, Action::help, {}, {}},
        Case{"short_help", {"-h"}, Action::help, {}, {}},
        Case{"help_after_paths", {"a.png", "--help", "--bogus"}, Action::help, {}, {}},
        Case{"version", {"--version"}, Action::version, {}, {}},
        Case{"unknown_long", {"--bogus"}, Action::error, {}, {}},
        Case{"unknown_short", {"a.png", "-x"}, Action::error, {}, {}},
        Case{"double_dash_ends_options",
             {"--", "--help", "-x"},
             Action::run,
             {"--help", "-x"},
             std::nullopt},
        Case{"lone_dash_is_a_path", {"-"}, Action::run, {"-"}, std::nullopt},
        Case{"budget", {"--memory-budget=512", "a.png"}, Action::run, {"a.png"}, 512},
        Case{"budget_separate_word", {"--memory-budget", "64"}, Action::run, {}, 64},
        Case{"budget_last_wins", {"--memory-budget=1", "--memory-budget=2"}, Action::run, {}, 2},
        Case{"budget_zero", {"--memory-budget=0"}, Action::error, {}, {}},
        Case{"budget_negative", {"--memory-budget=-5"}, Action::error, {}, {}},
        Case{"budget_fraction", {"--memory-budget=1.5"}, Action::error, {}, {}},
        Case{"budget_unit", {"--memory-budget=100MB"}, Action::error, {}, {}},
        Case{"budget_empty", {"--memory-budget="}, Action::error, {}, {}},
        Case{"budget_missing_value", {"--memory-budget"}, Action::error, {}, {}},
        Case{"budget_overflow", {"--memory-budget=99999999999999999999"}, Action::error, {}, {}},
        Case{"budget_too_many_bytes", {"--memory-budget=18446744073709551"}, Action::error, {}, {}},
        Case{"budget_prefix_is_not_the_option", {"--memory-budgets=5"}, Action::error, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineAnswer, HelpAndVersionGoToStandardOutputAndExitZero) {
  std::ostringstream out, err;
  EXPECT_EQ(answer_without_window(parse_command_line({"--help"}), out, err), 0);
  EXPECT_NE(out.str().find("Usage: image-splitter"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("--memory-budget=MB  limit for decoded images held in memory"),
            std::string::npos);
  EXPECT_EQ(err.str(), "");

  // Empties the stream, so the checks below see only the version's text.
  out.str("");
  EXPECT_EQ(answer_without_window(parse_command_line({"--version"}), out, err), 0);
  // Only the program's name is fixed here, so a new version number does not break the test.
  EXPECT_EQ(out.str().rfind("image-splitter ", 0), 0u) << out.str();
  EXPECT_EQ(out.str().back(), '\n');
}

TEST(CommandLineAnswer, AMistakeIsOneLineOnStandardErrorAndExitTwo) {
  std::ostringstream out, err;
  // Mistakes exit with 2 and leave standard output empty, so a script reading it gets no stray
  // text.
  EXPECT_EQ(answer_without_window(parse_command_line({"--frobnicate"}), out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "image-splitter: unknown option '--frobnicate' (see --help)\n");
}

TEST(CommandLineAnswer, RunningNeedsTheWindow) {
  std::ostringstream out, err;
  // An empty result is not a success code: it tells the caller that nothing was answered and the
  // program has to go on. Neither stream may have been written to.
  EXPECT_EQ(answer_without_window(parse_command_line({"a.png"}), out, err), std::nullopt);
  EXPECT_EQ(out.str() + err.str(), "");
}

}  // namespace
}  // namespace app
