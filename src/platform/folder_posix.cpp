// POSIX systems only; Windows gets its own file beside this one.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder.h"
#include "platform/native_text.h"

namespace platform {

namespace {

// A descriptor that only names the folder needs no read permission on it; listing it needs one
// opened for reading.
#ifdef O_PATH
constexpr int kNameOnly = O_PATH;
#else
constexpr int kNameOnly = O_RDONLY;
#endif

int open_folder(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), kNameOnly | O_DIRECTORY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

struct Folder::Handle {
  ~Handle() { ::close(fd); }
  int fd = -1;
  std::string path;
  bool through_link = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Folder::Folder(const std::string& path_utf8) {
  auto handle = std::make_shared<Handle>();
  handle->path = to_native(path_utf8);
  if (handle->path.empty() || handle->path.find('\0') != std::string::npos) throw_error(ENOENT);
  handle->fd = open_folder(handle->path, O_NOFOLLOW);
  if (handle->fd < 0) {
    int error = errno;
    // A link as the last component gives ELOOP (or ENOTDIR where the system checks the link
    // itself against O_DIRECTORY): look whether it leads to a folder.
    struct stat link {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(handle->path.c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
      handle->fd = open_folder(handle->path, 0);
      if (handle->fd < 0) throw_error(errno);
      handle->through_link = true;
    } else {
      throw_error(error);
    }
  }
  struct stat st {};
  if (::fstat(handle->fd, &st) != 0) throw_error(errno);
  handle->device = st.st_dev;
  handle->inode = st.st_ino;
  handle_ = std::move(handle);
}

const std::string& Folder::native_path() const { return handle_->path; }

bool Folder::through_link() const { return handle_->through_link; }

int Folder::descriptor() const { return handle_->fd; }

void Folder::check_in_place() const {
  struct stat st {};
  if (::stat(handle_->path.c_str(), &st) != 0) throw_error(errno);
  if (!S_ISDIR(st.st_mode)) throw_error(ENOTDIR);
  if (st.st_dev != handle_->device || st.st_ino != handle_->inode) throw_error(ENOENT);
}

bool remove_regular_file(const Folder& folder, const std::string& name) noexcept {
  struct stat info {};
  // Looked at without following a link, so that only a file of this folder itself goes.
  if (::fstatat(folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(info.st_mode)) return false;
  return ::unlinkat(folder.descriptor(), name.c_str(), 0) == 0;
}

}  // namespace platform

#endif  // _WIN32
