#pragma once

// Computing a lazy libvips pipeline on the calling thread.

#include <atomic>

#include <vips/vips8>

namespace img::detail {

/// Computes every pixel of a lazy image on the calling thread, a strip of rows at a time, into a
/// new image in memory. No thread pool takes part, so a failure is this call's own, and several
/// computations can run at once without touching the library's thread count. Throws
/// vips::VError; throws Stopped, between strips, once *stop (when given) turns true.
vips::VImage computed_here(const vips::VImage& lazy, const std::atomic<bool>* stop = nullptr);

}  // namespace img::detail
