#pragma once

// A baseline JPEG decoded in bands of MCU rows, each band on a thread of its own.
//
// A sequential scan without restart markers is one chain of Huffman codes, which libjpeg reads on
// one thread. Huffman codes fall into step by themselves, though: a reader started at any bit
// soon reads the same codes as the reader that started at the beginning. So the scan is read from
// several points at once, each reader until it meets the next one; where they meet tells where
// every MCU starts and what the DC predictions are there. Each band of MCU rows then becomes a
// JPEG of its own (the file's tables, a first MCU row that brings the DC predictions to their
// values, and the band's bits as they stand), which libjpeg decodes beside the others: the rows
// are the ones libjpeg gives for the whole file.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "image/row_bands.h"

namespace img::detail {

/// How many readers share the scan and how many bands are decoded; 0 leaves it to the cores and
/// the file's size.
struct JpegBandPlan {
  int readers = 0;
  int bands = 0;
};

/// Decodes a baseline Huffman-coded JPEG of 8-bit samples, one or three components (YCbCr,
/// stored as RGB or grey) in one scan without restart markers, at 1/scale of its size (scale 1,
/// 2, 4 or 8), into the buffer `output` gives: width x height pixels of `components` bytes, the
/// size libjpeg gives (its sides rounded up) or those sides rounded down (the rows and columns
/// that fit). False when the file is not of that kind, is too small to gain from bands, or when
/// anything is in doubt (libjpeg warns, the scan does not end with its last MCU, a code is none
/// of its table's): the caller then decodes the file whole, and reports what that finds.
/// `output` may have been called then. A `stop` that becomes true ends the decode soon, with
/// false.
bool decode_jpeg_in_bands(const std::uint8_t* data, std::size_t size, int scale, int width,
                          int height, int components, const std::function<std::uint8_t*()>& output,
                          JpegBandPlan plan = {}, const std::atomic<bool>* stop = nullptr);

/// The readers and bands read the data once more than a single decode: on fewer cores than this
/// they gain too little for the cores they take from the rest of the program (paging held down
/// on two cores waited 186 ms a page with bands, 86 ms without).
constexpr int kMinBandCores = 4;

/// The MCU rows of a picture cut into `wanted` bands or fewer, each of at least two rows (so
/// that a band's primer and rows of context stay a part of it), all but the last as high.
RowBands mcu_row_bands(int mcu_rows, int wanted);

/// One of the few decodes in bands that may run at once, or none when they all run.
class BandDecodeSlot {
 public:
  BandDecodeSlot();
  ~BandDecodeSlot();
  BandDecodeSlot(const BandDecodeSlot&) = delete;
  BandDecodeSlot& operator=(const BandDecodeSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

/// Decodes a band's own JPEG file at 1/scale: its output rows [skip, skip + rows), `stride` bytes
/// each, into `out`, their first `width` pixels each (`scratch` holds a row of `stride` bytes).
/// False when libjpeg refuses or warns, the band is not as expected, or `stop` became true.
bool decode_band_file(const std::atomic<bool>* stop, const std::string& file, int scale, int width,
                      int components, int skip, int rows, std::uint8_t* out, std::size_t stride,
                      std::uint8_t* scratch);

}  // namespace img::detail
