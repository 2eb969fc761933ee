// Windows only; POSIX systems get their own file beside this one.
#ifdef _WIN32

#include "platform/os_name.h"

namespace platform {

std::string os_name() { return "Windows"; }

}  // namespace platform

#endif  // _WIN32
