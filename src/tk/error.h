#pragma once

#include <stdexcept>

namespace tk {

/// A failed Tcl call; what() is the interpreter's result.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tk
