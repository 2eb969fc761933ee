/*
 * Checks on real files that platform::file_identity notices a changed file even when its size and
 * modification time look untouched. Each case takes the identity, waits until the kernel's clock
 * has moved on, acts on the file and takes the identity again. The wait has to come between the
 * first identity and the act.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

std::int64_t nanoseconds(const timespec& t) {
  // Widened before multiplying, so the product is computed in 64 bits even where tv_sec is
  // narrower.
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// File times come from the kernel's coarse clock: once it has passed the file's change time,
// any change made afterwards gets a later one.
void wait_past_change_time(const std::string& path) {
  struct stat st {};
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec now{};
  do {
    ::usleep(500);
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  } while (nanoseconds(now) <= nanoseconds(st.st_ctim));
}

// Puts the access and modification times back, as `touch -r` does.
void restore_times(const std::string& path, const struct stat& saved) {
  // utimensat expects the access time first. It cannot set the change time, which the kernel moves
  // to the present, and that is the trace left after the times are put back.
  const timespec times[2] = {saved.st_atim, saved.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct IdentityCase {
  const char* name;
  bool same_inode;  // the same file afterwards, only its content or metadata changed
  bool changes;
  // The spare path lies in the same folder and names no file until a case creates one.
  std::function<void(const std::string& path, const std::string& spare)> act;
};

TEST(FileIdentity, ChangesWithTheFileEvenWhenItsTimesArePutBack) {
  const IdentityCase cases[] = {
      {"read only", true, false,
       [](const std::string& path, const std::string&) { read_bytes(path); }},
      {"rewritten in place, same size, times put back", true, true,
       [](const std::string& path, const std::string&) {
         struct stat saved {};
         ASSERT_EQ(::stat(path.c_str(), &saved), 0);
         // Opened without O_TRUNC, so the inode and the ten bytes stay and only "old" becomes
         // "NEW".
         const int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "NEW", 3, 0), 3);
         ::close(fd);
         restore_times(path, saved);
       }},
      {"replaced by a file of the same size and times", false, true,
       [](const std::string& path, const std::string& spare) {
         struct stat saved {};
         ASSERT_EQ(::stat(path.c_str(), &saved), 0);
         write_bytes(spare, "NEW pixels");
         // Done before the rename, which carries these times along with the new inode to the old
         // path.
         restore_times(spare, saved);
         ASSERT_EQ(std::rename(spare.c_str(), path.c_str()), 0);
       }},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "image.png";
    write_bytes(path, "old pixels");
    const std::optional<platform::FileIdentity> before = platform::file_identity(path);
    ASSERT_TRUE(before);
    // Without this, a change within the same clock tick could leave the change time equal and the
    // identity the same.
    wait_past_change_time(path);
    c.act(path, dir / "spare.png");
    const std::optional<platform::FileIdentity> after = platform::file_identity(path);
    ASSERT_TRUE(after);
    // Size and modification time must agree in every case, so neither can be what tells the files
    // apart.
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->modified_ns, before->modified_ns);
    if (c.same_inode) {
      EXPECT_EQ(after->device, before->device);
      EXPECT_EQ(after->inode, before->inode);
    }
    EXPECT_EQ(*after != *before, c.changes);
  }
}

TEST(FileIdentity, OnlyRegularFilesHaveOne) {
  TempDir dir;
  EXPECT_FALSE(platform::file_identity(dir.str()));
  EXPECT_FALSE(platform::file_identity(dir / "missing.png"));
  // The explicit length keeps the NUL inside the name; as a C string it would end after "a".
  EXPECT_FALSE(platform::file_identity(std::string("a\0b", 3)));
}

}  // namespace
