#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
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

// What follows the tile name in a temporary file's name, before the random letters.
constexpr std::string_view kMarker = ".tmp-";

// The tile whose temporary file a name would be, if it has the shape of one; empty otherwise.
std::string_view tile_part(std::string_view name) {
  if (name.size() < 1 + kMarker.size() + kTempNameRandomLength || name.front() != '.') return {};
  return name.substr(1, name.size() - 1 - kMarker.size() - kTempNameRandomLength);
}

// Removes the temporary files of the tiles directly in the folder open as `fd`: regular files
// only, so a link or folder of such a name stays, and unlinkat never follows a link.
int remove_temp_tiles(int fd, const std::vector<std::string>& tile_names) {
  std::set<std::string, std::less<>> tiles;
  for (const std::string& tile : tile_names) {
    // The temporary name holds the tile name cut as the atomic file cuts it.
    const std::string prefix = temp_name_prefix(to_native(tile));
    tiles.insert(prefix.substr(1, prefix.size() - 1 - kMarker.size()));
  }
  const int listing = ::dup(fd);
  if (listing < 0) return 0;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    const auto tile = tiles.find(tile_part(name));
    if (tile != tiles.end() && is_temp_name_of(name, *tile)) names.emplace_back(name);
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
ResultFolderHold::ResultFolderHold(const Folder& folder,
                                   const std::vector<std::string>& tile_names) noexcept {
  // A descriptor of its own, for reading the folder and for the lock, which belongs to it.
  do {
    fd_ = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return;
  // A folder reached through a link may be anyone's: it is held, never cleaned.
  if (!folder.through_link() && lock(fd_, LOCK_EX | LOCK_NB) == 0) {
    try {
      removed_ = remove_temp_tiles(fd_, tile_names);
    } catch (...) {
      // Out of memory: the leftovers stay for the next export.
    }
  }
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
