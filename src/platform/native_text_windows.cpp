// Windows only: the system's wide-character calls take UTF-16, which the other platform files
// make from UTF-8 themselves, so no byte encoding stands between the program and the system.
#ifdef _WIN32

#include "platform/native_text.h"

namespace platform {

void set_native_encoding(std::string_view) {}

std::string native_encoding() { return "utf-8"; }

std::string to_native(std::string_view utf8) { return std::string(utf8); }

std::string from_native(std::string_view native) { return std::string(native); }

}  // namespace platform

#endif  // _WIN32
