#include "image/tile_encoders.h"

#include <algorithm>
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
    vips_image_set_blob_copy(out.get_image(), VIPS_META_ICC_NAME, meta.icc.data(), meta.icc.size());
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

// A stripped file has no JFIF header: one with the source's resolution goes after the start.
void set_jfif_density(std::string& bytes, const TileMetadata& meta) {
  if ((!meta.xres && !meta.yres) || bytes.size() < 2) return;
  auto put16 = [](std::string& out, long value) {
    value = std::clamp(value, 1L, 65535L);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
  };
  std::string app0("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01", 12);
  put16(app0, std::lround(meta.xres.value_or(kDefaultPixelsPerMm) * 25.4));
  put16(app0, std::lround(meta.yres.value_or(kDefaultPixelsPerMm) * 25.4));
  app0 += std::string(2, '\0');  // no thumbnail
  bytes.insert(2, app0);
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
  // Stripped, since the saver makes an EXIF block of its own otherwise; the profile goes in by
  // hand after the JFIF header, which keeps the resolution. Chroma is always halved both ways,
  // as libjpeg does by default: the saver keeps full chroma from quality 90 up, a quarter more
  // bytes for a difference the eye does not see in photos.
  VipsBlob* blob = detail::guarded("could not encode the tile as JPEG", [&] {
    return saveable(tile.vips(), true, {{}, metadata.xres, metadata.yres})
        .jpegsave_buffer(vips::VImage::option()
                             ->set("Q", quality)
                             ->set("strip", true)
                             ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
  });
  if (metadata.icc.empty() && !metadata.xres && !metadata.yres) {
    send_blob(blob, sink);
    return;
  }
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  std::string bytes(reinterpret_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  set_jfif_density(bytes, metadata);
  // After the start of image and any APP0 segment.
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF &&
         static_cast<unsigned char>(bytes[at + 1]) == 0xE0) {
    at += 2 + ((static_cast<unsigned char>(bytes[at + 2]) << 8) |
               static_cast<unsigned char>(bytes[at + 3]));
  }
  constexpr std::size_t kChunk = 65519;
  if (metadata.icc.empty()) {
    sink(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return;
  }
  const std::size_t count = (metadata.icc.size() + kChunk - 1) / kChunk;
  if (count > 255) throw Error("colour profile too large for JPEG");
  std::string segments;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t length = std::min(kChunk, metadata.icc.size() - n * kChunk);
    const std::size_t field = length + 2 + 14;
    segments += "\xFF\xE2";
    segments += static_cast<char>(field >> 8);
    segments += static_cast<char>(field & 0xFF);
    segments += std::string("ICC_PROFILE") + '\0';
    segments += static_cast<char>(n + 1);
    segments += static_cast<char>(count);
    segments.append(reinterpret_cast<const char*>(metadata.icc.data()) + n * kChunk, length);
  }
  bytes.insert(std::min(at, bytes.size()), segments);
  sink(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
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
                              const TaskRunner& run, std::size_t bands_at_once,
                              PngDeflate deflate) {
  const std::string chunks = png_metadata_chunks(metadata);
  if (chunks.empty()) {
    encode_png(tile, sink, run, bands_at_once, deflate);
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
      run, bands_at_once, deflate);
}

}  // namespace img
