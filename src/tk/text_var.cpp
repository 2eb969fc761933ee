/*
 * Reads and writes one Tcl variable through the interpreter, keeping no copy, so get sees what
 * widgets changed.
 */
#include "tk/text_var.h"

namespace tk {

TextVar::TextVar(Interp& interp, std::string name, std::string_view initial)
    : interp_(&interp), name_(std::move(name)) {
  set(initial);
}

void TextVar::set(std::string_view utf8) { interp_->set_var(name_, Obj(utf8)); }

std::string TextVar::get() const { return interp_->get_var(name_).str(); }

}  // namespace tk
