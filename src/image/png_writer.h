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

/// How a PNG's filtered rows are compressed; each gives its own bytes, the same on every run.
enum class PngDeflate {
  /// zlib, in bands of rows that may be compressed in parallel and are joined into one stream.
  bands,
  /// libdeflate, the whole image as one stream: about three times as fast a core, for tiles
  /// encoded a task each. Images over kWholeDeflateBytes fall back to bands.
  whole,
};

/// Filtered bytes above which a `whole` image is compressed in bands, so that the memory of a
/// task stays bounded.
inline constexpr std::size_t kWholeDeflateBytes = std::size_t(32) << 20;

/// The compression for the tiles of an image cut into `tiles` tiles: whole from 4 tiles on,
/// where the tiles themselves keep the workers busy; bands for fewer.
PngDeflate png_deflate_for_grid(std::size_t tiles);

/// Encodes the image as a PNG without metadata (signature, IHDR, IDAT, IEND) into the sink.
/// Grey, grey+alpha, RGB and RGBA keep their 8 or 16 bits; CMYK is written as 8-bit RGB.
/// The rows are filtered and compressed in bands of a fixed number of rows, which `run` may
/// work on in parallel; the bytes are the same whatever `run` does. `run` gets a task for each
/// band at once; each task takes the next band, and the bands reach the sink in order, each as
/// soon as the bands before it are written. A band is taken only within `bands_at_once` (at
/// least 1) of the first not yet written, so memory beyond the image stays that many bands. With
/// `deflate` whole (and an image within kWholeDeflateBytes) an image of up to 256 KiB of filtered
/// rows is compressed on the calling thread, a larger one in parts of whole rows handed to `run`
/// together, each written as an IDAT chunk of the one stream as soon as the parts before it are;
/// the parts depend on the image alone. Throws Error, or whatever the sink throws.
void encode_png(const Image& image, const ByteSink& sink,
                const TaskRunner& run = run_tasks_in_order, std::size_t bands_at_once = 1,
                PngDeflate deflate = PngDeflate::bands);

}  // namespace img
