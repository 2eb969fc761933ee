#include "ui/ellipsis.h"

#include <gtest/gtest.h>

namespace app {
namespace {

/// Ten pixels a character, whatever its bytes.
int ten_each(std::string_view text) {
  int characters = 0;
  for (char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
  }
  return 10 * characters;
}

TEST(Ellipsize, KeepsWhatFitsAndShortensTheRestAtTheEndOrInTheMiddle) {
  const struct {
    const char* text;
    int width;
    EllipsisAt where;
    const char* shown;
  } cases[] = {
      {"当前文件.png", 80, EllipsisAt::end, "当前文件.png"},  // fits exactly
      {"当前文件.png", 79, EllipsisAt::end, "当前文件.p…"},
      {"当前文件.png", 79, EllipsisAt::middle, "当前文…png"},
      {"2024年第三季度报告.png", 100, EllipsisAt::middle, "2024年….png"},
      {"2024年第三季度报告.png", 100, EllipsisAt::end, "2024年第三季度…"},
      {"abc", 10, EllipsisAt::end, "…"},
      {"abc", 5, EllipsisAt::middle, "…"},  // not even the ellipsis fits: it alone
      {"abc", 0, EllipsisAt::end, "…"},
      {"", 0, EllipsisAt::end, "…"},
      {"", 10, EllipsisAt::end, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ellipsize(c.text, c.width, ten_each, c.where), c.shown)
        << c.text << " in " << c.width;
  }
}

TEST(Ellipsize, NeverSplitsACharacterAndAlwaysFitsWhenTheEllipsisDoes) {
  const std::string text = "图片分割工具（3840 × 2160）";
  for (int width = 10; width <= 250; width += 7) {
    for (EllipsisAt where : {EllipsisAt::end, EllipsisAt::middle}) {
      const std::string shown = ellipsize(text, width, ten_each, where);
      EXPECT_LE(ten_each(shown), width) << shown;
      // Every byte that is not the ellipsis's comes from the text, in whole characters.
      EXPECT_EQ(ten_each(shown) % 10, 0);
      EXPECT_NE(shown.find("…") == std::string::npos, shown != text) << shown;
    }
  }
}

}  // namespace
}  // namespace app
