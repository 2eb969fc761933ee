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
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw system_error(errno);
      if (got == 0) break;
      bytes.size += std::size_t(got);
    }
  };
  auto allocate = [&](std::size_t capacity) {
    auto* grown = static_cast<std::uint8_t*>(g_try_realloc(bytes.data.get(), capacity));
    if (!grown) throw Error("out of memory", ErrorKind::too_large);
    (void)bytes.data.release();
    bytes.data.reset(grown);
  };
  const std::size_t head = std::size_t(std::min<std::uint64_t>(file_size, kHeadBytes));
  allocate(head);
  read_up_to(head);
  if (bytes.size == 0) throw Error("empty file", ErrorKind::corrupt);
  const std::uint64_t wanted = std::min(limit(bytes.data.get(), bytes.size, file_size), file_size);
  if (wanted > bytes.size && bytes.size == head) {
    if (wanted > std::numeric_limits<std::size_t>::max()) throw Error("out of memory");
    allocate(std::size_t(wanted));
    read_up_to(std::size_t(wanted));
  }
  return bytes;
}

OutputFile::OutputFile(const std::string& native_path) : path_(native_path) {
  fd_ = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw system_error(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::write_all(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = ::write(fd_, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_ = put < 0 ? errno : EIO;
      return false;
    }
    p += put;
    size -= std::size_t(put);
  }
  return true;
}

void OutputFile::close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int reason = errno;
    ::unlink(path_.c_str());
    throw system_error(reason);
  }
}

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

}  // namespace img::detail

#endif
