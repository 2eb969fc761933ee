#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "image/byte_sink.h"
#include "image/image.h"

namespace img {

/// Runs every task of the list, possibly several at once, and returns when all have ended.
using TaskRunner = std::function<void(std::vector<std::function<void()>>& tasks)>;

/// Runs the tasks one after another on the calling thread.
void run_tasks_in_order(std::vector<std::function<void()>>& tasks);

/// Encodes the image as a PNG without metadata (signature, IHDR, IDAT, IEND) into the sink.
/// Grey, grey+alpha, RGB and RGBA keep their 8 or 16 bits; CMYK is written as 8-bit RGB.
/// The rows are filtered and compressed in bands of a fixed number of rows, which `run` may
/// work on in parallel; the bytes are the same whatever `run` does. Bands reach the sink in
/// order as they are done; `bands_at_once` (at least 1) are handed to `run` together, so memory
/// beyond the image stays that many bands. Throws Error, or
/// whatever the sink throws.
void encode_png(const Image& image, const ByteSink& sink,
                const TaskRunner& run = run_tasks_in_order, std::size_t bands_at_once = 1);

}  // namespace img
