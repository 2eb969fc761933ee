// POSIX systems only; Windows gets its own file beside this one.
#ifndef _WIN32

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/native_text.h"

namespace platform {

// Creates the temporary file relative to the folder's descriptor, so a folder renamed after the
// check still receives it.
AtomicFile::AtomicFile(const Folder& folder, const std::string& name_utf8)
    : folder_(folder),
      name_(to_native(name_utf8)),
      target_path_(folder.native_path() + "/" + name_) {
  folder.check_in_place();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temp_candidate(name_);
    // 0666 under the umask, so the committed file gets the permissions of an ordinary new file.
    const int fd = ::openat(folder.descriptor(), candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      handle_ = fd;
      temp_path_ = folder.native_path() + "/" + candidate;
      temp_name_ = std::move(candidate);
      return;
    }
    // Only a taken name earns another try with fresh random letters; other errors end the loop at
    // once.
    if (errno != EEXIST) throw_error(errno);
  }
  throw_error(EEXIST);
}

void AtomicFile::write(const void* data, std::size_t size) {
  if (handle_ < 0) throw_error(EBADF);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(int(handle_), p, size);
    // Interrupted before any byte was taken, so the same bytes are offered again.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw_error(put < 0 ? errno : EIO);
    // A write may take fewer bytes than asked: 4 taken of 10 moves p on by 4 and leaves size at 6.
    p += put;
    size -= std::size_t(put);
  }
}

void AtomicFile::commit() {
  if (handle_ < 0) throw_error(EBADF);
  // Cleared before the close, so that discard() on the failure path cannot close the same
  // descriptor number again, which may by then belong to another file.
  const int fd = int(std::exchange(handle_, -1));
  // Some file systems report a failed write only when the file is closed.
  int error = ::close(fd) == 0 ? 0 : errno;
  if (error == 0) {
    try {
      folder_->check_in_place();
    } catch (const FileError& e) {
      error = e.code();
    }
  }
  if (error == 0) {
    const int at = folder_->descriptor();
    // Both names are resolved in the one open folder, so the rename never crosses file systems.
    if (::renameat(at, temp_name_.c_str(), at, name_.c_str()) != 0) error = errno;
  }
  if (error != 0) {
    discard();
    throw_error(error);
  }
  // With no temporary name left, the discard() in the destructor has nothing to unlink.
  temp_name_.clear();
  temp_path_.clear();
}

void AtomicFile::discard() noexcept {
  if (handle_ >= 0) ::close(int(std::exchange(handle_, -1)));
  if (!temp_name_.empty() && folder_) {
    ::unlinkat(folder_->descriptor(), std::exchange(temp_name_, {}).c_str(), 0);
  }
  temp_path_.clear();
}

void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace platform

#endif  // _WIN32
