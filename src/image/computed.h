#pragma once

// A libvips image's pixels: held in memory already, or computed on the calling thread.

#include <atomic>
#include <cstdint>

#include <vips/vips8>

namespace img::detail {

/// The first pixel of an image whose pixels are held in memory, row after row; null for an
/// image computed on demand.
const std::uint8_t* memory_pixels(const vips::VImage& image);

/// Computes every pixel of a lazy image on the calling thread, a strip of rows at a time, into a
/// new image in memory. No thread pool takes part, so a failure is this call's own, and several
/// computations can run at once without touching the library's thread count. Throws
/// vips::VError; throws Stopped, between strips, once *stop (when given) turns true.
vips::VImage computed_here(const vips::VImage& lazy, const std::atomic<bool>* stop = nullptr);

}  // namespace img::detail
