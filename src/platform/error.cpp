#include "platform/error.h"

#include <cstring>
#include <string>

namespace platform {

namespace {

// strerror_r has two shapes: the POSIX one fills the buffer and returns 0, the GNU one returns
// the text (which may or may not be the buffer). Overloads take whichever the C library has;
// Windows has strerror_s instead.
[[maybe_unused]] std::string pick_text(int result, const char* buffer) {
  return result == 0 ? std::string(buffer) : std::string();
}
[[maybe_unused]] std::string pick_text(const char* text, const char*) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::string error_text(int errno_value) {
  char buffer[256] = {};
#ifdef _WIN32
  std::string text = strerror_s(buffer, sizeof buffer, errno_value) == 0 ? buffer : "";
#else
  std::string text = pick_text(strerror_r(errno_value, buffer, sizeof buffer), buffer);
#endif
  return text.empty() ? "error " + std::to_string(errno_value) : text;
}

void throw_error(int errno_value) { throw FileError(error_text(errno_value), errno_value); }

}  // namespace platform
