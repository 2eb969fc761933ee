// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include <cerrno>

#include "platform/error.h"
#include "platform/input_file.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Gives the exception an errno value beside the Windows text for the two cases it maps, not found
// and access denied; other codes carry 0.
[[noreturn]] void fail(DWORD code) {
  int posix = 0;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      posix = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
      posix = EACCES;
      break;
    default:
      break;
  }
  throw FileError(win32::error_text(code), posix);
}

}  // namespace

InputFile::InputFile(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is told apart by its kind.
  HANDLE file = ::CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(::GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  // A pipe or console stays open and readable, with kind other and size 0. The handle is already
  // stored, so the destructor closes it after this early return.
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info)) {
    kind_ = FileKind::other;
    return;
  }
  kind_ =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory : FileKind::regular;
  size_ = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// When the constructor throws, this does not run; that happens only before a handle has been
// obtained.
InputFile::~InputFile() {
  if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

std::size_t InputFile::read(void* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count: a plain cast would turn a 4 GiB request into 0, which looks
  // like the end of the file. Larger requests are cut to 1 GiB, so callers must loop until 0 comes
  // back.
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
  if (!::ReadFile(as_handle(handle_), buffer, chunk, &got, nullptr)) fail(::GetLastError());
  return std::size_t(got);
}

}  // namespace platform

#endif  // _WIN32
