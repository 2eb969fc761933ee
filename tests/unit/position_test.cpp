/*
 * Feeds typed positions to the parser and compares the value, or the reason for refusing it. One
 * parameterised test runs over a table of named cases, each with a text, an upper bound and a
 * variant that holds the expected number or error. Accepted are plain decimals from 0 to the
 * bound, both ends included, with an optional sign and white space around them.
 */
#include "preview/position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

namespace preview {
namespace {

struct ParseCase {
  std::string name;
  std::string text;
  double max;
  std::variant<double, PositionError> expected;
};

class ParsePosition : public testing::TestWithParam<ParseCase> {};

TEST_P(ParsePosition, GivesTheValueOrWhyNot) {
  const ParseCase& c = GetParam();
  const auto result = parse_position(c.text, c.max);
  // A wrong alternative has to end the test here, since std::get on the expected value would throw
  // below.
  ASSERT_EQ(result.index(), c.expected.index());
  if (const double* value = std::get_if<double>(&result)) {
    EXPECT_EQ(*value, std::get<double>(c.expected));
    // -0.0 compares equal to 0.0, so the sign of a parsed "-0" needs its own check.
    EXPECT_FALSE(std::signbit(*value));
  } else {
    EXPECT_EQ(std::get<PositionError>(result), std::get<PositionError>(c.expected));
  }
}

constexpr auto kNotANumber = PositionError::not_a_number;
constexpr auto kOutOfRange = PositionError::out_of_range;

// Four hundred nines exceed the range of a double, yet count as a number too large and not as text
// that is no number. The lambda at the end names the tests after their cases, so the names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePosition,
    testing::Values(
        ParseCase{"Whole", "120", 4000, 120.0}, ParseCase{"Decimal", "99.5", 4000, 99.5},
        ParseCase{"LeadingPoint", ".5", 4000, 0.5}, ParseCase{"TrailingPoint", "7.", 4000, 7.0},
        ParseCase{"PlusSign", "+8", 4000, 8.0},
        ParseCase{"AsciiSpaceAround", "  12 \t\n", 4000, 12.0},
        // Ideographic space (U+3000) and no-break space (U+00A0).
        ParseCase{"UnicodeSpaceAround",
                  "\u3000"
                  "12\u00a0",
                  4000, 12.0},
        ParseCase{"ZeroIsInRange", "0", 4000, 0.0},
        ParseCase{"NegativeZeroIsTheTopEdge", "-0", 4000, 0.0},
        ParseCase{"MaxIsInRange", "4000", 4000, 4000.0},
        ParseCase{"JustAboveMax", "4000.001", 4000, kOutOfRange},
        ParseCase{"Negative", "-1", 4000, kOutOfRange},
        ParseCase{"HugeNumber", std::string(400, '9'), 4000, kOutOfRange},
        ParseCase{"Empty", "", 4000, kNotANumber}, ParseCase{"OnlySpace", "   ", 4000, kNotANumber},
        ParseCase{"Letters", "abc", 4000, kNotANumber},
        ParseCase{"Unit", "12px", 4000, kNotANumber},
        ParseCase{"InnerSpace", "1 2", 4000, kNotANumber},
        ParseCase{"TwoPoints", "1.2.3", 4000, kNotANumber},
        ParseCase{"OnlyPoint", ".", 4000, kNotANumber},
        ParseCase{"OnlySign", "-", 4000, kNotANumber},
        ParseCase{"Exponent", "1e3", 4000, kNotANumber},
        ParseCase{"Infinity", "inf", 4000, kNotANumber}, ParseCase{"NaN", "nan", 4000, kNotANumber},
        ParseCase{"Hex", "0x10", 4000, kNotANumber},
        ParseCase{"DecimalComma", "1,5", 4000, kNotANumber},
        ParseCase{"FullWidthDigits", "\uff11\uff12", 4000, kNotANumber}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace preview
