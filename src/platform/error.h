#pragma once

// The one error type of the platform layer and the one place that turns a system error number
// into text.

#include <stdexcept>
#include <string>

#include "base/failure_cause.h"

namespace platform {

/// A failed system call; what() is the system's reason in one line ("Permission denied").
class FileError : public std::runtime_error {
 public:
  /// code: the POSIX error number the failure stands for, 0 when none fits.
  explicit FileError(const std::string& what, int code = 0)
      : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }
  base::FailureCause cause() const { return base::cause_of_errno(code_); }

 private:
  int code_;
};

/// The system's text for an errno value ("No such file or directory"); safe from any thread.
std::string error_text(int errno_value);

/// Throws FileError with error_text(errno_value).
[[noreturn]] void throw_error(int errno_value);

}  // namespace platform
