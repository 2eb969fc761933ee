// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

// A std::string can hold a NUL, but the system stops reading c_str() at the first one, so "a\0b"
// would be looked up as "a". Callers turn such a path away before any system call.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

DWORD attributes(const std::string& path) {
  return ::GetFileAttributesW(win32::widen(path).c_str());
}

}  // namespace

// Asks for no access rights (0), which is enough to query metadata, and needs
// FILE_FLAG_BACKUP_SEMANTICS because a folder does not open without it. Every failure to open, a
// denied one included, comes back as missing, so that result does not prove the name is free.
FileKind file_kind(const std::string& native_path) {
  if (has_nul(native_path)) return FileKind::missing;
  // CreateFileW follows symbolic links, as stat does; the attributes alone would describe the
  // link itself.
  HANDLE file = ::CreateFileW(win32::widen(native_path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileKind::missing;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!known) return FileKind::missing;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  if (has_nul(path)) return std::nullopt;
  // Without the flag that file_kind passes, a folder normally fails to open here and ends as no
  // identity; the attribute test further down turns away one that opens all the same.
  HANDLE file = ::CreateFileW(win32::widen(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  // The change time, which the by-handle information lacks; file systems without one (FAT)
  // report 0, and then the last write time and the file index have to do.
  FILE_BASIC_INFO basic{};
  const bool has_basic =
      ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!known || type != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  // Widens the high half before shifting, since shifting a 32-bit DWORD by 32 is undefined. High 1
  // and low 5 give 4294967301.
  auto join = [](DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; };
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = join(info.nFileIndexHigh, info.nFileIndexLow);
  identity.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  // 100-nanosecond steps since 1601; only differences matter here.
  identity.modified_ns = static_cast<std::int64_t>(
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) * 100);
  if (has_basic) identity.changed_ns = static_cast<std::int64_t>(basic.ChangeTime.QuadPart) * 100;
  return identity;
}

std::optional<std::vector<std::string>> list_directory(const std::string& native_path) {
  if (has_nul(native_path)) return std::nullopt;
  std::string pattern = native_path;
  // "C:\dir" becomes "C:\dir\*"; without the separator, "C:\dir*" would match the folder's
  // siblings. An empty path stays "*", which lists the current directory.
  if (!pattern.empty() && !is_separator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileW(win32::widen(pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty drive root has no "." entry to find.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (;;) {
    const std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(win32::narrow(name));
    if (!::FindNextFileW(find, &entry)) break;
  }
  // FindNextFileW returns zero both at the end and on an error, and only the last error tells them
  // apart. It is read before FindClose can change it; a listing cut short is dropped, not returned
  // as if whole.
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  if (!complete) return std::nullopt;
  return names;
}

// Relies on RemoveDirectoryW refusing a folder that still has entries. Converting the path can
// throw, so the catch keeps the noexcept promise and reports false.
bool remove_empty_directory(const std::string& path) noexcept {
  try {
    return ::RemoveDirectoryW(win32::widen(path).c_str()) != 0;
  } catch (...) {
    return false;
  }
}

// Tries the deepest folder first and climbs only when its parent is missing. For "a\b\c" with just
// "a" present, the first attempt fails, the recursive call makes "a\b", and then "c" is tried
// again.
void make_directories(const std::string& native_path) {
  std::string path = native_path;
  // Turns "a\b\\" into "a\b", but keeps "C:\" and a lone "\": "C:" without its separator would
  // mean the current directory of that drive.
  while (path.size() > 1 && is_separator(path.back()) && path[path.size() - 2] != ':') {
    path.pop_back();
  }
  if (path.empty() || has_nul(path)) throw FileError(win32::error_text(ERROR_PATH_NOT_FOUND));
  if (::CreateDirectoryW(win32::widen(path).c_str(), nullptr)) return;
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND) {
    const std::size_t slash = path.find_last_of("\\/");
    // A separator at position 0, as in "\a", leaves no parent to make. Each parent is shorter than
    // its path, so the recursion ends.
    if (slash != std::string::npos && slash > 0) {
      make_directories(path.substr(0, slash));
      if (::CreateDirectoryW(win32::widen(path).c_str(), nullptr)) return;
      error = ::GetLastError();
    }
  }
  // Another process may have made it meanwhile; whatever stands there must be a folder.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    // Creating a drive root such as "C:\" is refused with access denied although it exists, so
    // that error too is settled by looking at what is there.
    const DWORD found = attributes(path);
    if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY)) return;
  }
  throw FileError(win32::error_text(error));
}

}  // namespace platform

#endif  // _WIN32
