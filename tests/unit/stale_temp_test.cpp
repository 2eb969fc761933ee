/*
 * Tests the removal of temporary tiles that an interrupted export left in its result folder. A
 * ResultFolderHold takes the folder and cleans it on construction, and removed() tells how many
 * files went. It deletes regular files whose names match a temporary name of the given tiles, and
 * none while another hold is on the folder or when the folder is reached through a link. The tests
 * build real folders, links and a second process, and then compare what is left.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/files.h"
#include "../support/temp_dir.h"
#include "platform/stale_temp.h"

namespace {

using testing_support::listing;
using testing_support::TempDir;
namespace fs = std::filesystem;

// A match needs a leading dot, the tile's name, ".tmp-" and exactly six ASCII letters or digits.
// An empty tile name matches nothing, not even a name with the right ending.
TEST(TempTileName, MatchesOnlyTheTemporaryNamesOfThatTile) {
  struct Case {
    const char* name;
    const char* tile;
    bool matches;
  };
  const Case cases[] = {
      {".a_1_1.png.tmp-Ab3xY9", "a_1_1.png", true},
      {".x.tmp-000000", "x", true},
      {".图片.png.tmp-zzzzzz", "图片.png", true},
      {".a_1_1.png.tmp-Ab3xY9", "a_1_2.png", false},
      {".a_1_1.png.tmp-Ab3xY9", "", false},
      {"a_1_1.png.tmp-Ab3xY9", "a_1_1.png", false},
      {"..tmp-Ab3xY9", "", false},
      {".a.png.tmp-Ab3xY", "a.png", false},
      {".a.png.tmp-Ab3xY9z", "a.png", false},
      {".a.png.tmp-Ab3x-9", "a.png", false},
      {".a.png.tmp-Ab3x_9", "a.png", false},
      {".a.png.tmpAb3xY9x", "a.png", false},
      {".a.png.temp-Ab3xY9", "a.png", false},
      {".a.png", "a.png", false},
      {"", "a.png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::is_temp_name_of(c.name, c.tile), c.matches) << c.name << " of " << c.tile;
  }
  // A long tile name is cut in the temporary name, as the atomic file cuts it.
  const std::string tile = std::string(230, 'n') + ".png";
  // The tile's name has 234 bytes, of which the temporary name keeps the first 200, so ".png" is
  // lost. The uncut form below is therefore not accepted.
  EXPECT_TRUE(platform::is_temp_name_of("." + std::string(200, 'n') + ".tmp-Ab3xY9", tile));
  EXPECT_FALSE(platform::is_temp_name_of("." + tile + ".tmp-Ab3xY9", tile));
}

class ResultFolderHoldTest : public testing::Test {
 protected:
  std::string make(const std::string& name) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the path is returned.
    std::ofstream(dir_ / name) << "x";
    return dir_ / name;
  }
  std::vector<std::string> names() const { return listing(dir_.path()); }
  TempDir dir_;
};

// The tiles of the image being exported into the folder.
const std::vector<std::string> kTiles = {"a_split_0_0.png", "a_split_0_1.png", "图片_split_1_0.png",
                                         std::string(230, 'n') + ".png"};

TEST_F(ResultFolderHoldTest, RemovesLeftoversOfTheImagesOwnTilesAndNothingElse) {
  enum Kind { file, folder, link };
  struct Entry {
    std::string name;
    Kind kind;
    bool removed;
  };
  // The flag says whether the hold must delete the entry. Besides the names, the table varies the
  // type: the folder and the link have matching names and must stay all the same.
  const std::vector<Entry> entries = {
      {".a_split_0_0.png.tmp-Ab3xY9", file, true},
      {".a_split_0_1.png.tmp-000000", file, true},
      {".图片_split_1_0.png.tmp-zzzzzz", file, true},
      {"." + std::string(200, 'n') + ".tmp-Ab3xY9", file, true},
      // Not the program's, or not of this image's tiles.
      {".notes.tmp-AbC123", file, false},
      {".notes.txt.tmp-abc123", file, false},
      {".a_split_0_0.txt.tmp-Ab3xY9", file, false},
      {".a_split_9_9.png.tmp-Ab3xY9", file, false},
      {".b_split_0_0.png.tmp-Ab3xY9", file, false},
      {".a_split_0_0.png.tmp-Ab3xY", file, false},
      {".a_split_0_0.png.tmp-Ab3xY9z", file, false},
      {".a_split_0_0.png.tmp-Ab3x.9", file, false},
      {"a_split_0_0.png.tmp-Ab3xY9", file, false},
      {"a_split_0_0.png", file, false},
      // Of the right name, but not a regular file.
      {".a_split_0_1.png.tmp-Folder", folder, false},
      {".a_split_0_0.png.tmp-Link00", link, false},
  };
  for (const Entry& entry : entries) {
    if (entry.kind == file) make(entry.name);
    if (entry.kind == folder) fs::create_directory(dir_ / entry.name);
    // The link points to a regular file, so a check that followed links would take it for a
    // leftover.
    if (entry.kind == link) fs::create_symlink(dir_ / "a_split_0_0.png", dir_ / entry.name);
  }
  // The cleaning happens in this constructor, so the entries have to exist before it.
  platform::ResultFolderHold hold(dir_.str(), kTiles);
  std::vector<std::string> kept;
  int removed = 0;
  for (const Entry& entry : entries) {
    if (entry.removed) {
      ++removed;
    } else {
      kept.push_back(entry.name);
    }
  }
  // Puts the expected names in the order in which listing gives them.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(hold.removed(), removed);
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(testing_support::read_bytes(dir_ / "a_split_0_0.png"), "x");
}

TEST_F(ResultFolderHoldTest, AResultFolderThatIsALinkIsHeldButNotCleaned) {
  // The link leads into a folder of the user's, which holds a file of a temporary tile's name.
  fs::create_directory(dir_ / "user");
  std::ofstream(dir_ / "user/.a_split_0_0.png.tmp-Ab3xY9") << "the user's";
  fs::create_directory_symlink(dir_ / "user", dir_ / "split_results_a");
  const platform::Folder folder(dir_ / "split_results_a");
  EXPECT_TRUE(folder.through_link());
  {
    // Opened through the link, the folder is held without being cleaned. The inner block keeps
    // this hold alive while the second one is made on the real path.
    platform::ResultFolderHold through_link(folder, kTiles);
    EXPECT_EQ(through_link.removed(), 0);
    // While it holds the folder, no export cleans it by its own path either.
    platform::ResultFolderHold direct(dir_ / "user", kTiles);
    EXPECT_EQ(direct.removed(), 0);
  }
  EXPECT_TRUE(fs::exists(dir_ / "user/.a_split_0_0.png.tmp-Ab3xY9"));
  EXPECT_FALSE(platform::Folder(dir_ / "user").through_link());
}

// Two pipes set the order: the child reports on ready once it holds the folder and has written its
// tile, then blocks reading done. Nothing is written to done, so the child keeps its hold until it
// is killed.
TEST_F(ResultFolderHoldTest, TemporaryTilesOfARunningExportStay) {
  // Another process exports into the folder: it holds the folder and has a temporary tile.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::ResultFolderHold hold(dir_.str(), {"b_1_1.png"});
    std::ofstream(dir_ / ".b_1_1.png.tmp-Run000") << "x";
    char c = 0;
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Leaves without running destructors or the test runner's exit code in the child, whose copies
    // of the fixture belong to the parent's test.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child holds the folder; without this the parent could get there first and
  // clean.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  make(".a_1_1.png.tmp-Dead00");
  {
    // The child names other tiles, but its hold covers the whole folder: even the dead tile of
    // a_1_1.png stays for now.
    platform::ResultFolderHold hold(dir_.str(), {"a_1_1.png", "b_1_1.png"});
    EXPECT_EQ(hold.removed(), 0);
  }
  EXPECT_TRUE(fs::exists(dir_ / ".b_1_1.png.tmp-Run000"));
  EXPECT_TRUE(fs::exists(dir_ / ".a_1_1.png.tmp-Dead00"));

  // Killed, the other export holds nothing any more: the next one cleans up.
  kill(child, SIGKILL);
  int status = 0;
  // kill merely sends the signal. Waiting for the child's end makes sure its hold is gone before
  // the next one is tried.
  waitpid(child, &status, 0);
  platform::ResultFolderHold hold(dir_.str(), {"a_1_1.png", "b_1_1.png"});
  // Both go now: the dead tile and the one the killed child left behind.
  EXPECT_EQ(hold.removed(), 2);
  EXPECT_EQ(names(), std::vector<std::string>{});
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(ResultFolderHoldTest, AFolderThatCannotBeOpenedIsLeftAlone) {
  platform::ResultFolderHold missing(dir_ / "missing", {"f.png"});
  EXPECT_EQ(missing.removed(), 0);
  // Here the path given as the folder is itself a file with a matching temporary name. It cannot
  // be opened as a folder, so it must not be deleted either.
  platform::ResultFolderHold file(make(".f.png.tmp-File00"), {"f.png"});
  EXPECT_EQ(file.removed(), 0);
  EXPECT_TRUE(fs::exists(dir_ / ".f.png.tmp-File00"));
}

}  // namespace
