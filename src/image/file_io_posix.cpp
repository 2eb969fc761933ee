#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/file_io.h"
#include "image/image.h"
#include "image/vips_error.h"

namespace img::detail {

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

FileBytes read_regular_file(const std::string& native_path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(native_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Error(system_message(errno));
  Descriptor guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw Error(system_message(errno));
  if (S_ISDIR(st.st_mode)) throw Error(system_message(EISDIR));
  if (!S_ISREG(st.st_mode)) throw Error("not a regular file");
  if (st.st_size == 0) throw Error("empty file");
  if (std::uint64_t(st.st_size) > max_bytes) {
    throw Error("file too large: " + std::to_string(st.st_size) + " bytes");
  }
  FileBytes bytes;
  bytes.data.reset(static_cast<std::uint8_t*>(g_try_malloc(std::size_t(st.st_size))));
  if (!bytes.data) throw Error("out of memory");
  // A file that shrinks while it is read is used as far as it goes; growth is ignored.
  while (bytes.size < std::size_t(st.st_size)) {
    ssize_t got = ::read(fd, bytes.data.get() + bytes.size, std::size_t(st.st_size) - bytes.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(system_message(errno));
    if (got == 0) break;
    bytes.size += std::size_t(got);
  }
  if (bytes.size == 0) throw Error("empty file");
  return bytes;
}

}  // namespace img::detail

#endif
