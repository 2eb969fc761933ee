/*
 * Checks how a list of paths becomes an ordered list of image files, using real files in a
 * temporary folder. A folder is replaced by its direct images in byte order, a file stays where it
 * was named, and a path met again is dropped. The fixture builds the folder, collect runs the
 * function under test with POSIX paths, and in_dir spells the expected result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "images/collect.h"

namespace images {
namespace {

using testing_support::TempDir;

// The content is no real image, so these tests rely on files being recognised by name and kind,
// not by decoding.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(ImageExtension, ComparesTheLastExtensionWithoutCase) {
  // The last dot decides, and something other than dots must stand before it: ".a.png" counts,
  // ".png" and "..png" do not. A trailing dot leaves an empty extension.
  const struct {
    const char* name;
    bool image;
  } cases[] = {
      {"photo.JPEG", true}, {"scan.Png", true},   {"a.tar.PNG", true}, {"x.webp", true},
      {"x.gif", true},      {"x.bmp", true},      {"x.jpg", true},     {".a.png", true},
      {"photo.jpe", false}, {"a.png.bak", false}, {".png", false},     {"..png", false},
      {"a.png.", false},    {"png", false},       {"", false},         {"a.pn g", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_image_extension(c.name), c.image);
  }
}

// The folder of the usual example: images of both cases and digits, a hidden-looking ".png",
// a text file and a sub-folder whose images must not be picked up.
class CollectFolder : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"b.png", "A.PNG", "a.jpg", "10.png", "2.png", ".png", "notes.txt"}) {
      touch(dir / name);
    }
    std::filesystem::create_directory(dir / "sub");
    touch(dir / "sub/c.png");
  }
  // Keeps the order given, so the names must be listed in the order expected from collect.
  std::vector<std::string> in_dir(std::initializer_list<const char*> names) const {
    std::vector<std::string> paths;
    for (const char* name : names) paths.push_back(dir / name);
    return paths;
  }
  std::vector<std::string> collect(const std::vector<std::string>& paths) const {
    return collect_images_from_paths(paths, base::PathStyle::posix);
  }

  // Each test gets its own fixture and so its own folder, which it may change freely.
  TempDir dir;
};

TEST_F(CollectFolder, ListsOnlyDirectImagesInByteOrder) {
  // Bytes are compared, not numbers or letters regardless of case: '1' sorts before '2', so 10
  // precedes 2, and capitals precede small letters.
  EXPECT_EQ(collect({dir.str()}), in_dir({"10.png", "2.png", "A.PNG", "a.jpg", "b.png"}));
}

TEST_F(CollectFolder, FirstOccurrenceFixesThePosition) {
  EXPECT_EQ(collect({dir.str(), dir / "b.png"}),
            in_dir({"10.png", "2.png", "A.PNG", "a.jpg", "b.png"}));
  // The file named first keeps the front, and the folder then adds only the others.
  EXPECT_EQ(collect({dir / "b.png", dir.str()}),
            in_dir({"b.png", "10.png", "2.png", "A.PNG", "a.jpg"}));
}

TEST_F(CollectFolder, NormalisesBeforeDeduplicating) {
  // Reduces to the plain path of b.png: the double slash, the "sub/.." pair and the single dot all
  // drop out.
  const std::string messy = dir.str() + "//sub/.././b.png";
  EXPECT_EQ(collect({messy, dir / "b.png", dir.str() + "/"}),
            in_dir({"b.png", "10.png", "2.png", "A.PNG", "a.jpg"}));
}

TEST_F(CollectFolder, RepeatedItemsAreCollectedOnce) {
  // One drop naming the folder 3,000 times in three spellings, and a file of it as often.
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) {
    // The folder comes first, so b.png keeps its sorted place at the end although it is also named
    // by itself.
    for (const std::string& path : {dir.str(), dir.str() + "/", dir / "b.png", dir.str() + "/."}) {
      paths.push_back(path);
    }
  }
  EXPECT_EQ(collect(paths), in_dir({"10.png", "2.png", "A.PNG", "a.jpg", "b.png"}));
}

TEST_F(CollectFolder, SkipsWhatIsNoImageFile) {
  std::filesystem::create_directory(dir / "pics.png");
  touch(dir / "pics.png/inner.png");
  // A folder named like an image is listed as a folder, never taken as an image.
  EXPECT_FALSE(is_image_file(dir / "pics.png", base::PathStyle::posix));
  // The images in sub are skipped when its parent is listed, but one named directly is accepted.
  EXPECT_EQ(collect({"", dir / "notes.txt", dir / "missing.png", dir / "missing", dir / "sub/c.png",
                     dir / "pics.png"}),
            in_dir({"sub/c.png", "pics.png/inner.png"}));
  EXPECT_TRUE(collect({"", dir / "notes.txt", dir / ".png", "/dev/null"}).empty());
}

TEST_F(CollectFolder, FollowsSymbolicLinks) {
  std::filesystem::create_symlink(dir / "b.png", dir / "link.png");
  // A link may be made to a target that does not exist; gone.png is never created.
  std::filesystem::create_symlink(dir / "gone.png", dir / "dangling.png");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "sublink");
  EXPECT_TRUE(is_image_file(dir / "link.png", base::PathStyle::posix));
  EXPECT_FALSE(is_image_file(dir / "dangling.png", base::PathStyle::posix));
  // The link keeps its own name: links are not resolved.
  EXPECT_EQ(collect({dir / "link.png", dir / "sublink"}), in_dir({"link.png", "sublink/c.png"}));
}

TEST_F(CollectFolder, AnUnreadableFolderContributesNothing) {
  // Root can read a folder whatever its mode, so the test would fail there for no fault of the
  // collector.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  touch(locked + "/x.png");
  // The file has to be created before this, as mode 0 also forbids entering the folder. Listing it
  // then fails, and the other path must still be collected.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(collect({locked, dir / "b.png"}), in_dir({"b.png"}));
}

TEST(Collect, KeepsNamesThatAreNotAscii) {
  TempDir dir;
  // The first bytes are 0x7A, 0xC3 and 0xE5, so the order holds only if bytes compare as unsigned.
  for (const char* name : {"图片.png", "z.png", "\xC3\xA9.png"}) touch(dir / name);
  // Byte order of UTF-8 is code-point order: z < é < 图.
  EXPECT_EQ(collect_images_from_paths({dir.str()}, base::PathStyle::posix),
            (std::vector<std::string>{dir / "z.png", dir / "\xC3\xA9.png", dir / "图片.png"}));
}

TEST(Collect, HandlesALargeFolder) {
  TempDir dir;
  // Even numbers become images and odd ones text files, leaving 5,000 of 10,000.
  for (int i = 0; i < 10000; ++i) {
    touch(dir / (std::to_string(i) + (i % 2 == 0 ? ".png" : ".txt")));
  }
  const auto images = collect_images_from_paths({dir.str()}, base::PathStyle::posix);
  ASSERT_EQ(images.size(), 5000u);
  EXPECT_EQ(images.front(), dir / "0.png");
  // "10.png" follows "0.png" because '.' sorts before the digits, which puts it ahead of "100.png"
  // too.
  EXPECT_EQ(images[1], dir / "10.png");
  EXPECT_TRUE(std::is_sorted(images.begin(), images.end()));
}

}  // namespace
}  // namespace images
