// Names shortened in their middle to a width, as the image list shows them.

#include "images/middle_ellipsis.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

/// Ten pixels a code point, the ellipsis included; wide (CJK) characters twenty.
int measure(std::string_view text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const bool wide = length == 3 && std::string_view(text.data() + i, 3) != images::kEllipsis;
    width += wide ? 20 : 10;
    i += length;
  }
  return width;
}

struct Case {
  std::string text;
  int width;
  std::string shown;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.text << " in " << c.width; }

class MiddleEllipsisTest : public testing::TestWithParam<Case> {};

TEST_P(MiddleEllipsisTest, KeepsTheStartAndTheEnd) {
  const Case& c = GetParam();
  const std::string shown = images::middle_ellipsis(c.text, c.width, measure);
  EXPECT_EQ(shown, c.shown);
  if (shown != "…") {
    EXPECT_LE(measure(shown), c.width);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MiddleEllipsisTest,
    testing::Values(Case{"a.png", 50, "a.png"},                         // fits exactly
                    Case{"a.png", 500, "a.png"},                        // room to spare
                    Case{"", 0, ""},                                    // nothing to cut
                    Case{"holiday_photo_0001.jpg", 100, "holid….jpg"},  // 5 + 1 + 4
                    Case{"holiday_photo_0001.jpg", 90, "holi….jpg"},    // the odd one at the start
                    Case{"abcdef", 50, "ab…ef"},
                    Case{"abcdef", 20, "a…"},  // one character and the dots
                    Case{"abcdef", 10, "…"},   // not even one
                    Case{"abcdef", 0, "…"},
                    Case{"照片照片照片.jpg", 100, "照片照…jpg"},  // wide characters whole
                    Case{"照片照片照片.jpg", 70, "照片…pg"}));

}  // namespace
