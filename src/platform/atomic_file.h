#pragma once

// A file that appears under its name complete or not at all: written under a temporary name in
// the same folder, then renamed over the target in one step.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error.h"

namespace platform {

class AtomicFile {
 public:
  /// Creates a new file of a name no one else has, ".{name}.tmp-XXXXXX", in folder, to become
  /// folder/name on commit. Throws FileError.
  AtomicFile(const std::string& folder, const std::string& name);
  /// Discards the file unless it was committed.
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends all bytes. Throws FileError ("No space left on device", "File too large", ...).
  void write(const void* data, std::size_t size);

  /// Closes the file and renames it over folder/name, replacing a file or a symbolic link there
  /// (a link is replaced itself, never written through). On failure the file is discarded, what
  /// stood at the target stays, and FileError is thrown.
  void commit();

  /// Closes and removes the temporary file; nothing changes at the target. Never fails.
  void discard() noexcept;

  /// The temporary file's path while it is open, else empty.
  const std::string& temp_path() const { return temp_path_; }
  /// The path the file takes on commit.
  const std::string& target_path() const { return target_path_; }

 private:
  /// A fresh random name ".{name}.tmp-XXXXXX" in folder, for one attempt to create it.
  static std::string temp_candidate(const std::string& folder, const std::string& name,
                                    char separator);

  std::string temp_path_;
  std::string target_path_;
  // A POSIX descriptor or a Windows HANDLE, as the platform's file keeps it; -1 when closed.
  std::intptr_t handle_ = -1;
};

/// Lets a write beyond the process's file-size limit fail with "File too large" in place of
/// the signal that ends the process. Only the first call does anything; safe from any thread.
void ignore_file_size_signal();

}  // namespace platform
