// POSIX systems only; Windows gets its own file beside this one.
#ifndef _WIN32

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/native_text.h"

namespace platform {
namespace {

// The system would silently cut the text at a NUL and examine another path.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// stat follows symbolic links, so a link to a folder counts as one.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the deepest folder first and climbs only on ENOENT. For "a/b/c" where only "a" exists, the
// first mkdir fails, the recursion makes "a/b", and the second mkdir makes "a/b/c".
void make_native_directories(const std::string& native_path) {
  std::string path = native_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || has_nul(path)) throw_error(ENOENT);
  if (::mkdir(path.c_str(), 0777) == 0) return;
  int error = errno;
  if (error == ENOENT) {
    const std::size_t slash = path.find_last_of('/');
    // A name without a slash has no parent to make, so its ENOENT is thrown below.
    if (slash != std::string::npos) {
      // For "/x" the text before the slash is empty, which the recursion would reject with ENOENT,
      // so the root is passed instead.
      make_native_directories(slash == 0 ? std::string("/") : path.substr(0, slash));
      if (::mkdir(path.c_str(), 0777) == 0) return;
      error = errno;
    }
  }
  // Another process may have made it meanwhile; whatever stands there must be a folder.
  if (error == EEXIST && is_directory(path)) return;
  throw_error(error);
}

}  // namespace

void make_directories(const std::string& path) { make_native_directories(to_native(path)); }

// rmdir itself refuses a folder that has entries, so no separate check for emptiness can go stale
// before the removal. An exception from the conversion counts as not removed, since one leaving a
// noexcept function would end the process.
bool remove_empty_directory(const std::string& path) noexcept {
  try {
    return ::rmdir(to_native(path).c_str()) == 0;
  } catch (...) {
    return false;
  }
}

FileKind file_kind(const std::string& path) {
  if (has_nul(path)) return FileKind::missing;
  const std::string native_path = to_native(path);
  struct stat info;
  if (::stat(native_path.c_str(), &info) != 0) return FileKind::missing;
  if (S_ISREG(info.st_mode)) return FileKind::regular;
  if (S_ISDIR(info.st_mode)) return FileKind::directory;
  return FileKind::other;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  if (has_nul(path)) return std::nullopt;
  const std::string native_path = to_native(path);
  struct stat info;
  // Folders, devices and other non-regular files get no identity, the same answer as a path that
  // cannot be examined.
  if (::stat(native_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  identity.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.changed_ns =
      static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return identity;
}

std::optional<std::vector<std::string>> list_directory(const std::string& path) {
  if (has_nul(path)) return std::nullopt;
  const std::string native_path = to_native(path);
  DIR* dir = ::opendir(native_path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    // readdir reports an error only through errno, so it must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    names.push_back(from_native(name));
  }
  // Read before closedir, which may set errno itself; zero here means the end of the directory was
  // reached.
  const bool failed = errno != 0;
  ::closedir(dir);
  // Names read before the error are dropped, so a caller never takes a partial list for a whole
  // one.
  if (failed) return std::nullopt;
  return names;
}

}  // namespace platform

#endif  // _WIN32
