#pragma once

// The file reads of the image layer; one source file per platform implements them.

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

}  // namespace img::detail
