#pragma once

// A baseline JPEG's scan read from several points at once.
//
// A sequential scan without restart markers is one chain of Huffman codes, which libjpeg reads on
// one thread. Huffman codes fall into step by themselves, though: a reader started at any bit
// soon reads the same codes as the reader that started at the beginning. So the scan is read from
// several points at once, each reader until it meets the next one; where they meet tells where
// every MCU starts and what the DC predictions are there.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/jpeg_coding.h"

namespace img::detail {

// The scan as the readers and the bands need it.
struct Scan {
  int width = 0, height = 0;
  int components = 0;
  std::array<Huffman, 4> dc_tables, ac_tables;
  // Of each block of an MCU, in the order the scan codes them: its tables and its component.
  int blocks = 0;
  std::array<int, kMaxMcuBlocks> dc{}, ac{}, component{};
  std::array<int, 3> blocks_of{};  // blocks of each component in an MCU
  int mcu_height = 0;              // in pixels
  int mcus_per_row = 0, mcu_rows = 0;
  // Some component has fewer rows than the frame: libjpeg's upsampling then reads a row of it
  // above and below, and a band is decoded with an MCU row more on either side.
  bool vertical_context = false;
  std::size_t height_at = 0;  // offset of the frame header's height in the file
  std::size_t data_at = 0, data_end = 0;
};

/// The frame and scan of a baseline or extended Huffman-coded JPEG of 8-bit samples, one or three
/// components in one scan without restart markers, followed by nothing but the end of the image;
/// nothing when the file is anything else.
std::optional<Scan> parse(const std::uint8_t* data, std::size_t size);

// The scan's bits, stuffed zero bytes taken out, with zeros after them.
struct ScanBits {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;  // without the zeros
};

/// The scan's `size` bytes at `data` without their stuffed zeros; `parts` threads share the work.
ScanBits unstuffed(const std::uint8_t* data, std::size_t size, int parts);

/// What readers keep of each MCU they read: the DC difference of every block, and of the blocks
/// marked the coefficients a reduction to 2x2 pixels reads (rows and columns 0, 1, 3, 5 and 7)
/// or to 4x4 (rows and columns 0 to 7 but 4), row by row, each MCU's numbers in that order.
struct Keep {
  enum Coefficients : std::uint8_t { kNone = 0, kFor2x2 = 25, kFor4x4 = 49 };
  std::array<Coefficients, kMaxMcuBlocks> coefficients{};
  // The numbers kept of an MCU of `blocks` blocks.
  int per_mcu(int blocks) const {
    int count = blocks;
    for (int b = 0; b < blocks; ++b) count += coefficients[std::size_t(b)];
    return count;
  }
};

// Where an MCU starts, and the sums of the DC differences of each component before it.
// The sums wrap around as unsigned numbers: their differences are what counts, and the image's
// predictions are small.
struct Mark {
  std::uint64_t at;
  std::array<std::uint32_t, 3> dc;
};
using Sums = std::array<std::uint32_t, 3>;

// The readers' marks joined: where each MCU of the image starts, with its DC predictions.
class Joined {
 public:
  struct Reader {
    std::vector<Mark> marks;
    // What was kept of each MCU read from marks[0] on, when anything is.
    std::vector<std::int16_t> kept;
    std::int64_t offset = 0;  // the image's MCU index of marks[0]
    std::size_t first = 0, last = 0;
    Sums base{};  // image DC prediction minus the mark's sum
  };
  std::vector<Reader> readers;

  // The mark of the image's MCU `index` (0 to all MCUs, the last one where the scan ends).
  Mark at(std::int64_t index) const {
    for (const Reader& r : readers) {
      if (index >= r.offset + std::int64_t(r.first) && index <= r.offset + std::int64_t(r.last)) {
        Mark mark = r.marks[std::size_t(index - r.offset)];
        for (std::size_t c = 0; c < 3; ++c) mark.dc[c] += r.base[c];
        return mark;
      }
    }
    return {};
  }
};

/// The scan read by `count` readers side by side and joined; nothing when they do not meet, a
/// code is none of its table's, or the scan does not end with the frame's last MCU. With
/// `keep`, each reader also keeps what it says of every MCU it read.
std::optional<Joined> read_scan(const Scan& scan, const std::uint8_t* bits, std::uint64_t total,
                                int count, const std::atomic<bool>* stop,
                                const Keep* keep = nullptr);

}  // namespace img::detail
