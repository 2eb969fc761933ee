#pragma once

// The size of an image file from its header alone: cheap enough to ask of a thousand files.

#include <string>

namespace img {

struct HeaderSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const HeaderSize&, const HeaderSize&) = default;
};

/// Width and height of the first frame of a PNG, JPEG, BMP, GIF or WebP file at a UTF-8 path,
/// as open_image would decode it, read from the header bytes only (no pixel is decoded); the
/// format is recognised from the content. Safe on any thread. Throws Error when the file cannot
/// be read, is of another format or its header is cut short or damaged.
HeaderSize read_header(const std::string& path);

/// The same for the first bytes of a file (size: how many there are); throws Error as above,
/// "truncated image header" when the bytes end before the size.
HeaderSize parse_header(const unsigned char* data, std::size_t size);

}  // namespace img
