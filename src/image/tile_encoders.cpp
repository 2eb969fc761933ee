#include "image/tile_encoders.h"

#include <cmath>
#include <cstring>
#include <string>

#include <zlib.h>

#include "image/vips_error.h"

namespace img {

namespace {

// libvips gives a source without a stated resolution 72 dpi, which every reader assumes anyway.
constexpr double kDefaultPixelsPerMm = 72.0 / 25.4;

bool is_default_resolution(double pixels_per_mm) {
  return std::fabs(pixels_per_mm - kDefaultPixelsPerMm) < 1e-3;
}

// The tile with no metadata but what the saver is to write, as 8-bit pixels it takes.
vips::VImage saveable(const vips::VImage& tile, bool flatten_on_white, const TileMetadata& meta) {
  vips::VImage out = tile;
  if (out.interpretation() == VIPS_INTERPRETATION_CMYK) {
    out = out.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  const bool sixteen = out.format() == VIPS_FORMAT_USHORT;
  if (flatten_on_white && (out.bands() == 2 || out.bands() == 4)) {
    const double white = sixteen ? 65535.0 : 255.0;
    out = out.flatten(vips::VImage::option()
                          ->set("background", std::vector<double>(out.bands() - 1, white))
                          ->set("max_alpha", white));
  }
  if (sixteen) {
    const bool grey = out.bands() <= 2;
    out = out.colourspace(grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  }
  if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
  out = out.copy();
  char** fields = vips_image_get_fields(out.get_image());
  for (char** field = fields; *field != nullptr; ++field) out.remove(*field);
  g_strfreev(fields);
  if (!meta.icc.empty()) {
    out.set(VIPS_META_ICC_NAME, nullptr, const_cast<std::uint8_t*>(meta.icc.data()),
            meta.icc.size());
  }
  const double xres = meta.xres.value_or(kDefaultPixelsPerMm);
  const double yres = meta.yres.value_or(kDefaultPixelsPerMm);
  out = out.copy(vips::VImage::option()->set("xres", xres)->set("yres", yres));
  return out;
}

void send_blob(VipsBlob* blob, const ByteSink& sink) {
  std::size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  try {
    sink(static_cast<const std::uint8_t*>(data), size);
  } catch (...) {
    vips_area_unref(VIPS_AREA(blob));
    throw;
  }
  vips_area_unref(VIPS_AREA(blob));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string png_chunk(const char* type, const std::string& data) {
  std::string chunk;
  put_u32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4));
  put_u32(chunk, static_cast<std::uint32_t>(crc));
  return chunk;
}

std::string png_metadata_chunks(const TileMetadata& meta) {
  std::string chunks;
  if (!meta.icc.empty()) {
    uLongf size = compressBound(uLong(meta.icc.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, meta.icc.data(),
                  uLong(meta.icc.size()), Z_BEST_COMPRESSION) != Z_OK) {
      throw Error("could not compress the colour profile");
    }
    packed.resize(size);
    // Profile name, its terminator, then compression method 0 (deflate).
    chunks += png_chunk("iCCP", std::string("icc") + '\0' + '\0' + packed);
  }
  if (meta.xres || meta.yres) {
    std::string phys;
    put_u32(phys, std::uint32_t(std::lround(meta.xres.value_or(kDefaultPixelsPerMm) * 1000.0)));
    put_u32(phys, std::uint32_t(std::lround(meta.yres.value_or(kDefaultPixelsPerMm) * 1000.0)));
    phys += '\1';  // the unit is the metre
    chunks += png_chunk("pHYs", phys);
  }
  return chunks;
}

}  // namespace

TileMetadata metadata_of(const Image& image) {
  TileMetadata meta;
  const vips::VImage& v = image.vips();
  if (v.interpretation() != VIPS_INTERPRETATION_CMYK &&
      vips_image_get_typeof(v.get_image(), VIPS_META_ICC_NAME) != 0) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (vips_image_get_blob(v.get_image(), VIPS_META_ICC_NAME, &data, &size) == 0 && size > 0) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      meta.icc.assign(bytes, bytes + size);
    }
  }
  if (!is_default_resolution(v.xres()) || !is_default_resolution(v.yres())) {
    if (v.xres() > 0 && v.yres() > 0) {
      meta.xres = v.xres();
      meta.yres = v.yres();
    }
  }
  return meta;
}

void encode_jpeg(const Image& tile, int quality, const TileMetadata& metadata,
                 const ByteSink& sink) {
  VipsBlob* blob = detail::guarded("could not encode the tile as JPEG", [&] {
    return saveable(tile.vips(), true, metadata)
        .jpegsave_buffer(vips::VImage::option()->set("Q", quality)->set("strip", false));
  });
  send_blob(blob, sink);
}

void encode_webp(const Image& tile, int quality, bool lossless, const TileMetadata& metadata,
                 const ByteSink& sink) {
  if (tile.width() > 16383 || tile.height() > 16383) {
    throw Error("tile larger than WebP's 16383-pixel limit", ErrorKind::too_large);
  }
  VipsBlob* blob = detail::guarded("could not encode the tile as WebP", [&] {
    return saveable(tile.vips(), false, metadata)
        .webpsave_buffer(vips::VImage::option()
                             ->set("Q", quality)
                             ->set("lossless", lossless)
                             ->set("strip", false));
  });
  send_blob(blob, sink);
}

void encode_png_with_metadata(const Image& tile, const TileMetadata& metadata, const ByteSink& sink,
                              const TaskRunner& run, std::size_t bands_at_once) {
  const std::string chunks = png_metadata_chunks(metadata);
  if (chunks.empty()) {
    encode_png(tile, sink, run, bands_at_once);
    return;
  }
  // The signature (8 bytes) and the IHDR chunk (25) come first; the metadata follows them.
  constexpr std::size_t kHeadBytes = 8 + 25;
  std::size_t seen = 0;
  encode_png(
      tile,
      [&](const std::uint8_t* data, std::size_t size) {
        if (seen >= kHeadBytes) {
          sink(data, size);
          return;
        }
        const std::size_t head = std::min(size, kHeadBytes - seen);
        sink(data, head);
        seen += head;
        if (seen == kHeadBytes) {
          sink(reinterpret_cast<const std::uint8_t*>(chunks.data()), chunks.size());
        }
        if (head < size) sink(data + head, size - head);
      },
      run, bands_at_once);
}

}  // namespace img
