// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/machine.h"
#include "platform/win32_text.h"

namespace platform {

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::uint64_t>(status.ullTotalPhys);
}

void limit_allocator_arenas(int) {}

unsigned usable_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

bool standard_error_is_terminal() { return ::_isatty(::_fileno(stderr)) != 0; }

}  // namespace platform

#endif  // _WIN32
