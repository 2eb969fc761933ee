#pragma once

// A baseline JPEG at an eighth of its size from the coefficients its scan's readers keep.
//
// At 1/8 libjpeg makes one pixel of a block from its DC coefficient (dequantised, divided by eight
// and rounded), and 2x2 pixels of a block of a component sampled at half the rate across and down
// (the chroma of 4:2:0) from 25 of its coefficients, so that its upsampling need not double them.
// The scan's readers, reading it side by side from several points, keep each block's DC
// difference and those coefficients as they go, which is the whole of the decode: the Huffman
// codes are read once, on every core, where libjpeg reads them on one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace img::detail {

/// Decodes a JPEG of the kind decode_jpeg_in_bands takes (baseline Huffman codes, 8-bit samples,
/// one or three components in one scan without restart markers) at 1/8 of its size into the
/// buffer `output` gives: width x height pixels of `components` bytes (RGB or grey), libjpeg's
/// own reduced decode, its sides rounded up or down. False when libjpeg would reduce a block to
/// more than 2x2 pixels (no interleaved scan's sampling asks for that), or when anything is in
/// doubt (a code none of its table's, the scan not ending with its last MCU): the caller then
/// decodes the file otherwise, and reports what that finds. `output` may have been called then.
/// `readers` 0 leaves their number to the cores and the scan's size. A `stop` that becomes true
/// ends the decode soon, with false.
bool decode_jpeg_eighth(const std::uint8_t* data, std::size_t size, int width, int height,
                        int components, const std::function<std::uint8_t*()>& output,
                        int readers = 0, const std::atomic<bool>* stop = nullptr);

}  // namespace img::detail
