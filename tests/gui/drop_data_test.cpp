#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "dnd/drop_data.h"
#include "dnd/drop_list.h"
#include "tk/interp.h"

namespace dnd {
namespace {

using base::PathStyle;
using Paths = std::vector<std::string>;

struct DropCase {
  std::string data;
  PathStyle style;
  Paths expected;
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << (c.style == PathStyle::windows ? "windows " : "posix ") << '"' << c.data << '"';
}

class ParseDropFiles : public testing::TestWithParam<DropCase> {
 protected:
  void SetUp() override {
    static std::once_flag once;
    std::call_once(once, [] { tk::init_process("gui_tests"); });
  }
};

TEST_P(ParseDropFiles, YieldsThePaths) {
  // The data goes through the toolkit's list parser first, as a real drop's does.
  EXPECT_EQ(parse_drop_files(drop_items(GetParam().data), GetParam().style), GetParam().expected);
}

constexpr PathStyle P = PathStyle::posix;
constexpr PathStyle W = PathStyle::windows;

INSTANTIATE_TEST_SUITE_P(
    Windows, ParseDropFiles,
    testing::Values(
        DropCase{"{C:/My Pictures/a.png} C:/b.jpg", W, {"C:\\My Pictures\\a.png", "C:\\b.jpg"}},
        DropCase{"file:///C:/pics/a.png", W, {"C:\\pics\\a.png"}},
        DropCase{"{{C:/pics/a.png}}", W, {"C:\\pics\\a.png"}},
        // Unbalanced braces: the whole data is one item.
        DropCase{"{C:/pics/a.png", W, {"C:\\pics\\a.png"}},
        DropCase{"file://server/share/a.png", W, {"server\\share\\a.png"}},
        DropCase{"file:///C:/My%20Pictures/a.png", W, {"C:\\My Pictures\\a.png"}},
        DropCase{"file:///", W, {}},
        DropCase{"file://localhost/C:/pics/a.png", W, {"C:\\pics\\a.png"}}));

INSTANTIATE_TEST_SUITE_P(
    Posix, ParseDropFiles,
    testing::Values(
        DropCase{"/home/u/pics//./sub/../a.png", P, {"/home/u/pics/a.png"}},
        DropCase{"file:///home/u/a.png", P, {"/home/u/a.png"}},
        DropCase{"file:///tmp/a%20b.png", P, {"/tmp/a b.png"}},
        DropCase{"file:///tmp/%E5%9B%BE%e7%89%87.png", P, {"/tmp/图片.png"}},
        // Escapes count only in file URIs; malformed ones and invalid bytes stay as written.
        DropCase{"/tmp/a%20b.png", P, {"/tmp/a%20b.png"}},
        DropCase{"file:///tmp/100%.png file:///tmp/%zz%4 file:///tmp/%FF%41%00",
                 P,
                 {"/tmp/100%.png", "/tmp/%zz%4", "/tmp/%FFA%00"}},
        DropCase{"file:///tmp/%E5%9B.png", P, {"/tmp/%E5%9B.png"}},
        // The prefix is case-sensitive and taken once.
        DropCase{"FILE:///a.png file://file:///a.png", P, {"FILE:/a.png", "file:/a.png"}},
        DropCase{"{/tmp/my pics/a.png} /tmp/b.png /tmp/b.png",
                 P,
                 {"/tmp/my pics/a.png", "/tmp/b.png", "/tmp/b.png"}},
        // Braces go only at the ends; inner braces and enclosed white space stay.
        DropCase{"{{{/tmp/x}y.png}} {{ /tmp/z.png}}", P, {"/tmp/x}y.png", " /tmp/z.png"}},
        DropCase{"{\u3000/tmp/a.png\u00a0} \u3000", P, {"/tmp/a.png"}},
        DropCase{"/tmp/pics/", P, {"/tmp/pics"}}, DropCase{"file:///", P, {"/"}},
        // localhost is this machine, in any case; a longer host name is no local path.
        DropCase{"file://localhost/home/u/a.png file://LocalHost/b.png file://localhostx/c.png",
                 P,
                 {"/home/u/a.png", "/b.png", "localhostx/c.png"}},
        // An escaped NUL stays as written and takes no other item with it.
        DropCase{"file:///a.png file:///b%00c.png file:///d.png /e.png",
                 P,
                 {"/a.png", "/b%00c.png", "/d.png", "/e.png"}}));

INSTANTIATE_TEST_SUITE_P(NothingUsable, ParseDropFiles,
                         testing::Values(DropCase{"{}", P, {}}, DropCase{"{}", W, {}},
                                         DropCase{"file://", P, {}}, DropCase{"file://", W, {}},
                                         DropCase{" \t\n ", P, {}}, DropCase{"\u3000", W, {}},
                                         DropCase{"\u3000\u2003", P, {}}, DropCase{"", P, {}},
                                         DropCase{"{{}} {} }{", W, {}}));

}  // namespace
}  // namespace dnd
