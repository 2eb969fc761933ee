/*
 * Checks that a file written through platform::AtomicFile appears under its final name complete or
 * not at all. Writes go to a hidden temporary in the target's folder, commit() puts it at the
 * target, and discard() or destruction removes it. After each success or failure the tests list
 * the folder, so a leftover temporary shows up as an extra name. The harder cases move the folder
 * away during the write or lower the process's file-size limit.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::AtomicFile;
using testing_support::listing;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

void put(AtomicFile& file, const std::string& bytes) { file.write(bytes.data(), bytes.size()); }

TEST(AtomicFile, TheTargetAppearsOnlyOnCommit) {
  TempDir dir;
  AtomicFile file(dir.str(), "tile.png");
  // A copy is kept because temp_path() is empty once the file has been committed.
  const fs::path temp = file.temp_path();
  EXPECT_EQ(temp.parent_path(), dir.path());
  // rfind with position 0 tries only the start of the name, so this is a prefix test; the part
  // after the last dash is left open.
  EXPECT_EQ(temp.filename().string().rfind(".tile.png.tmp-", 0), 0u) << temp;
  put(file, "first ");
  put(file, "second");
  // Before the commit not even an empty target exists, only the temporary.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{temp.filename().string()});
  file.commit();
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"tile.png"});
  EXPECT_EQ(read_bytes(dir.path() / "tile.png"), "first second");
  EXPECT_TRUE(file.temp_path().empty());
}

TEST(AtomicFile, DiscardingOrDroppingLeavesTheOldFileAlone) {
  TempDir dir;
  write_bytes(dir.path() / "tile.png", "old");
  {
    AtomicFile file(dir.str(), "tile.png");
    put(file, "new");
    file.discard();
    file.discard();  // twice is harmless
  }
  {
    AtomicFile dropped(dir.str(), "tile.png");
    put(dropped, "new");
    // The move hands the temporary over and leaves the source with an empty path, so just one of
    // the two objects has something to remove when the block ends.
    AtomicFile moved = std::move(dropped);
    EXPECT_TRUE(dropped.temp_path().empty());
  }
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"tile.png"});
  EXPECT_EQ(read_bytes(dir.path() / "tile.png"), "old");
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  TempDir dir;
  write_bytes(dir.path() / "victim.txt", "keep me");
  fs::create_symlink(dir.path() / "victim.txt", dir.path() / "tile.png");
  AtomicFile file(dir.str(), "tile.png");
  put(file, "tile");
  file.commit();
  EXPECT_FALSE(fs::is_symlink(dir.path() / "tile.png"));
  // Reading follows links, so the victim is read as well below: its old content shows that the
  // bytes did not go through the link.
  EXPECT_EQ(read_bytes(dir.path() / "tile.png"), "tile");
  EXPECT_EQ(read_bytes(dir.path() / "victim.txt"), "keep me");
}

// Each failure gives the system's reason and leaves what stood at the target and no temporary.
TEST(AtomicFile, FailuresGiveTheSystemReasonAndLeaveNoTemporary) {
  TempDir dir;
  try {
    AtomicFile file(dir / "missing", "tile.png");
    ADD_FAILURE() << "created in a missing folder";
  } catch (const platform::FileError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }

  // Gives the target's name to a folder that is not empty, which a file cannot replace.
  fs::create_directories(dir.path() / "tile.png/inside");
  AtomicFile onto_folder(dir.str(), "tile.png");
  put(onto_folder, "tile");
  try {
    onto_folder.commit();
    ADD_FAILURE() << "replaced a folder";
  } catch (const platform::FileError& e) {
    EXPECT_STREQ(e.what(), "Is a directory");
  }
  // onto_folder is still alive here, so it is the failed commit, not the destructor, that has
  // removed the temporary.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"tile.png"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "tile.png/inside"));

  // Root may write regardless of permission bits, so mode 0500 would not stop it.
  if (geteuid() != 0) {
    const fs::path locked = dir.path() / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    EXPECT_THROW(AtomicFile(locked.string(), "t.png"), platform::FileError);
  }
}

// The result folder is moved away while a tile is being written, and something may take its
// name: the temporary goes from the moved folder, and nothing appears in what stands there now.
TEST(AtomicFile, AFolderMovedAwayKeepsNoTemporaryAndGetsNoTileInItsSuccessor) {
  struct Case {
    const char* at_old_name;  // "file", "folder" or "nothing"
    bool commit;              // commit, or else discard
    const char* reason;       // the commit's failure
  };
  // A discard has no reason to compare, so its text stays empty. A new folder under the old name
  // still gives "No such file or directory", as the temporary is not in it; a plain file there
  // gives "Not a directory".
  const Case cases[] = {
      {"file", false, ""},
      {"folder", false, ""},
      {"file", true, "Not a directory"},
      {"folder", true, "No such file or directory"},
      {"nothing", true, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at_old_name) + (c.commit ? " commit" : " discard"));
    TempDir dir;
    const fs::path folder = dir.path() / "split_results_a";
    const fs::path moved = dir.path() / "moved";
    fs::create_directory(folder);
    AtomicFile file(folder.string(), "a_split_0_0.png");
    put(file, "tile");
    fs::rename(folder, moved);
    if (std::string(c.at_old_name) == "file") write_bytes(folder, "the user's");
    if (std::string(c.at_old_name) == "folder") fs::create_directory(folder);
    if (c.commit) {
      try {
        file.commit();
        ADD_FAILURE() << "committed into a folder that is gone";
      } catch (const platform::FileError& e) {
        EXPECT_EQ(e.what(), std::string(c.reason));
      }
    } else {
      file.discard();
    }
    // Checked while file is still in scope: commit or discard must itself have cleaned the moved
    // folder, although the path the file was made with no longer leads there.
    EXPECT_TRUE(listing(moved).empty());
    const std::string at_old_name = c.at_old_name;
    if (at_old_name == "file") {
      EXPECT_EQ(read_bytes(folder), "the user's");
    } else if (at_old_name == "folder") {
      EXPECT_TRUE(listing(folder).empty());
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
  }
  // A folder moved away before the file is made refuses it as well.
  TempDir dir;
  fs::create_directory(dir.path() / "f");
  // The Folder is taken while the name is still valid, so the refusal below comes from the rename
  // in between.
  const platform::Folder held((dir.path() / "f").string());
  fs::rename(dir.path() / "f", dir.path() / "g");
  EXPECT_THROW(AtomicFile(held, "t.png"), platform::FileError);
  EXPECT_TRUE(listing(dir.path() / "g").empty());
}

TEST(AtomicFile, AWriteOverTheFileSizeLimitFailsAndKeepsTheOldFile) {
  TempDir dir;
  write_bytes(dir.path() / "tile.png", "old");
  // The limit is lowered in a child so that no other test of this process meets it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, so it neither runs the remaining tests nor destroys dir,
  // which would delete the folder the parent still inspects. Its codes are 0 for the expected
  // error, 1 for a commit that succeeded, 2 for another text and 3 for a limit that could not be
  // set.
  if (child == 0) {
    // By default the signal for exceeding the limit kills the process; ignored, it lets the write
    // fail with an error instead.
    platform::ignore_file_size_signal();
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    // Only the soft limit is lowered, which needs no privilege. The 4096-byte block cannot fit
    // into 1000 bytes, whether that is noticed in write or in commit.
    small.rlim_cur = 1000;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
    try {
      AtomicFile file(dir.str(), "tile.png");
      const std::string block(4096, 'x');
      put(file, block);
      file.commit();
      _exit(1);
    } catch (const platform::FileError& e) {
      // Unwinding has already destroyed file when the handler runs, so leaving by _exit skips no
      // cleanup of the temporary.
      _exit(std::string(e.what()) == "File too large" ? 0 : 2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot lower the file-size limit here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"tile.png"});
  EXPECT_EQ(read_bytes(dir.path() / "tile.png"), "old");
}

TEST(PlatformError, TheSystemTextOfAnErrorNumber) {
  EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(platform::error_text(ENOSPC), "No space left on device");
  // A number the system does not know must still give some text.
  EXPECT_FALSE(platform::error_text(987654).empty());
}

}  // namespace
