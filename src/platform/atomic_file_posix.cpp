#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/atomic_file.h"

namespace platform {

namespace {

// strerror_r comes in two shapes (GNU returns the text, POSIX fills the buffer).
[[maybe_unused]] std::string pick_reason(const char* text, const char*) { return text; }
[[maybe_unused]] std::string pick_reason(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string("Unknown error");
}

[[noreturn]] void fail(int error) {
  char buffer[256] = {};
  throw FileError(pick_reason(strerror_r(error, buffer, sizeof buffer), buffer));
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void make_directories(const std::string& path_text) {
  std::string path = path_text;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) fail(ENOENT);
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int error = errno;
  if (error == ENOENT) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
      make_directories(slash == 0 ? std::string("/") : path.substr(0, slash));
      if (::mkdir(path.c_str(), 0777) == 0) return;
      error = errno;
    }
  }
  // Another process may have made it meanwhile; whatever stands there must be a folder.
  if (error == EEXIST && is_directory(path)) return;
  fail(error);
}

std::string create_temp_file(const std::string& folder, const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  // Kept well below the usual 255-byte name limit so that a tile name that fits still works.
  const std::string prefix = folder + "/." + name.substr(0, 200) + ".tmp-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix;
    for (int k = 0; k < 6; ++k) path += kLetters[pick(random)];
    // 0666 under the umask, so the renamed tile gets the permissions of an ordinary new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) fail(errno);
  }
  fail(EEXIST);
}

void replace_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno);
}

void remove_file(const std::string& path) noexcept { ::unlink(path.c_str()); }

void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

}  // namespace platform

#endif  // _WIN32
