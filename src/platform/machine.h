#pragma once

// Facts about the machine the program runs on.

#include <cstdint>

namespace platform {

/// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory();

/// Whether the process's standard error is a terminal (not a file or a pipe).
bool standard_error_is_terminal();

}  // namespace platform
