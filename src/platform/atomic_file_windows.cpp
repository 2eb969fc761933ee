// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include <utility>

#include "platform/atomic_file.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

[[noreturn]] void fail(DWORD code) { throw FileError(win32::error_text(code)); }

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// INVALID_HANDLE_VALUE as a number, the value the shared members take for "closed".
constexpr std::intptr_t kClosed = -1;

}  // namespace

// Works by path: the system refuses to rename a folder while a file in it is open for writing.
AtomicFile::AtomicFile(const Folder& folder, const std::string& name)
    : folder_(folder), name_(name), target_path_(folder.native_path() + "\\" + name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temp_candidate(name);
    std::string path = folder.native_path() + "\\" + candidate;
    // CREATE_NEW fails when the name is taken, as O_EXCL does.
    HANDLE file = ::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      temp_path_ = std::move(path);
      temp_name_ = std::move(candidate);
      return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) fail(error);
  }
  fail(ERROR_FILE_EXISTS);
}

void AtomicFile::write(const void* data, std::size_t size) {
  if (handle_ == kClosed) fail(ERROR_INVALID_HANDLE);
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!::WriteFile(as_handle(handle_), p, chunk, &put, nullptr)) fail(::GetLastError());
    if (put == 0) fail(ERROR_WRITE_FAULT);
    p += put;
    size -= put;
  }
}

void AtomicFile::commit() {
  if (handle_ == kClosed) fail(ERROR_INVALID_HANDLE);
  DWORD error = ::CloseHandle(as_handle(std::exchange(handle_, kClosed))) ? 0 : ::GetLastError();
  // Replaces a file or a symbolic link at the target; a link is replaced, not followed.
  if (error == 0 &&
      !::MoveFileExW(win32::widen(temp_path_).c_str(), win32::widen(target_path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
  }
  if (error != 0) {
    discard();
    fail(error);
  }
  temp_name_.clear();
  temp_path_.clear();
}

void AtomicFile::discard() noexcept {
  if (handle_ != kClosed) ::CloseHandle(as_handle(std::exchange(handle_, kClosed)));
  if (!temp_path_.empty()) ::DeleteFileW(win32::widen(std::exchange(temp_path_, {})).c_str());
  temp_name_.clear();
}

// Windows has no file-size signal.
void ignore_file_size_signal() {}

}  // namespace platform

#endif  // _WIN32
