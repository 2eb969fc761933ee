#pragma once

// The file reads of the image layer, through the platform layer's input file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glib.h>

namespace platform {
class InputFile;
}

namespace img::detail {

/// A file's bytes, allocated the way a VipsBlob frees them.
struct FileBytes {
  std::unique_ptr<std::uint8_t, decltype(&g_free)> data{nullptr, &g_free};
  std::size_t size = 0;
  /// The size of the whole file, which may be more than was read.
  std::uint64_t file_size = 0;
};

/// How many bytes of a file to read, given its first bytes (at most kHeadBytes of them) and its
/// size; throws img::Error to read no further.
using ReadLimit = std::function<std::uint64_t(const std::uint8_t* head, std::size_t size,
                                              std::uint64_t file_size)>;

/// The bytes read before ReadLimit decides.
inline constexpr std::size_t kHeadBytes = 64 * 1024;

/// Reads a regular file at a UTF-8 path (never waiting on a FIFO or device) as far as `limit`
/// allows; throws img::Error with the system's reason, "not a regular file" or "empty file".
FileBytes read_regular_file(const std::string& path, const ReadLimit& limit);
/// Opens a regular file at a UTF-8 path for reading (never waiting on a FIFO or device); throws
/// img::Error as read_regular_file does.
std::unique_ptr<platform::InputFile> open_regular_file(const std::string& path);

/// The same as read_regular_file, letting the platform's FileError through.
FileBytes read_file(const std::string& path, const ReadLimit& limit);

}  // namespace img::detail
