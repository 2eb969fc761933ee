#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "platform/stale_temp.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(TempTileName, MatchesOnlyTheExportsPattern) {
  for (const char* name : {".a_1_1.png.tmp-Ab3xY9", ".x.tmp-000000", ".图片.png.tmp-zzzzzz"}) {
    EXPECT_TRUE(platform::is_temp_tile_name(name)) << name;
  }
  for (const char* name :
       {"a_1_1.png.tmp-Ab3xY9", "..tmp-Ab3xY9", ".a.png.tmp-Ab3xY", ".a.png.tmp-Ab3xY9z",
        ".a.png.tmp-Ab3x-9", ".a.png.tmpAb3xY9x", ".a.png.temp-Ab3xY9", ".a.png", "", "."}) {
    EXPECT_FALSE(platform::is_temp_tile_name(name)) << name;
  }
}

class ResultFolderHoldTest : public testing::Test {
 protected:
  std::string make(const std::string& name) {
    std::ofstream(dir_ / name) << "x";
    return dir_ / name;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir_;
};

TEST_F(ResultFolderHoldTest, RemovesLeftoversAndNothingElse) {
  make(".a_1_1.png.tmp-Ab3xY9");
  make(".a_1_2.png.tmp-000000");
  make("a_1_1.png");
  make(".a_1_3.png.tmp-short");
  make("notes.txt");
  fs::create_directory(dir_ / ".sub.png.tmp-Folder");
  fs::create_symlink(dir_ / "a_1_1.png", dir_ / ".link.png.tmp-Link00");
  platform::ResultFolderHold hold(dir_.str());
  EXPECT_EQ(hold.removed(), 2);
  EXPECT_EQ(names(), (std::vector<std::string>{".a_1_3.png.tmp-short", ".link.png.tmp-Link00",
                                               ".sub.png.tmp-Folder", "a_1_1.png", "notes.txt"}));
}

TEST_F(ResultFolderHoldTest, TemporaryTilesOfARunningExportStay) {
  // Another process exports into the folder: it holds the folder and has a temporary tile.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::ResultFolderHold hold(dir_.str());
    std::ofstream(dir_ / ".b_1_1.png.tmp-Run000") << "x";
    char c = 0;
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  make(".a_1_1.png.tmp-Dead00");
  {
    platform::ResultFolderHold hold(dir_.str());
    EXPECT_EQ(hold.removed(), 0);
  }
  EXPECT_TRUE(fs::exists(dir_ / ".b_1_1.png.tmp-Run000"));
  EXPECT_TRUE(fs::exists(dir_ / ".a_1_1.png.tmp-Dead00"));

  // Killed, the other export holds nothing any more: the next one cleans up.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  platform::ResultFolderHold hold(dir_.str());
  EXPECT_EQ(hold.removed(), 2);
  EXPECT_EQ(names(), std::vector<std::string>{});
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(ResultFolderHoldTest, AFolderThatCannotBeOpenedIsLeftAlone) {
  platform::ResultFolderHold missing(dir_ / "missing");
  EXPECT_EQ(missing.removed(), 0);
  platform::ResultFolderHold file(make(".f.png.tmp-File00"));
  EXPECT_EQ(file.removed(), 0);
  EXPECT_TRUE(fs::exists(dir_ / ".f.png.tmp-File00"));
}

}  // namespace
