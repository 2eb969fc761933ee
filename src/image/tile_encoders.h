#pragma once

// Tiles as JPEG or WebP, encoded by libjpeg and libwebp on the calling thread, and the colour
// facts of a source that every tile keeps: its ICC profile and its resolution, nothing else.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/byte_sink.h"
#include "image/image.h"
#include "image/png_writer.h"

namespace img {

/// What of a source's metadata its tiles carry.
struct TileMetadata {
  std::vector<std::uint8_t> icc;  // the ICC profile, empty when none
  /// Pixels per millimetre across and down, when the source says more than the 72 dpi every
  /// reader assumes without it.
  std::optional<double> xres, yres;
  bool operator==(const TileMetadata&) const = default;
};

/// The ICC profile and resolution of a decoded image (a CMYK profile is dropped: tiles are
/// written as RGB). Never fails.
TileMetadata metadata_of(const Image& image);

/// Encodes the tile as a baseline JPEG of quality 1-100, chroma halved both ways, with the
/// profile in APP2 and the resolution in the JFIF header; alpha is composited on white, 16-bit
/// and CMYK become 8-bit RGB (or grey). A tile of 4 MP or more is compressed in bands of rows
/// through `run`, each a restart interval. Throws Error, or whatever the sink throws.
void encode_jpeg(const Image& tile, int quality, const TileMetadata& metadata, const ByteSink& sink,
                 const TaskRunner& run = run_tasks_in_order);

/// Encodes the tile as WebP, lossless or of quality 1-100, with the profile in an ICCP chunk;
/// alpha is kept. Throws Error (also for a side over 16383), or whatever the sink throws.
void encode_webp(const Image& tile, int quality, bool lossless, const TileMetadata& metadata,
                 const ByteSink& sink);

/// encode_png with an iCCP chunk for the profile and a pHYs chunk for the resolution after the
/// header; without either the bytes are encode_png's. Throws Error, or whatever the sink throws.
void encode_png_with_metadata(const Image& tile, const TileMetadata& metadata, const ByteSink& sink,
                              const TaskRunner& run = run_tasks_in_order,
                              std::size_t parts_at_once = 1, const RowWait& wait = {});

}  // namespace img
