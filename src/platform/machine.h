#pragma once

// Facts about the machine the program runs on.

#include <cstdint>

namespace platform {

/// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory();

}  // namespace platform
