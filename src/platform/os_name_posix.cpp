// POSIX systems only; Windows gets its own file beside this one.
#ifndef _WIN32

#include <sys/utsname.h>

#include "platform/os_name.h"

namespace platform {

std::string os_name() {
  struct utsname name {};
  if (uname(&name) != 0) return "";
  return name.sysname;
}

}  // namespace platform

#endif  // _WIN32
