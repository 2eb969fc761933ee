#pragma once

// A progressive JPEG decoded with every scan on a thread of its own, then in bands of rows.
//
// libjpeg reads a progressive file's scans one after another on one thread before it shows a
// pixel. A scan needs only the rows the scans before it have read of its components, though, so
// every scan is read at once, each a little behind the one before it. The coefficients are then
// coded again as baseline bands of MCU rows, each a JPEG of its own with the file's quantisation
// tables, which libjpeg decodes beside the others as soon as every scan has passed their rows:
// the coefficients are the same, so the rows are the ones libjpeg gives for the whole file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace img {
class RowGate;
}

namespace img::detail {

/// Decodes a progressive Huffman-coded JPEG of 8-bit samples, one or three components (YCbCr,
/// stored as RGB or grey), without restart markers and with every coefficient of every
/// component refined to its last bit, at 1/scale of its size (scale 1, 2, 4 or 8), into the
/// buffer `output` gives: width x height pixels of `components` bytes, the size libjpeg gives
/// (its sides rounded up) or those sides rounded down. False when the file is not of that kind,
/// is too small to gain from it, or when anything is in doubt (a code is none of its table's, a
/// scan runs past its data or leaves bytes unread, the progression is one libjpeg warns of, a
/// coefficient does not fit a baseline code): the caller then decodes the file whole, and
/// reports what that finds. `output` may have been called then. `bands` above 0 decodes in that
/// many bands whatever the size and the cores. A `stop` that becomes true ends the decode soon,
/// with false. `rows`, when given, is told of each band of rows as it is written (the verdict
/// is the caller's to give).
bool decode_progressive_jpeg(const std::uint8_t* data, std::size_t size, int scale, int width,
                             int height, int components,
                             const std::function<std::uint8_t*()>& output, int bands = 0,
                             const std::atomic<bool>* stop = nullptr, RowGate* rows = nullptr);

}  // namespace img::detail
