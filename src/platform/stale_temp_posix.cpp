#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_text.h"
#include "platform/stale_temp.h"

namespace platform {

namespace {

int lock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Removes the temporary tiles directly in the folder open as `fd`: regular files only, so a link
// or folder of such a name stays.
int remove_temp_tiles(int fd) {
  const int listing = ::dup(fd);
  if (listing < 0) return 0;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temp_tile_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

// Every export holds a shared lock on its result folder while it writes there. Whoever gets the
// exclusive lock knows that no export is writing in the folder, so every temporary tile in it
// was left by one that ended without cleaning up. The kernel drops the lock of a killed process.
ResultFolderHold::ResultFolderHold(const std::string& folder) noexcept {
  fd_ = ::open(to_native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (lock(fd_, LOCK_EX | LOCK_NB) == 0) removed_ = remove_temp_tiles(fd_);
  // Going from exclusive to shared is not atomic; in between this export has no temporary tile
  // yet, so another one cleaning up meanwhile takes nothing of it.
  if (lock(fd_, LOCK_SH) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

ResultFolderHold::~ResultFolderHold() {
  if (fd_ >= 0) ::close(fd_);
}

ResultFolderHold::ResultFolderHold(ResultFolderHold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), removed_(other.removed_) {}

ResultFolderHold& ResultFolderHold::operator=(ResultFolderHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    removed_ = other.removed_;
  }
  return *this;
}

}  // namespace platform

#endif  // _WIN32
