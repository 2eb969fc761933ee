#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "image/file_io.h"
#include "image/image.h"
#include "image/vips_error.h"

namespace img::detail {

namespace {

struct Descriptor {
  int fd;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace {

// Opens a regular file for reading (never waiting on a FIFO or device) and gives its size.
Descriptor open_regular(const std::string& native_path, off_t& size) {
  int fd = ::open(native_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Error(system_message(errno));
  Descriptor guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) throw Error(system_message(errno));
  if (S_ISDIR(st.st_mode)) throw Error(system_message(EISDIR));
  if (!S_ISREG(st.st_mode)) throw Error("not a regular file");
  if (st.st_size == 0) throw Error("empty file");
  size = st.st_size;
  guard.fd = -1;
  return Descriptor{fd};
}

}  // namespace

FileBytes read_file_head(const std::string& native_path, std::size_t max_bytes) {
  off_t file_size = 0;
  Descriptor guard = open_regular(native_path, file_size);
  const std::size_t want = std::min<std::uint64_t>(std::uint64_t(file_size), max_bytes);
  FileBytes bytes;
  bytes.data.reset(static_cast<std::uint8_t*>(g_try_malloc(want)));
  if (!bytes.data) throw Error("out of memory");
  while (bytes.size < want) {
    ssize_t got = ::read(guard.fd, bytes.data.get() + bytes.size, want - bytes.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(system_message(errno));
    if (got == 0) break;
    bytes.size += std::size_t(got);
  }
  if (bytes.size == 0) throw Error("empty file");
  return bytes;
}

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

OutputFile::OutputFile(const std::string& native_path) : path_(native_path) {
  fd_ = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw Error(system_message(errno));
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
    throw Error(system_message(reason));
  }
}

void OutputFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

}  // namespace img::detail

#endif
