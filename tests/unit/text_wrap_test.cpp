#include "app/text_wrap.h"

#include <gtest/gtest.h>

namespace app {
namespace {

/// Every character (code point) is 10 wide.
int ten_each(std::string_view text) {
  int count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return 10 * count;
}

TEST(WrapText, BreaksBetweenAnyCharactersKeepingClosingPunctuation) {
  const struct {
    const char* text;
    int width;
    const char* wrapped;
  } cases[] = {
      {"一二三四五", 50, "一二三四五"},
      {"一二三四五", 30, "一二三\n四五"},
      {"一二三，四五", 30, "一二三，\n四五"},  // the comma stays with 三
      {"1. 先导入图片", 40, "1. 先\n导入图片"},
      {"ab\n一二三四", 20, "ab\n一二\n三四"},
      {"一二三", 5, "一\n二\n三"},  // one character always fits
      {"一二三", 0, "一二三"},
      {"", 30, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_text(c.text, c.width, ten_each), c.wrapped) << c.text << " at " << c.width;
  }
}

}  // namespace
}  // namespace app
