#pragma once

// The project's JPEG decoders in parts, tried in the order the image layer and the batch mode's
// early decode both try them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace img {
class RowGate;
}

namespace img::detail {

/// Decodes a JPEG of one or three 8-bit components at 1/scale (1, 2, 4 or 8) into the buffer
/// `output` gives (width x height pixels of `components` bytes, libjpeg's own pixels) with the
/// first of the decoders in parts that takes it: at an eighth, and at a quarter below the cores
/// the bands need, from the coefficients the scan's readers keep; a progressive file a scan on
/// each thread; a progressive file of full-size components a component on each thread (full
/// size only); a baseline file in bands of rows. False when none takes it, or anything is in
/// doubt: the caller then decodes the file whole and reports what that finds. `output` may be
/// called more than once and must give the same buffer each time; a `stop` that becomes true
/// ends the decode soon, with false. `rows`, when given, is told of bands of rows as a decoder
/// writes them; once any were, no other decoder is tried (readers may be reading them), and the
/// verdict is the caller's to give.
bool decode_jpeg_in_parts(const std::uint8_t* data, std::size_t size, int scale, int width,
                          int height, int components, const std::function<std::uint8_t*()>& output,
                          const std::atomic<bool>* stop = nullptr, RowGate* rows = nullptr);

}  // namespace img::detail
