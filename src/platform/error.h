#pragma once

// The one error type of the platform layer and the one place that turns a system error number
// into text.

#include <stdexcept>
#include <string>

namespace platform {

/// A failed system call; what() is the system's reason in one line ("Permission denied").
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The system's text for an errno value ("No such file or directory"); safe from any thread.
std::string error_text(int errno_value);

/// Throws FileError with error_text(errno_value).
[[noreturn]] void throw_error(int errno_value);

}  // namespace platform
