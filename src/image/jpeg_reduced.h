#pragma once

// A baseline JPEG at a quarter or an eighth of its size from the coefficients its scan's readers
// keep.
//
// At a reduced size libjpeg makes each block's pixels from a few of its coefficients: one pixel
// from the DC coefficient alone (dequantised, divided by eight and rounded), 2x2 pixels from 25
// of them (rows and columns 0, 1, 3, 5 and 7), 4x4 pixels from 49. At 1/8 a block of luma becomes
// one pixel, and a block of chroma sampled at half the rate across and down (4:2:0) 2x2, so that
// its upsampling need not double them; at 1/4 a block of luma becomes 2x2 and one of 4:2:0's
// chroma 4x4. The scan's readers, reading it side by side from several points, keep each block's
// DC difference and those coefficients as they go, which is the whole of the decode: the Huffman
// codes are read once, on every core, where libjpeg reads them on one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace img::detail {

/// Decodes a JPEG of the kind decode_jpeg_in_bands takes (baseline Huffman codes, 8-bit samples,
/// one or three components in one scan without restart markers) at 1/scale of its size (4 or 8)
/// into the buffer `output` gives: width x height pixels of `components` bytes (RGB or grey),
/// libjpeg's own reduced decode, its sides rounded up or down. False when libjpeg would upsample
/// a component otherwise than by repeating its pixels or, at 1/4, doubling them across with its
/// triangle filter (4:4:0 and 4:1:1 at 1/4), or when anything is in doubt (a code none of its
/// table's, the scan not ending with its last MCU): the caller then decodes the file otherwise,
/// and reports what that finds. `output` may have been called then. `readers` 0 leaves their
/// number to the cores and the scan's size. A `stop` that becomes true ends the decode soon,
/// with false.
bool decode_jpeg_reduced(const std::uint8_t* data, std::size_t size, int scale, int width,
                         int height, int components, const std::function<std::uint8_t*()>& output,
                         int readers = 0, const std::atomic<bool>* stop = nullptr);

}  // namespace img::detail
