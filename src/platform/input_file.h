#pragma once

// A file opened for reading, never waiting on a FIFO or a device: the image layer reads its
// inputs through it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace platform {

class InputFile {
 public:
  /// Opens the UTF-8 path for reading. Throws FileError with the system's reason.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// What the open file is (regular, directory or other) and its size in bytes.
  FileKind kind() const { return kind_; }
  std::uint64_t size() const { return size_; }

  /// Reads up to `size` bytes; returns how many, 0 at the end. Throws FileError.
  std::size_t read(void* buffer, std::size_t size);

 private:
  std::intptr_t handle_ = -1;
  FileKind kind_ = FileKind::other;
  std::uint64_t size_ = 0;
};

}  // namespace platform
