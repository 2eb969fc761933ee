#pragma once

// The file calls of the image layer; one source file per platform implements them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <glib.h>

namespace img::detail {

/// A file's bytes, allocated the way a VipsBlob frees them.
struct FileBytes {
  std::unique_ptr<std::uint8_t, decltype(&g_free)> data{nullptr, &g_free};
  std::size_t size = 0;
};

/// Reads a whole regular file (never waiting on a FIFO or device); throws img::Error with the
/// system's reason, "not a regular file", "empty file" or "file too large: N bytes".
FileBytes read_regular_file(const std::string& native_path, std::uint64_t max_bytes);

/// Reads at most max_bytes from the start of a regular file (all of a shorter one); throws
/// img::Error as read_regular_file does.
FileBytes read_file_head(const std::string& native_path, std::size_t max_bytes);

/// A file created or truncated for writing. Failures give img::Error with the system's reason.
class OutputFile {
 public:
  explicit OutputFile(const std::string& native_path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Writes all bytes; false on failure, with the reason kept for error().
  bool write_all(const void* data, std::size_t size);
  /// The system's reason for the last failed write, or 0.
  int error() const { return error_; }
  /// Closes the file; throws on failure, after removing it.
  void close();
  /// Closes and removes the file: a half-written PNG would load as a damaged but valid-looking one.
  void discard() noexcept;

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace img::detail
