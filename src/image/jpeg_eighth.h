#pragma once

// A baseline JPEG at an eighth of its size from its DC coefficients alone.
//
// At 1/8 libjpeg makes one pixel of each block from its DC coefficient (dequantised, divided by
// eight and rounded), so a view or a thumbnail at that size needs no AC coefficient, only where
// every block starts. The scan's readers find that side by side and keep each block's DC
// difference as they go, which is the whole of the decode: the Huffman codes are read once,
// on every core, where libjpeg reads them on one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace img::detail {

/// Decodes a JPEG of the kind decode_jpeg_in_bands takes (baseline Huffman codes, 8-bit samples,
/// one or three components in one scan without restart markers) at 1/8 of its size into the
/// buffer `output` gives: width x height pixels of `components` bytes (RGB or grey), libjpeg's
/// own reduced decode, its sides rounded up or down. Only for files whose every component libjpeg
/// reduces to a pixel a block (4:4:4, 4:2:2, 4:4:0, grey): where it reduces a component to 2x2
/// pixels from its AC coefficients (the chroma of 4:2:0), false. False also when anything is in
/// doubt (a code none of its table's, the scan not ending with its last MCU): the caller then
/// decodes the file otherwise, and reports what that finds. `output` may have been called then.
/// `readers` 0 leaves their number to the cores and the scan's size. A `stop` that becomes true
/// ends the decode soon, with false.
bool decode_jpeg_eighth(const std::uint8_t* data, std::size_t size, int width, int height,
                        int components, const std::function<std::uint8_t*()>& output,
                        int readers = 0, const std::atomic<bool>* stop = nullptr);

}  // namespace img::detail
