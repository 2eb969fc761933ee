/*
 * Reads a regular file with the POSIX calls themselves, where _WIN32 is not defined. Kind and size
 * come from fstat on the open descriptor, so they describe the very file being read even if the
 * path is replaced meanwhile. The first bytes go to the limit callback, whose answer decides
 * whether a second read follows.
 */
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "image/file_io.h"
#include "image/image.h"
#include "image/vips_error.h"

namespace img::detail {

namespace {

// Closes the descriptor on each way out, a throw from the limit callback included. Made only after
// open succeeded, so fd is valid.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

FileBytes read_regular_file(const std::string& native_path, const ReadLimit& limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = ::open(native_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw system_error(errno);
  Descriptor guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw system_error(errno);
  if (S_ISDIR(st.st_mode)) throw system_error(EISDIR);
  if (!S_ISREG(st.st_mode)) throw Error("not a regular file", ErrorKind::not_regular);
  if (st.st_size == 0) throw Error("empty file", ErrorKind::corrupt);
  const std::uint64_t file_size = std::uint64_t(st.st_size);

  FileBytes bytes;
  // A file that shrinks while it is read is used as far as it goes; growth is ignored.
  auto read_up_to = [&](std::size_t want) {
    while (bytes.size < want) {
      ssize_t got = ::read(fd, bytes.data.get() + bytes.size, want - bytes.size);
      // A signal interrupted the call before any byte arrived: try again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw system_error(errno);
      if (got == 0) break;
      bytes.size += std::size_t(got);
    }
  };
  auto allocate = [&](std::size_t capacity) {
    auto* grown = static_cast<std::uint8_t*>(g_try_realloc(bytes.data.get(), capacity));
    if (!grown) throw Error("out of memory");
    (void)bytes.data.release();
    bytes.data.reset(grown);
  };
  const std::size_t head = std::size_t(std::min<std::uint64_t>(file_size, kHeadBytes));
  allocate(head);
  read_up_to(head);
  if (bytes.size == 0) throw Error("empty file", ErrorKind::corrupt);
  // Capped at the size fstat gave: a limit of 64 MB on a 100 KB file asks for 100 KB.
  const std::uint64_t wanted = std::min(limit(bytes.data.get(), bytes.size, file_size), file_size);
  if (wanted > bytes.size && bytes.size == head) {
    if (wanted > std::numeric_limits<std::size_t>::max()) throw Error("out of memory");
    allocate(std::size_t(wanted));
    read_up_to(std::size_t(wanted));
  }
  return bytes;
}

}  // namespace img::detail

#endif
