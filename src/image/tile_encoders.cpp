#include "image/tile_encoders.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "image/vips_error.h"

namespace img {

namespace {

// libvips gives a source without a stated resolution 72 dpi, which every reader assumes anyway.
constexpr double kDefaultPixelsPerMm = 72.0 / 25.4;

bool is_default_resolution(double pixels_per_mm) {
  return std::fabs(pixels_per_mm - kDefaultPixelsPerMm) < 1e-3;
}

// The tile as 8-bit pixels of 1 or 3 bands for JPEG (alpha composited on white), or of 3 or 4
// for WebP; a lazy view computed only as its rows are read. An 8-bit RGB or grey tile is
// returned as it is.
vips::VImage eight_bit(const vips::VImage& tile, bool for_jpeg) {
  vips::VImage out = tile;
  if (out.interpretation() == VIPS_INTERPRETATION_CMYK) {
    out = out.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  const bool sixteen = out.format() == VIPS_FORMAT_USHORT;
  if (for_jpeg && (out.bands() == 2 || out.bands() == 4)) {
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
  if (for_jpeg) {
    if (out.bands() > 3) out = out.extract_band(0, vips::VImage::option()->set("n", 3));
    if (out.bands() == 2) out = out.extract_band(0);
  } else {
    if (out.bands() > 4) out = out.extract_band(0, vips::VImage::option()->set("n", 4));
    if (out.bands() <= 2) {
      const vips::VImage grey = out.extract_band(0);
      vips::VImage colour = vips::VImage::bandjoin({grey, grey, grey});
      out = out.bands() == 2 ? colour.bandjoin(out.extract_band(1)) : colour;
    }
  }
  return out;
}

// Rows of an 8-bit image, computed a strip at a time on the calling thread: no thread pool of
// the library takes part (its pool can abort when a pipeline stops early), and rows of an image
// already in memory are read where they lie.
class StripReader {
 public:
  explicit StripReader(const vips::VImage& image) : image_(image) {
    region_ = vips_region_new(image_.get_image());
    if (region_ == nullptr) throw vips::VError();
  }
  ~StripReader() { g_object_unref(region_); }
  StripReader(const StripReader&) = delete;
  StripReader& operator=(const StripReader&) = delete;

  /// Makes rows [top, top + rows) readable, replacing the rows made readable before.
  void prepare(int top, int rows) {
    VipsRect rect{0, top, image_.width(), rows};
    if (vips_region_prepare(region_, &rect) != 0) throw vips::VError();
  }
  /// Row y of the prepared ones.
  const std::uint8_t* row(int y) const {
    return reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region_, 0, y));
  }
  /// Bytes from one prepared row to the next.
  std::size_t stride() const { return VIPS_REGION_LSKIP(region_); }

 private:
  vips::VImage image_;
  VipsRegion* region_ = nullptr;
};

// Rows read at once: a whole number of JPEG's 16-row blocks, small enough to stay in cache.
constexpr int kStripRows = 64;

// libjpeg reports an error by calling error_exit, which must not return; it jumps back here.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_failed(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, failure->message);
  std::longjmp(failure->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

// Where libjpeg writes: one malloc'd buffer that doubles when it fills.
struct JpegOutput {
  jpeg_destination_mgr manager;
  unsigned char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  JpegOutput() = default;
  JpegOutput(const JpegOutput&) = delete;
  JpegOutput& operator=(const JpegOutput&) = delete;
  ~JpegOutput() { std::free(data); }
};

void jpeg_output_start(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<JpegOutput*>(cinfo->dest);
  out->manager.next_output_byte = out->data;
  out->manager.free_in_buffer = out->capacity;
}

boolean jpeg_output_full(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<JpegOutput*>(cinfo->dest);
  auto* grown = static_cast<unsigned char*>(std::realloc(out->data, out->capacity * 2));
  if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  out->data = grown;
  out->manager.next_output_byte = grown + out->capacity;
  out->manager.free_in_buffer = out->capacity;
  out->capacity *= 2;
  return TRUE;
}

void jpeg_output_end(j_compress_ptr cinfo) {
  auto* out = reinterpret_cast<JpegOutput*>(cinfo->dest);
  out->size = out->capacity - out->manager.free_in_buffer;
}

// Reads a strip for libjpeg without letting an exception into its frames.
bool read_strip(StripReader& rows, int top, int count, std::exception_ptr& error) noexcept {
  try {
    rows.prepare(top, count);
    return true;
  } catch (...) {
    error = std::current_exception();
    return false;
  }
}

// What encode_jpeg hands to libjpeg, all plain data: the library's jump skips no destructor.
struct JpegJob {
  jpeg_compress_struct* cinfo;
  JpegFailure* failure;
  int width, height, components, quality;
  int x_density, y_density;  // dots per inch, 0 when the tile states none
  const std::uint8_t* icc;
  std::size_t icc_size;
  StripReader* rows;
  int first_row;  // of the rows, the one that is the job's first
  std::exception_ptr* row_error;
  JpegOutput* output;
};

// Compresses the rows into job.output; false with failure->message or *row_error set.
bool run_jpeg(const JpegJob& job) {
  jpeg_compress_struct* cinfo = job.cinfo;
  if (setjmp(job.failure->jump) != 0) return false;
  jpeg_create_compress(cinfo);
  cinfo->dest = &job.output->manager;
  cinfo->image_width = JDIMENSION(job.width);
  cinfo->image_height = JDIMENSION(job.height);
  cinfo->input_components = job.components;
  cinfo->in_color_space = job.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // libjpeg's defaults are what other writers give at the same quality: a JFIF header, chroma
  // halved both ways, the standard Huffman tables.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job.quality, TRUE);
  if (job.x_density > 0) {
    cinfo->density_unit = 1;
    cinfo->X_density = UINT16(job.x_density);
    cinfo->Y_density = UINT16(job.y_density);
  }
  jpeg_start_compress(cinfo, TRUE);
  if (job.icc_size > 0) jpeg_write_icc_profile(cinfo, job.icc, unsigned(job.icc_size));
  JSAMPROW rows[kStripRows];
  for (int top = 0; top < job.height; top += kStripRows) {
    const int count = std::min(kStripRows, job.height - top);
    const int first = job.first_row + top;
    if (!read_strip(*job.rows, first, count, *job.row_error)) return false;
    for (int i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(job.rows->row(first + i));
    JDIMENSION done = 0;
    while (done < JDIMENSION(count)) {
      done += jpeg_write_scanlines(cinfo, rows + done, JDIMENSION(count) - done);
    }
  }
  jpeg_finish_compress(cinfo);
  return true;
}

int dots_per_inch(double pixels_per_mm) {
  return int(std::clamp(std::lround(pixels_per_mm * 25.4), 1L, 65535L));
}

// Compresses rows [top, top + count) of the 8-bit pixels as a JPEG of their own into output,
// with the metadata when given. Throws Error or the library's error.
void compress_rows(const vips::VImage& pixels, int top, int count, int quality,
                   const TileMetadata* metadata, JpegOutput& output) {
  output.manager.init_destination = jpeg_output_start;
  output.manager.empty_output_buffer = jpeg_output_full;
  output.manager.term_destination = jpeg_output_end;
  StripReader rows(pixels);
  // Room for a photo at high quality, so that the bytes are rarely copied to a larger buffer.
  output.capacity = std::max<std::size_t>(1 << 16, std::size_t(pixels.width()) * count / 2);
  output.data = static_cast<unsigned char*>(std::malloc(output.capacity));
  if (output.data == nullptr) throw std::bad_alloc();
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_failed;
  failure.manager.output_message = jpeg_quiet;
  std::exception_ptr row_error;
  const bool dense = metadata != nullptr && (metadata->xres || metadata->yres);
  const JpegJob job{&cinfo,
                    &failure,
                    pixels.width(),
                    count,
                    pixels.bands(),
                    quality,
                    dense ? dots_per_inch(metadata->xres.value_or(kDefaultPixelsPerMm)) : 0,
                    dense ? dots_per_inch(metadata->yres.value_or(kDefaultPixelsPerMm)) : 0,
                    metadata != nullptr ? metadata->icc.data() : nullptr,
                    metadata != nullptr ? metadata->icc.size() : 0,
                    &rows,
                    top,
                    &row_error,
                    &output};
  const bool done = run_jpeg(job);
  jpeg_destroy_compress(&cinfo);
  if (row_error) std::rethrow_exception(row_error);
  if (!done) throw Error(std::string("could not encode the tile as JPEG: ") + failure.message);
}

// Tiles from this many pixels up are compressed in bands that run side by side, each its own
// restart interval; smaller ones as one, with the bytes every libjpeg writer gives.
constexpr std::int64_t kBandedPixels = std::int64_t(1) << 22;

// The rows of one band: a whole number of JPEG's rows of blocks, at most as many blocks as a
// restart interval counts; the whole height when the tile is not banded.
int jpeg_band_rows(int width, int height, int bands) {
  if (std::int64_t(width) * height < kBandedPixels) return height;
  const int block_rows = bands == 1 ? 8 : 16;
  const int blocks_across = (width + block_rows - 1) / block_rows;
  const int block_rows_per_band = std::clamp(65535 / blocks_across, 1, 256 / block_rows);
  return block_rows_per_band * block_rows;
}

// Where a JPEG of libjpeg's is cut: its start-of-scan segment and the height in its frame.
struct JpegParts {
  std::size_t scan_header = 0;  // the start-of-scan marker
  std::size_t scan_data = 0;    // just past that segment
  std::size_t height = 0;       // the frame's height field
};

JpegParts parts_of(const JpegOutput& jpeg) {
  const unsigned char* p = jpeg.data;
  JpegParts parts;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size && p[at] == 0xFF) {
    const unsigned marker = p[at + 1];
    const std::size_t length = (std::size_t(p[at + 2]) << 8) | p[at + 3];
    if (marker == 0xC0 || marker == 0xC1) parts.height = at + 5;
    if (marker == 0xDA) {
      parts.scan_header = at;
      parts.scan_data = at + 2 + length;
      break;
    }
    at += 2 + length;
  }
  if (parts.scan_data == 0 || parts.height == 0 || parts.scan_data + 2 > jpeg.size) {
    throw Error("could not encode the tile as JPEG: unexpected encoder output");
  }
  return parts;
}

// One JPEG of the bands compressed on their own: the first band's header with the full height
// and a restart interval, then each band's scan data after the next restart marker. A band's
// scan starts from zero and ends padded to a whole byte, just as a restart interval does, so
// the pixels are those of the tile compressed at once.
std::vector<std::uint8_t> joined_bands(const JpegOutput* bands, int count, int height,
                                       unsigned interval) {
  std::vector<std::uint8_t> out;
  std::size_t total = 6 + 2;
  for (int k = 0; k < count; ++k) total += bands[k].size + 2;
  out.reserve(total);
  const JpegParts first = parts_of(bands[0]);
  out.insert(out.end(), bands[0].data, bands[0].data + first.scan_header);
  out[first.height] = std::uint8_t(height >> 8);
  out[first.height + 1] = std::uint8_t(height & 0xFF);
  const std::uint8_t restart[] = {
      0xFF, 0xDD, 0x00, 0x04, std::uint8_t(interval >> 8), std::uint8_t(interval & 0xFF)};
  out.insert(out.end(), std::begin(restart), std::end(restart));
  for (int k = 0; k < count; ++k) {
    const JpegOutput& band = bands[k];
    const JpegParts parts = k == 0 ? first : parts_of(band);
    if (k == 0) {
      out.insert(out.end(), band.data + first.scan_header, band.data + first.scan_data);
    } else {
      out.push_back(0xFF);
      out.push_back(std::uint8_t(0xD0 + (k - 1) % 8));
    }
    // The scan data, without the band's end-of-image marker.
    out.insert(out.end(), band.data + parts.scan_data, band.data + band.size - 2);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// A buffer of libwebp's, freed with it.
struct WebpBytes {
  WebPMemoryWriter writer;
  WebpBytes() { WebPMemoryWriterInit(&writer); }
  ~WebpBytes() { WebPMemoryWriterClear(&writer); }
  WebpBytes(const WebpBytes&) = delete;
  WebpBytes& operator=(const WebpBytes&) = delete;
};

const char* webp_failure(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "tile size not allowed in WebP";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "tile too large for a WebP file";
    default:
      return "could not encode the tile as WebP";
  }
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

void encode_jpeg(const Image& tile, int quality, const TileMetadata& metadata, const ByteSink& sink,
                 const TaskRunner& run) {
  constexpr std::size_t kIccChunk = 65519;  // profile bytes in one APP2 segment
  if ((metadata.icc.size() + kIccChunk - 1) / kIccChunk > 255) {
    throw Error("colour profile too large for JPEG");
  }
  init();
  std::vector<std::uint8_t> joined;
  JpegOutput whole;
  detail::guarded("could not encode the tile as JPEG", [&] {
    const vips::VImage pixels = eight_bit(tile.vips(), true);
    const int band_rows = jpeg_band_rows(pixels.width(), pixels.height(), pixels.bands());
    if (band_rows >= pixels.height()) {
      compress_rows(pixels, 0, pixels.height(), quality, &metadata, whole);
      return;
    }
    const int count = (pixels.height() + band_rows - 1) / band_rows;
    const std::unique_ptr<JpegOutput[]> bands(new JpegOutput[std::size_t(count)]);
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    std::vector<std::function<void()>> tasks;
    for (int k = 0; k < count; ++k) {
      tasks.push_back([&, k] {
        try {
          const int top = k * band_rows;
          compress_rows(pixels, top, std::min(band_rows, pixels.height() - top), quality,
                        k == 0 ? &metadata : nullptr, bands[std::size_t(k)]);
        } catch (...) {
          errors[std::size_t(k)] = std::current_exception();
        }
      });
    }
    run(tasks);
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
    const int block_rows = pixels.bands() == 1 ? 8 : 16;
    const int blocks_across = (pixels.width() + block_rows - 1) / block_rows;
    joined = joined_bands(bands.get(), count, pixels.height(),
                          unsigned(blocks_across * (band_rows / block_rows)));
  });
  if (joined.empty()) {
    sink(whole.data, whole.size);
  } else {
    sink(joined.data(), joined.size());
  }
}

void encode_webp(const Image& tile, int quality, bool lossless, const TileMetadata& metadata,
                 const ByteSink& sink) {
  if (tile.width() > 16383 || tile.height() > 16383) {
    throw Error("tile larger than WebP's 16383-pixel limit", ErrorKind::too_large);
  }
  init();
  WebpBytes bytes;
  detail::guarded("could not encode the tile as WebP", [&] {
    const vips::VImage pixels = eight_bit(tile.vips(), false);
    StripReader rows(pixels);
    // libwebp takes the whole picture at once: in place when the tile's pixels are in memory.
    rows.prepare(0, pixels.height());
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(std::clamp(quality, 0, 100)))) {
      throw Error("the WebP library does not match its header");
    }
    config.lossless = lossless ? 1 : 0;
    config.method = 4;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw Error("the WebP library does not match its header");
    struct FreePicture {
      WebPPicture& picture;
      ~FreePicture() { WebPPictureFree(&picture); }
    } free_picture{picture};
    picture.width = pixels.width();
    picture.height = pixels.height();
    picture.use_argb = lossless ? 1 : 0;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &bytes.writer;
    const int stride = int(rows.stride());
    const int imported = pixels.bands() == 4 ? WebPPictureImportRGBA(&picture, rows.row(0), stride)
                                             : WebPPictureImportRGB(&picture, rows.row(0), stride);
    if (!imported) throw Error("out of memory");
    if (!WebPEncode(&config, &picture)) throw Error(webp_failure(picture.error_code));
  });
  if (metadata.icc.empty()) {
    sink(bytes.writer.mem, bytes.writer.size);
    return;
  }
  // The profile goes into an extended file's ICCP chunk.
  const WebPData image{bytes.writer.mem, bytes.writer.size};
  const WebPData profile{metadata.icc.data(), metadata.icc.size()};
  std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxCreate(&image, 0), &WebPMuxDelete);
  WebPData assembled;
  WebPDataInit(&assembled);
  if (!mux || WebPMuxSetChunk(mux.get(), "ICCP", &profile, 0) != WEBP_MUX_OK ||
      WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    throw Error("could not add the colour profile to the WebP tile");
  }
  struct ClearData {
    WebPData& data;
    ~ClearData() { WebPDataClear(&data); }
  } clear{assembled};
  sink(assembled.bytes, assembled.size);
}

void encode_png_with_metadata(const Image& tile, const TileMetadata& metadata, const ByteSink& sink,
                              const TaskRunner& run, std::size_t parts_at_once,
                              const RowWait& wait) {
  const std::string chunks = png_metadata_chunks(metadata);
  if (chunks.empty()) {
    encode_png(tile, sink, run, parts_at_once, wait);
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
      run, parts_at_once, wait);
}

}  // namespace img
