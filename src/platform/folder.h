#pragma once

// A folder held open, so that files are made, renamed and removed in that folder itself, not in
// whatever stands at its path at the time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"

namespace platform {

/// An open folder; copies share it. POSIX systems hold a descriptor and work relative to it;
/// Windows works by path (a folder with files open in it cannot be renamed there anyway).
class Folder {
 public:
  /// Opens the folder at path (UTF-8); a symbolic link as its last component is followed and
  /// noted. Throws FileError ("No such file or directory", "Not a directory", ...).
  explicit Folder(const std::string& path);

  /// The path it was opened at, in the system's encoding.
  const std::string& native_path() const;
  /// Whether the path's last component was a symbolic link to the folder.
  bool through_link() const;
  /// Throws FileError when the path no longer leads to this folder (moved away or replaced):
  /// "Not a directory" when something else stands there, else "No such file or directory".
  void check_in_place() const;
  /// The descriptor files are made relative to; -1 on Windows.
  int descriptor() const;

 private:
  struct Handle;
  std::shared_ptr<const Handle> handle_;
};

/// Removes the regular file of that name in the folder; a link, a folder or anything else of
/// that name stays. Returns whether a file was removed; never fails.
bool remove_regular_file(const Folder& folder, const std::string& name) noexcept;

}  // namespace platform
