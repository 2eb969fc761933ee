#pragma once

#include <string>

namespace platform {

/// The operating system's name as the kernel reports it ("Linux", "Windows", "Darwin", ...).
std::string os_name();

}  // namespace platform
