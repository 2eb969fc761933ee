/*
 * Checks path handling that works on text alone, under POSIX and Windows rules chosen by a
 * PathStyle argument. normalize_path resolves dots, repeated separators and parent steps; dir_name
 * and file_name split a path, and join_path puts the parts together without normalizing them.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/path_norm.h"
#include "base/path_parts.h"

namespace base {
namespace {

struct NormCase {
  PathStyle style;
  std::string input;
  std::string expected;
};

// These suites have no name generator, so googletest numbers the cases and this text is what tells
// them apart.
void PrintTo(const NormCase& c, std::ostream* os) {
  *os << (c.style == PathStyle::windows ? "windows " : "posix ") << '"' << c.input << '"';
}

class NormalizePath : public testing::TestWithParam<NormCase> {};

TEST_P(NormalizePath, MatchesLexicalRules) {
  EXPECT_EQ(normalize_path(GetParam().input, GetParam().style), GetParam().expected);
}

// Shared by both case tables and by the PathParts tests below.
constexpr PathStyle P = PathStyle::posix;
constexpr PathStyle W = PathStyle::windows;

// A parent step cancels the name before it, is dropped at the root, and is kept when a relative
// path has nothing left to cancel: a/../../b becomes ../b. Exactly two leading slashes survive,
// while three or more shrink to one.
INSTANTIATE_TEST_SUITE_P(
    Posix, NormalizePath,
    testing::Values(NormCase{P, "/home/u/pics//./sub/../a.png", "/home/u/pics/a.png"},
                    NormCase{P, "", "."}, NormCase{P, ".", "."}, NormCase{P, "./", "."},
                    NormCase{P, "a/..", "."}, NormCase{P, "/", "/"}, NormCase{P, "/..", "/"},
                    NormCase{P, "/../a/./b/", "/a/b"}, NormCase{P, "../a", "../a"},
                    NormCase{P, "a/../../b", "../b"}, NormCase{P, "../../a/..", "../.."},
                    NormCase{P, "//net/a", "//net/a"}, NormCase{P, "///a//b", "/a/b"},
                    NormCase{P, "////", "/"}, NormCase{P, "A/B.PNG", "A/B.PNG"},
                    // A backslash is an ordinary character here.
                    NormCase{P, "a\\b/./c", "a\\b/c"},
                    NormCase{P, "/图片/./a.png", "/图片/a.png"}));

// Both separators become backslashes, but letter case is kept, even for the drive. A parent step
// cannot climb above a drive root or a share, whereas C:a has no root, so C:a\..\..\b keeps one
// step as C:..\b.
INSTANTIATE_TEST_SUITE_P(
    Windows, NormalizePath,
    testing::Values(NormCase{W, "C:/pics/a.png", "C:\\pics\\a.png"},
                    NormCase{W, "C:\\pics\\.\\a.png", "C:\\pics\\a.png"},
                    NormCase{W, "C:/pics/./a.png", "C:\\pics\\a.png"},
                    NormCase{W, "C:\\pics\\A.png", "C:\\pics\\A.png"},
                    NormCase{W, "C:/My Pictures//sub/../a.png", "C:\\My Pictures\\a.png"},
                    NormCase{W, "C:\\", "C:\\"}, NormCase{W, "C:\\..\\a", "C:\\a"},
                    NormCase{W, "C:", "C:"}, NormCase{W, "C:a\\..\\..\\b", "C:..\\b"},
                    NormCase{W, "c:/x/", "c:\\x"},
                    NormCase{W, "\\\\server\\share\\a\\..\\b.png", "\\\\server\\share\\b.png"},
                    NormCase{W, "//server/share/./x", "\\\\server\\share\\x"},
                    NormCase{W, "\\\\server\\share\\..", "\\\\server\\share\\"},
                    NormCase{W, "/a//b", "\\a\\b"}, NormCase{W, "a/../..", ".."},
                    NormCase{W, "", "."}, NormCase{W, "\\\\?\\C:\\a\\..", "\\\\?\\C:\\"},
                    NormCase{W, "//?/UNC/srv/share/../x", "\\\\?\\UNC\\srv\\share\\x"}));

TEST(PathParts, SplitAndJoinAsThePlatformDoes) {
  struct Case {
    PathStyle style;
    std::string path;
    std::string dir;
    std::string name;
  };
  // The directory loses its trailing separators unless they belong to the root, so pics//a.png
  // gives pics but /a.png gives /. Separators inside the directory stay as written, and on POSIX a
  // backslash is part of the name.
  const Case cases[] = {
      {P, "/a.png", "/", "a.png"},
      {P, "/home/u/a.png", "/home/u", "a.png"},
      {P, "a.png", "", "a.png"},
      {P, "pics//a.png", "pics", "a.png"},
      {P, "pics/", "pics", ""},
      {P, "//a", "//", "a"},
      {P, "pics\\a.png", "", "pics\\a.png"},
      {W, "C:\\pics\\a.png", "C:\\pics", "a.png"},
      {W, "C:/pics/a.png", "C:/pics", "a.png"},
      {W, "C:\\a.png", "C:\\", "a.png"},
      {W, "C:a.png", "C:", "a.png"},
      {W, "a.png", "", "a.png"},
      {W, "\\\\server\\share\\a.png", "\\\\server\\share\\", "a.png"},
      {W, "pics/sub\\a.png", "pics/sub", "a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dir_name(c.path, c.style), c.dir);
    EXPECT_EQ(file_name(c.path, c.style), c.name);
  }
}

TEST(PathParts, JoinNeverDoublesASeparator) {
  EXPECT_EQ(join_path("/home/u", "a.png", P), "/home/u/a.png");
  EXPECT_EQ(join_path("/", "a.png", P), "/a.png");
  EXPECT_EQ(join_path("pics/", "a.png", P), "pics/a.png");
  EXPECT_EQ(join_path("", "a.png", P), "a.png");
  EXPECT_EQ(join_path("C:\\pics", "a.png", W), "C:\\pics\\a.png");
  EXPECT_EQ(join_path("C:/pics/", "a.png", W), "C:/pics/a.png");
  EXPECT_EQ(join_path("C:\\", "a.png", W), "C:\\a.png");
  // No separator is added after a bare drive: C:a.png is relative to that drive's current
  // directory, and C:\a.png would be a different file.
  EXPECT_EQ(join_path("C:", "a.png", W), "C:a.png");
  EXPECT_EQ(join_path("", "a.png", W), "a.png");
}

}  // namespace
}  // namespace base
