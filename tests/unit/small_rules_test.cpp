/*
 * Collects tests of three small rules that share no state. The first picks a font family from an
 * ordered candidate list and the set of installed names, the second turns a mouse wheel event into
 * scroll units, and the third strips Unicode white space from the ends of a text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "app/font_choice.h"
#include "app/wheel.h"
#include "base/unicode_trim.h"

namespace app {
namespace {

TEST(FontChoice, TakesTheFirstInstalledCandidate) {
  const struct {
    std::set<std::string> installed;
    std::string ui;
    std::string title;
  } cases[] = {
      {{}, "TkDefaultFont", "TkDefaultFont"},
      {{"DejaVu Sans", "Noto Sans CJK SC"}, "TkDefaultFont", "TkDefaultFont"},
      {{"Microsoft YaHei"}, "Microsoft YaHei", "Microsoft YaHei"},
      {{"Microsoft YaHei UI"}, "Microsoft YaHei UI", "Microsoft YaHei UI"},
      {{"微软雅黑"}, "微软雅黑", "微软雅黑"},
      {{"Segoe UI"}, "Segoe UI", "Segoe UI"},
      {{"Microsoft YaHei UI", "Microsoft YaHei", "Segoe UI"},
       "Microsoft YaHei UI",
       "Microsoft YaHei"},
      // Names match whole and case-sensitively.
      {{"microsoft yahei", "SEGOE UI", "Segoe"}, "TkDefaultFont", "TkDefaultFont"},
  };
  // With all three families installed the two lists choose differently, so their order matters and
  // not just their content.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.installed));
    EXPECT_EQ(pick_font_family(kUiFontCandidates, c.installed), c.ui);
    EXPECT_EQ(pick_font_family(kTitleFontCandidates, c.installed), c.title);
  }
}

// TkDefaultFont is accepted where it stands in the list, ahead of an installed Segoe UI, and is
// also the answer when no candidate matches.
TEST(FontChoice, DefaultFontNeedsNoInstalledFamily) {
  EXPECT_EQ(pick_font_family({"Nope", "TkDefaultFont", "Segoe UI"}, {"Segoe UI"}), "TkDefaultFont");
  EXPECT_EQ(pick_font_family({"Nope"}, {}), "TkDefaultFont");
  EXPECT_EQ(pick_font_family({}, {"Segoe UI"}), "TkDefaultFont");
}

// On Linux buttons 4 and 5 give the direction and delta is ignored; elsewhere delta counts and the
// button is ignored. Delta is divided by 120 towards zero, but a movement gives at least one unit:
// 239 gives -1 and -30 gives 1. INT_MIN has no positive counterpart in an int, so it must be
// divided before the sign is turned: 17895697.
TEST(Wheel, StepsAsTheSystemReportsTheWheel) {
  const struct {
    bool linux_system;
    int button;
    int delta;
    int units;
    bool stop;
  } cases[] = {
      {true, 4, 0, -1, true},    {true, 5, 0, 1, true},
      {true, 0, 120, 0, true},   {true, 1, -240, 0, true},
      {false, 0, 120, -1, true}, {false, 0, -120, 1, true},
      {false, 0, 240, -2, true}, {false, 0, -360, 3, true},
      {false, 0, 119, -1, true}, {false, 0, 1, -1, true},
      {false, 0, 239, -1, true}, {false, 0, -30, 1, true},
      {false, 0, 0, 0, false},   {false, 4, 0, 0, false},
      {false, 5, 0, 0, false},   {false, 0, INT_MIN, 17895697, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.linux_system ? "linux" : "other") << " button "
                                    << c.button << " delta " << c.delta);
    const WheelStep step = wheel_step(c.linux_system, c.button, c.delta);
    EXPECT_EQ(step.units, c.units);
    EXPECT_EQ(step.stop, c.stop);
  }
}

TEST(UnicodeTrim, RemovesEveryWhiteSpaceAtTheEndsOnly) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\u3000a b\u3000", "a b"},
      {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205fx\u3000 ", "x"},
      {" 图片 ", "图片"},
      // Not white space: zero-width space, separators of the C0 range, broken UTF-8.
      {"\u200bx\u200b", "\u200bx\u200b"},
      {"\x1fx\x1c", "\x1fx\x1c"},
      {" \xE3\x80 x \xE3", "\xE3\x80 x \xE3"},
      {"\xC0\xA0x", "\xC0\xA0x"},
  };
  // The bytes E3 80 begin U+3000 but lack its third byte, so trimming must match whole characters
  // and leave such fragments in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(base::trim_unicode_space(c.text), c.expected);
  }
}

}  // namespace
}  // namespace app
