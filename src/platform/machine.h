#pragma once

// Facts about the machine the program runs on.

#include <cstdint>

namespace platform {

/// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory();

/// Makes the C library's allocator keep at most `arenas` pools of freed memory, in place of one
/// per thread that allocated (with many threads those hold hundreds of MB that the process no
/// longer uses). Call before other threads start; nothing where the library has no such limit.
void limit_allocator_arenas(int arenas);

/// The processors this process may run on (its affinity, as `taskset` sets it), at least 1.
unsigned usable_cores();

/// Whether the process's standard error is a terminal (not a file or a pipe).
bool standard_error_is_terminal();

}  // namespace platform
