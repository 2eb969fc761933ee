#pragma once

// The few file-system calls of the export that must report the system's own one-line reason and
// must not leave half-written files behind.

#include <stdexcept>
#include <string>

namespace platform {

/// A failed file-system call; what() is the system's reason in one line ("Permission denied").
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Creates the folder with any missing parents; an existing folder (or a link to one) is fine.
/// Throws FileError ("File exists" when something else stands there, "Not a directory", ...).
void make_directories(const std::string& path);

/// Creates a new empty file of a name no one else has, ".{name}.tmp-XXXXXX", in folder, and
/// returns its path; meant to be written and then renamed to name. Throws FileError.
std::string create_temp_file(const std::string& folder, const std::string& name);

/// Renames from to to, atomically replacing a file or symbolic link standing there (a link is
/// replaced itself, never written through). Throws FileError.
void replace_file(const std::string& from, const std::string& to);

/// Removes a file if it is there; never fails.
void remove_file(const std::string& path) noexcept;

/// Lets a write beyond the process's file-size limit fail with "File too large" in place of
/// the signal that ends the process. Only the first call does anything; safe from any thread.
void ignore_file_size_signal();

}  // namespace platform
