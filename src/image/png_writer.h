#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "image/byte_sink.h"
#include "image/image.h"

namespace img {

/// Runs every task of the list, possibly several at once, and returns when all have ended.
using TaskRunner = std::function<void(std::vector<std::function<void()>>& tasks)>;

/// Waits until rows [0, n) of an image can be read; false when they never will.
using RowWait = std::function<bool(int n)>;

/// Runs the tasks one after another on the calling thread.
void run_tasks_in_order(std::vector<std::function<void()>>& tasks);

/// Encodes the image as a PNG without metadata (signature, IHDR, IDAT, IEND) into the sink.
/// Grey, grey+alpha, RGB and RGBA keep their 8 or 16 bits; CMYK is written as 8-bit RGB.
/// The rows are filtered and compressed by libdeflate as one zlib stream: up to 256 KiB of
/// filtered rows on the calling thread, more in parts of whole rows of about that size, which
/// `run` gets a task each for and may work on in parallel. Each task takes the next part, and
/// each part reaches the sink as an IDAT chunk of its own as soon as the parts before it are
/// written; a part is taken only within `parts_at_once` (at least 1) of the first not yet
/// written, which bounds the memory beyond the image. The parts depend on the image alone, so
/// the bytes are the same whatever `run` does. `wait`, when given, is called with n before rows
/// [0, n) are read (rows still being decoded); false from it ends the encode with Error.
/// Throws Error, or whatever the sink throws.
void encode_png(const Image& image, const ByteSink& sink,
                const TaskRunner& run = run_tasks_in_order, std::size_t parts_at_once = 1,
                const RowWait& wait = {});

}  // namespace img
