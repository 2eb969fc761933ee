// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include "platform/machine.h"
#include "platform/win32_text.h"

namespace platform {

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::uint64_t>(status.ullTotalPhys);
}

}  // namespace platform

#endif  // _WIN32
