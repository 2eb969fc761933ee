#pragma once

#include <string>
#include <string_view>

#include "tk/interp.h"

namespace tk {

/// A global Tcl variable that labels and entries show through -textvariable.
class TextVar {
 public:
  /// Creates the variable (its namespace must exist) with an initial text.
  TextVar(Interp& interp, std::string name, std::string_view initial);

  const std::string& name() const { return name_; }
  void set(std::string_view utf8);
  std::string get() const;

 private:
  Interp* interp_;
  std::string name_;
};

}  // namespace tk
