// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include "platform/folder.h"
#include "platform/win32_text.h"

namespace platform {

struct Folder::Handle {
  std::string path;
};

Folder::Folder(const std::string& path) {
  const DWORD found = ::GetFileAttributesW(win32::widen(path).c_str());
  if (found == INVALID_FILE_ATTRIBUTES) throw FileError(win32::error_text(::GetLastError()));
  if (!(found & FILE_ATTRIBUTE_DIRECTORY)) throw FileError(win32::error_text(ERROR_DIRECTORY));
  handle_ = std::make_shared<Handle>(Handle{path});
}

const std::string& Folder::native_path() const { return handle_->path; }

// Files are made by path here, so a link is followed as any path is.
bool Folder::through_link() const { return false; }

void Folder::check_in_place() const {}

int Folder::descriptor() const { return -1; }

bool remove_regular_file(const Folder& folder, const std::string& name) noexcept {
  try {
    const std::wstring path = win32::widen(folder.native_path() + "\\" + name);
    const DWORD found = ::GetFileAttributesW(path.c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return false;
    if (found & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return ::DeleteFileW(path.c_str()) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace platform

#endif  // _WIN32
