// POSIX systems only; Windows gets its own file beside this one.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/input_file.h"
#include "platform/native_text.h"

namespace platform {

InputFile::InputFile(const std::string& path) {
  // The system would cut the path at a NUL and open another file.
  if (path.find('\0') != std::string::npos) throw_error(ENOENT);
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(to_native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw_error(errno);
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    handle_ = -1;
    throw_error(error);
  }
  kind_ = S_ISREG(st.st_mode)   ? FileKind::regular
          : S_ISDIR(st.st_mode) ? FileKind::directory
                                : FileKind::other;
  size_ = std::uint64_t(st.st_size);
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(int(handle_));
}

std::size_t InputFile::read(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(int(handle_), buffer, size);
    if (got >= 0) return std::size_t(got);
    if (errno != EINTR) throw_error(errno);
  }
}

}  // namespace platform

#endif  // _WIN32
