#pragma once

// A plain PNG decoded whole with libdeflate, which inflates two to three times as fast as the
// zlib stream the library's loader reads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace img::detail {

/// The bytes decode_png_whole asks of `buffer` for an image of that size: its pixels and a byte
/// a row more (each row's filter byte, taken out in place).
std::size_t png_buffer_bytes(int width, int height, int channels, int bytes_per_sample);

/// Decodes a PNG of 8 or 16 bits a sample, grey, grey with alpha, RGB or RGBA, not interlaced and
/// without a transparency chunk, of width x height pixels of `channels` samples, into the buffer
/// that `buffer` gives (png_buffer_bytes of them): its first width x height x channels samples
/// are the pixels, 16-bit samples in the machine's order. False when the file is of another kind
/// or anything in it is in doubt (a chunk's checksum, an unknown critical chunk, the image data's
/// length or checksum, a filter): the caller then decodes the file with the library's loader,
/// which reports what it finds. `buffer` may have been called then. A `stop` that becomes true
/// ends the decode before or after the inflate, with false.
bool decode_png_whole(const std::uint8_t* data, std::size_t size, int width, int height,
                      int channels, int bytes_per_sample,
                      const std::function<std::uint8_t*()>& buffer,
                      const std::atomic<bool>* stop = nullptr);

}  // namespace img::detail
