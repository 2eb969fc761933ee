/*
 * Answers each question about the machine with a fresh system or library call and keeps no state
 * of its own. With glibc it also caps malloc's arenas and counts cores from the affinity mask;
 * elsewhere the cap does nothing.
 */
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

#include "platform/machine.h"

namespace platform {

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void limit_allocator_arenas(int arenas) {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
#endif
}

unsigned usable_cores() {
#if defined(__GLIBC__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // A kernel mask larger than cpu_set_t makes this call fail; the count then comes from
  // hardware_concurrency, whose 0 for unknown is raised to 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
