#pragma once

// The program holds every text, paths included, as UTF-8. The system's calls take paths in the
// system's own encoding: this is the one place that converts between the two.

#include <string>
#include <string_view>

namespace platform {

/// Chooses the encoding of file names by its name ("utf-8", "cp936", "iso8859-1", ...; letter
/// case and dashes do not matter). UTF-8 until called; an encoding the system cannot convert
/// is taken as UTF-8. Call once at start-up, before any other thread runs.
void set_native_encoding(std::string_view name);

/// The name last given to set_native_encoding, "utf-8" by default.
std::string native_encoding();

/// A UTF-8 path in the system's encoding for file names; text that cannot be converted stays
/// as it is.
std::string to_native(std::string_view utf8);

/// A file name the system gave, as UTF-8; bytes that cannot be converted stay as they are.
std::string from_native(std::string_view native);

}  // namespace platform
