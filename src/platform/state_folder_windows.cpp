// Windows only.
#ifdef _WIN32

#include <cstdlib>
#include <string>

#include "platform/state_folder.h"
#include "platform/win32_text.h"

namespace platform {

// Builds the path from LOCALAPPDATA, read as wide text and narrowed to UTF-8; unset or empty
// yields an empty string.
std::string state_folder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !*local) return {};
  return win32::narrow(local) + "\\image-splitter";
}

}  // namespace platform

#endif  // _WIN32
