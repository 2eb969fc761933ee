#include "image/image.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <vips/vector.h>
#include <vips/vips8>

#include "image/bmp.h"
#include "image/computed.h"
#include "image/early_decode.h"
#include "image/file_io.h"
#include "image/format.h"
#include "image/header.h"
#include "image/jpeg_parts.h"
#include "image/lanczos.h"
#include "image/lanczos8.h"
#include "image/limits.h"
#include "image/png_decode.h"
#include "image/row_gate.h"
#include "image/vips_error.h"
#include "image/webp_decode.h"

namespace img {

base::FailureCause Error::cause() const {
  switch (kind_) {
    case ErrorKind::corrupt:
      return base::FailureCause::corrupt;
    case ErrorKind::unsupported_format:
      return base::FailureCause::unsupported_format;
    case ErrorKind::too_large:
      return base::FailureCause::too_many_pixels;
    case ErrorKind::beyond_side_limit:
      return base::FailureCause::beyond_side_limit;
    case ErrorKind::metadata_too_large:
      return base::FailureCause::metadata_too_large;
    case ErrorKind::not_regular:
      return base::FailureCause::not_regular;
    case ErrorKind::missing:
      return base::FailureCause::missing;
    case ErrorKind::permission:
      return base::FailureCause::permission;
    case ErrorKind::other:
      break;
  }
  return base::FailureCause::other;
}

namespace {

using detail::FileBytes;
using detail::Format;
using detail::guarded;
using vips::VImage;

// Decoded bytes of one frame; 400 megapixels of 16-bit RGBA need 3.2 GB.
constexpr std::uint64_t kMaxDecodedBytes = 4ull << 30;
// What a PNG may hold besides its image data (text, profiles, the other ancillary chunks).
constexpr std::uint64_t kPngMetadataBytes = 64ull << 20;
// Rows a decode computes at a time: at most a few MB, so that no buffer of the decode's own is
// large, and at most 64 (one request for a whole tall image made the PNG loader ten times slower).
constexpr std::size_t kDecodeStripBytes = 4u << 20;
constexpr std::size_t kDecodeStripRows = 64;
// resize with gap 0 refuses reductions above about 333 on one axis.
constexpr double kMaxReducePerPass = 200.0;
// Large reductions first average blocks of pixels, leaving Lanczos3 at least this much to do:
// its result then stays within a level of resampling the whole image.
constexpr double kLanczosMargin = 4.0;

std::atomic<std::uint64_t> pixel_limit{kDefaultMaxPixels};
std::once_flag init_once;
// Set once the library has started: before that no thread holds buffers of it.
std::atomic<bool> library_started{false};

void check_size(int width, int height, int bands, std::size_t bytes_per_band) {
  detail::check_side_limit(width, height);
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  const std::string dims = std::to_string(width) + " x " + std::to_string(height);
  if (pixels > max_pixels()) {
    throw Error(
        "image too large: " + dims + " pixels (limit " + std::to_string(max_pixels()) + " pixels)",
        ErrorKind::too_large);
  }
  const std::uint64_t bytes = pixels * std::uint64_t(bands) * bytes_per_band;
  if (bytes > kMaxDecodedBytes) {
    throw Error("image too large: " + dims + " pixels need " + std::to_string(bytes) +
                    " bytes (limit " + std::to_string(kMaxDecodedBytes) + " bytes)",
                ErrorKind::too_large);
  }
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

// libspng gives up on a header without image data and reports nothing, so a PNG's declared
// size is checked from its IHDR chunk first.
void check_png_header(const std::uint8_t* p, std::size_t n) {
  if (n < 33 || be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return;
  const std::uint32_t width = be32(p + 16), height = be32(p + 20);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return;
  // Grey and RGB may gain an alpha band from a transparency chunk; palettes load as RGB(A).
  const int bands = p[25] == 0 || p[25] == 4 ? 2 : 4;
  check_size(int(width), int(height), bands, p[24] == 16 ? 2 : 1);
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// The most bytes a file of `format` can need, judged from its first bytes; 0 when they do not
// tell (JPEG and GIF headers give no bound on the data behind them).
std::uint64_t bytes_needed(Format format, const std::uint8_t* p, std::size_t n) {
  switch (format) {
    case Format::bmp:
      return detail::bmp_bytes_needed(p, n);
    case Format::webp:
      return n >= 8 ? std::uint64_t(le32(p + 4)) + 8 : 0;
    case Format::png: {
      if (n < 33 || be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return 0;
      const std::uint64_t width = be32(p + 16), height = be32(p + 20);
      const unsigned depth = p[24], colour = p[25];
      static constexpr unsigned kChannels[] = {1, 0, 3, 1, 2, 0, 4};
      if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF || depth == 0 ||
          depth > 16 || colour > 6 || kChannels[colour] == 0) {
        return 0;
      }
      const std::uint64_t raw = height * (1 + (width * kChannels[colour] * depth + 7) / 8);
      // Deflate, chunk framing and interlacing add little to the raw rows; text, profiles and
      // the other ancillary chunks get a generous allowance.
      return 2 * raw + kPngMetadataBytes;
    }
    default:
      return 0;
  }
}

// What to read of a file: nothing more than its first bytes when they name none of the formats,
// no more than its header can need when they do.
std::uint64_t read_limit(const std::uint8_t* p, std::size_t n, std::uint64_t file_size) {
  const Format format = detail::sniff_format(p, n);
  if (format == Format::unknown) {
    throw Error("unsupported image format", ErrorKind::unsupported_format);
  }
  if (format == Format::png) check_png_header(p, n);
  const std::uint64_t need = bytes_needed(format, p, n);
  if (need != 0 && need <= kMaxFileBytes) return need;
  if (file_size > kMaxFileBytes) {
    throw Error("file too large: " + std::to_string(file_size) + " bytes");
  }
  // A header that gives no bound is a broken one where the format always has one; nothing
  // behind it could make the file readable.
  if (need == 0 && format == Format::png) {
    throw Error("corrupt PNG: no image header", ErrorKind::corrupt);
  }
  if (need == 0 && format == Format::bmp) return n;
  return file_size;
}

// libjpeg reports damage to the scan data as warnings and goes on with grey or garbage pixels.
bool jpeg_data_damaged(std::string_view message) {
  for (std::string_view sign : {"premature end of data segment", "bad Huffman code",
                                "bad arithmetic code", "Premature end of", "instead of RST"}) {
    if (message.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

// Warnings that real cameras and editors produce in files whose pixels are whole.
bool jpeg_warning_harmless(std::string_view message) {
  for (std::string_view sign : {"extraneous bytes before marker", "unknown JFIF revision",
                                "Unknown Adobe color transform", "bad ICC marker"}) {
    if (message.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

// A PNG read only as far as its allowance went whose chunks other than the image data used all
// of it: the rest of the file is more metadata than the layer reads, not damage.
void check_png_metadata(const FileBytes& bytes) {
  if (bytes.size >= bytes.file_size) return;
  const std::uint8_t* p = bytes.data.get();
  std::uint64_t at = 8, metadata = 0;
  while (at + 8 <= bytes.size) {
    const std::uint64_t length = be32(p + at);
    if (std::memcmp(p + at + 4, "IEND", 4) == 0) return;
    if (std::memcmp(p + at + 4, "IDAT", 4) != 0) metadata += length;
    at += 12 + length;
  }
  if (metadata > kPngMetadataBytes) {
    throw Error("more than " + std::to_string(kPngMetadataBytes >> 20) + " MB of PNG metadata",
                ErrorKind::metadata_too_large);
  }
}

}  // namespace

const std::uint8_t* detail::memory_pixels(const VImage& image) {
  const VipsImage* raw = image.get_image();
  const bool held = raw->data != nullptr &&
                    (raw->dtype == VIPS_IMAGE_SETBUF || raw->dtype == VIPS_IMAGE_SETBUF_FOREIGN);
  return held ? reinterpret_cast<const std::uint8_t*>(raw->data) : nullptr;
}

VImage detail::computed_here(const VImage& lazy, const std::atomic<bool>* stop) {
  VipsImage* in = lazy.get_image();
  VImage out(vips_image_new_memory());
  if (vips_image_pipelinev(out.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr) != 0 ||
      vips_image_write_prepare(out.get_image()) != 0) {
    throw vips::VError();
  }
  struct Regions {
    VipsRegion* from;
    VipsRegion* to;
    ~Regions() {
      if (from) g_object_unref(from);
      if (to) g_object_unref(to);
    }
  } regions{vips_region_new(in), vips_region_new(out.get_image())};
  const int width = out.width(), height = out.height();
  VipsRect whole{0, 0, width, height};
  if (!regions.from || !regions.to || vips_region_image(regions.to, &whole) != 0) {
    throw vips::VError();
  }
  const std::size_t line = std::max<std::size_t>(1, VIPS_IMAGE_SIZEOF_LINE(in));
  const int rows = int(std::clamp<std::size_t>(kDecodeStripBytes / line, 1, kDecodeStripRows));
  for (int top = 0; top < height; top += rows) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Stopped();
    VipsRect strip{0, top, width, std::min(rows, height - top)};
    if (vips_region_prepare_to(regions.from, regions.to, &strip, 0, top) != 0) {
      throw vips::VError();
    }
  }
  return out;
}

// libvips keeps buffers per thread; they go with the thread only when told.
void end_worker_thread() {
  if (library_started.load()) vips_thread_shutdown();
}

namespace {

struct BlobRef {
  VipsBlob* blob;
  ~BlobRef() { vips_area_unref(VIPS_AREA(blob)); }
};

int free_with_g_free(void* data, void*) {
  g_free(data);
  return 0;
}

}  // namespace

VImage detail::load_lazily(Format format, VipsBlob* blob, VipsFailOn fail_on) {
  // Sequential access decodes straight into the final buffer; random access would decode into
  // a temporary image (a temporary file above 100 MB) and copy it once more.
  auto options = [fail_on] {
    return VImage::option()->set("fail_on", fail_on)->set("access", VIPS_ACCESS_SEQUENTIAL);
  };
  switch (format) {
    case Format::png:
      return VImage::pngload_buffer(blob, options());
    case Format::jpeg:
      return VImage::jpegload_buffer(blob, options()->set("autorotate", false));
    case Format::gif:
      return VImage::gifload_buffer(blob, options()->set("n", 1));
    case Format::webp:
      return VImage::webpload_buffer(blob, options()->set("n", 1));
    default:
      throw Error("unsupported image format", ErrorKind::unsupported_format);
  }
}

std::uint64_t detail::decode_read_limit(const std::uint8_t* head, std::size_t size,
                                        std::uint64_t file_size) {
  return read_limit(head, size, file_size);
}

namespace {

// An image with the header the loader read, its pixels decoded into it by `decode`; nothing when
// that refuses.
std::optional<VImage> decoded_into(
    const VImage& header,
    const std::function<bool(const std::function<std::uint8_t*()>&)>& decode) {
  VImage out(vips_image_new_memory());
  std::uint8_t* pixels = nullptr;
  const bool decoded = decode([&] {
    // The same buffer to every decoder that asks.
    if (pixels != nullptr) return pixels;
    if (vips_image_pipelinev(out.get_image(), VIPS_DEMAND_STYLE_THINSTRIP, header.get_image(),
                             nullptr) != 0 ||
        vips_image_write_prepare(out.get_image()) != 0) {
      throw vips::VError();
    }
    pixels = static_cast<std::uint8_t*>(static_cast<void*>(out.get_image()->data));
    return pixels;
  });
  if (!decoded) return std::nullopt;
  return out;
}

// A JPEG decoded in parts on several threads (a progressive file a scan on each and then in bands
// of rows, or a component on each; a baseline file in bands of rows) at 1/scale, into an image
// with the header the loader read;
// nothing when the file is not one of those, or when any part of it is in doubt (the loader then
// decodes it and reports what it finds).
std::optional<VImage> jpeg_in_parts(const VImage& header, const std::uint8_t* data,
                                    std::size_t size, int scale,
                                    const std::atomic<bool>* stop = nullptr) {
  if (header.format() != VIPS_FORMAT_UCHAR || (header.bands() != 3 && header.bands() != 1)) {
    return std::nullopt;
  }
  return decoded_into(header, [&](const auto& output) {
    return detail::decode_jpeg_in_parts(data, size, scale, header.width(), header.height(),
                                        header.bands(), output, stop);
  });
}

// An image of the header's sides, bands and format over the pixels, which it holds until it
// closes, with the header the loader read.
VImage adopted(const VImage& header, std::shared_ptr<std::uint8_t> pixels) {
  VipsImage* raw = vips_image_new_from_memory(
      pixels.get(),
      std::size_t(header.width()) * std::size_t(header.height()) * std::size_t(header.bands()) *
          std::size_t(vips_format_sizeof(header.format())),
      header.width(), header.height(), header.bands(), header.format());
  if (raw == nullptr) throw vips::VError();
  using Hold = std::shared_ptr<std::uint8_t>;
  g_signal_connect(raw, "postclose",
                   G_CALLBACK(+[](VipsImage*, void* hold) { delete static_cast<Hold*>(hold); }),
                   new Hold(std::move(pixels)));
  VImage out(raw);
  if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, header.get_image(), nullptr) != 0) {
    throw vips::VError();
  }
  return out;
}

// A plain PNG decoded whole into an image with the header the loader read, its pixels in a buffer
// the image frees; nothing when the file is not one of those or anything in it is in doubt (the
// loader then decodes it and reports what it finds).
std::optional<VImage> png_whole(const VImage& header, const std::uint8_t* data, std::size_t size,
                                const std::atomic<bool>* stop) {
  const int sample = header.format() == VIPS_FORMAT_UCHAR    ? 1
                     : header.format() == VIPS_FORMAT_USHORT ? 2
                                                             : 0;
  if (sample == 0 || header.bands() < 1 || header.bands() > 4) return std::nullopt;
  const int w = header.width(), h = header.height(), bands = header.bands();
  std::shared_ptr<std::uint8_t> pixels(
      static_cast<std::uint8_t*>(std::malloc(detail::png_buffer_bytes(w, h, bands, sample))),
      std::free);
  if (!pixels) return std::nullopt;
  if (!detail::decode_png_whole(
          data, size, w, h, bands, sample, [&] { return pixels.get(); }, stop)) {
    return std::nullopt;
  }
  return adopted(header, std::move(pixels));
}

// The launcher's decode of the first image, until a decode of the same bytes takes it.
std::mutex early_mutex;
EarlyDecode* early_decode = nullptr;
int early_misses = 0;
// Decodes of other files after which the early one is let go: the first image's decode is among
// the first few.
constexpr int kEarlyMisses = 8;

// The key under which an image whose rows are still being decoded holds their gate.
constexpr const char* kRowGateKey = "image-splitter-row-gate";

void attach_rows(const VImage& image, std::shared_ptr<const RowGate> rows) {
  using Gate = std::shared_ptr<const RowGate>;
  g_object_set_data_full(G_OBJECT(image.get_image()), kRowGateKey, new Gate(std::move(rows)),
                         [](void* gate) { delete static_cast<Gate*>(gate); });
}

// The pixels decoded early from these very bytes, as the decoders in parts would have made them
// with the header the loader read; nothing when there are none. With rows_may_follow the image
// comes at once, its rows written as the decode goes on (see rows_pending).
std::optional<VImage> decoded_early(const VImage& header, Format format, const std::uint8_t* data,
                                    std::size_t size, bool rows_may_follow) {
  EarlyDecode* early = nullptr;
  {
    // Compared under the lock, so that a decode of another file never hides it from the one of
    // the same bytes.
    std::lock_guard lock(early_mutex);
    if (early_decode == nullptr) return std::nullopt;
    const VipsBandFormat sample =
        early_decode->sample_bytes() == 2 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    const bool same =
        early_decode->png() == (format == Format::png) && header.width() == early_decode->width() &&
        header.height() == early_decode->height() && header.bands() == early_decode->bands() &&
        header.format() == sample && early_decode->file().size() == size &&
        std::memcmp(early_decode->file().data(), data, size) == 0;
    if (!same) {
      if (++early_misses >= kEarlyMisses) early_decode = nullptr;
      return std::nullopt;
    }
    early = std::exchange(early_decode, nullptr);
  }
  // Taken or refused, it is done with.
  if (rows_may_follow) {
    std::optional<EarlyDecode::Pending> pending = early->take_pending();
    if (!pending) return std::nullopt;
    VImage out = adopted(header, std::move(pending->pixels));
    attach_rows(out, pending->rows);
    return out;
  }
  if (std::shared_ptr<std::uint8_t> pixels = early->take_pixels()) {
    return adopted(header, std::move(pixels));
  }
  return std::nullopt;
}

VImage decode(FileBytes bytes, const std::atomic<bool>* stop, bool rows_may_follow) {
  const Format format = detail::sniff_format(bytes.data.get(), bytes.size);
  if (format == Format::unknown) {
    throw Error("unsupported image format", ErrorKind::unsupported_format);
  }
  // The library's warnings from here on are this decode's own.
  detail::forget_library_message();
  if (format == Format::bmp) {
    return detail::decode_bmp(bytes.data.get(), bytes.size,
                              [](int w, int h, int bands) { check_size(w, h, bands, 1); });
  }
  if (format == Format::webp) {
    // libvips decodes a WebP with a pool of workers that can abort the process when a damaged
    // file stops it; libwebp on this thread cannot.
    return detail::decode_webp(bytes.data.get(), bytes.size,
                               [](int w, int h, int bands) { check_size(w, h, bands, 1); });
  }
  if (format == Format::png) check_png_metadata(bytes);
  const std::size_t size = bytes.size;
  const std::uint8_t* data = bytes.data.get();
  BlobRef blob{vips_blob_new(free_with_g_free, bytes.data.release(), size)};
  // in_parts: the decodes in parts come first; each refuses a file any warning is about.
  auto load = [&](VipsFailOn fail_on, bool in_parts) {
    const VImage lazy = detail::load_lazily(format, blob.blob, fail_on);
    // The loader has read only the header so far: refuse a bomb before any pixel is decoded.
    check_size(lazy.width(), lazy.height(), lazy.bands(), vips_format_sizeof(lazy.format()));
    // The decodes of a whole file on their own threads cannot be stopped midway: they are not
    // started once stopped, and what they made is dropped when a stop came meanwhile.
    const auto stopped = [stop] {
      return stop != nullptr && stop->load(std::memory_order_relaxed);
    };
    if (stopped()) throw Stopped();
    std::optional<VImage> whole;
    if (in_parts && (format == Format::jpeg || format == Format::png)) {
      whole = decoded_early(lazy, format, data, size, rows_may_follow);
    }
    if (!whole && in_parts && format == Format::jpeg) {
      whole = jpeg_in_parts(lazy, data, size, 1, stop);
    }
    if (!whole && in_parts && format == Format::png) whole = png_whole(lazy, data, size, stop);
    if (whole) {
      if (stopped()) throw Stopped();
      return *whole;
    }
    return detail::computed_here(lazy, stop);
  };
  VImage decoded;
  if (format != Format::jpeg) {
    // The format is known and its header passed: whatever the decoder then refuses is damage.
    const detail::ErrorScope scope(format == Format::png ? "png" : "gif");
    try {
      decoded = load(VIPS_FAIL_ON_ERROR, true);
    } catch (const vips::VError&) {
      throw Error(scope.reason("damaged image data"), ErrorKind::corrupt);
    }
  } else {
    // Every libjpeg warning stops this first try, so that damaged scan data is refused; a file
    // whose only complaint is harmless is decoded again past its warnings.
    const detail::ErrorScope scope("jpeg");
    try {
      decoded = load(VIPS_FAIL_ON_WARNING, true);
    } catch (const vips::VError&) {
      const std::string message = scope.text();
      if (jpeg_data_damaged(message)) {
        throw Error(scope.reason("damaged JPEG data"), ErrorKind::corrupt);
      }
      if (!jpeg_warning_harmless(message)) throw;
      // The parts refused this file on its warning already.
      decoded = load(VIPS_FAIL_ON_ERROR, false);
    }
  }
  // The pixels are in memory now: without this mark, later operations on them would keep to
  // one sequential pass and a single thread (a resample took four times as long).
  decoded.remove(VIPS_META_SEQUENTIAL);
  if (format == Format::gif) {
    // A GIF states no resolution, which the loader reads as 25.4 dpi: it is the 72 dpi every
    // reader assumes, so that tiles are not given a resolution their source never had.
    decoded.get_image()->Xres = decoded.get_image()->Yres = 72.0 / 25.4;
  }
  return decoded;
}

VImage in_memory(const VImage& image) { return image.copy_memory(); }

// The whole-pixel block size that a reduction from `from` to `to` pixels averages first.
// Blocks that tile the image exactly give the same borders as resampling the whole image;
// otherwise an even rest is cut off in halves, which keeps the centre but changes the border
// pixels a little. Smaller blocks than two thirds of the largest would cost too much memory.
int block_factor(int from, int to) {
  const int most = int(std::floor(double(from) / to / kLanczosMargin));
  for (int k = most; k > 1 && 3 * k >= 2 * most; --k) {
    if (from % k == 0) return k;
  }
  for (int k = most; k > 1 && 3 * k >= 2 * most; --k) {
    if (from % k % 2 == 0) return k;
  }
  return std::max(1, most);
}

}  // namespace

Image::Image(vips::VImage decoded) : image_(std::move(decoded)) {
  if (!image_.get_image() || image_.width() < 1 || image_.height() < 1) {
    throw Error("empty image", ErrorKind::corrupt);
  }
}

void init(const char* argv0) {
  std::call_once(init_once, [argv0] {
#ifndef _WIN32
    // libvips loads its optional modules (PDF, HEIF, JPEG XL, ImageMagick, OpenSlide and the
    // hundred libraries behind them, 30 ms at every start) from $VIPSHOME/lib. None of them
    // reads a format of this program, so a home that can never be a folder keeps them out;
    // libvips itself puts its home into the environment the same way. A home the user chose is
    // left as it is.
    g_setenv("VIPSHOME", "/dev/null", FALSE);
#endif
    if (VIPS_INIT(argv0 ? argv0 : "image-splitter") != 0) {
      std::string line = detail::clean_vips_message(vips_error_buffer());
      vips_error_clear();
      throw Error("libvips failed to start" + (line.empty() ? "" : ": " + line));
    }
    // Without the cache a file changed on disk loads afresh and dropped images leave memory.
    vips_cache_set_max(0);
    // Only the loaders chosen by content run; this keeps every other one out.
    vips_block_untrusted_set(TRUE);
    // libvips's run-time compiled vector code (orc 0.4.33) corrupts the heap when several
    // threads resize at once, as the preview, the first views ahead and the thumbnails do; the
    // plain loops cost a few percent on a full-size preview.
    vips_vector_set_enabled(FALSE);
    // libvips logs the warnings behind a failure ("read gave 1 warnings", "error in tile") on
    // stderr; the failure itself reaches the caller as an Error, so they are not printed.
    g_log_set_handler(
        "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
          // Kept for a failure whose error carries no text of its own.
          if (message) detail::note_library_message(message);
        },
        nullptr);
    library_started.store(true);
  });
}

std::uint64_t max_pixels() { return pixel_limit.load(); }

void set_max_pixels(std::uint64_t limit) { pixel_limit.store(limit); }

void offer_early_decode(EarlyDecode* decode) {
  std::lock_guard lock(early_mutex);
  early_decode = decode;
  early_misses = 0;
}

Image open_image(const std::string& path, const std::atomic<bool>* stop, bool rows_may_follow) {
  init();
  return guarded("could not decode the image", [&] {
    return Image(decode(detail::read_regular_file(path, read_limit), stop, rows_may_follow));
  });
}

Image with_rows_pending(const Image& image, std::shared_ptr<const RowGate> rows) {
  attach_rows(image.vips(), std::move(rows));
  return image;
}

std::shared_ptr<const RowGate> rows_pending(const Image& image) {
  const auto* gate = static_cast<const std::shared_ptr<const RowGate>*>(
      g_object_get_data(G_OBJECT(image.vips().get_image()), kRowGateKey));
  return gate != nullptr ? *gate : nullptr;
}

namespace {

// The share of each side of the image as the view shows it that a first view may fall short
// by: a decode at an eighth instead of a quarter skips most of the transform work (a 24 MP JPEG
// for a 770 x 620 view: 750 x 500 pixels in 130 ms instead of 1500 x 1000 in 170 ms), and the
// first view is stretched by a few percent only until the full decode replaces it.
constexpr double kFirstViewSlack = 0.9;

// The largest DCT reduction whose result still covers, within the slack, the image as fitted
// into a view of view_w x view_h (never enlarged).
int jpeg_shrink(int width, int height, int view_w, int view_h) {
  const double scale = std::min({double(view_w) / width, double(view_h) / height, 1.0});
  const double shown_w = width * scale * kFirstViewSlack,
               shown_h = height * scale * kFirstViewSlack;
  for (int shrink : {8, 4, 2}) {
    if (width / shrink >= shown_w && height / shrink >= shown_h) return shrink;
  }
  return 1;
}

}  // namespace

std::optional<FirstView> open_first_view(const std::string& path, int view_w, int view_h) {
  init();
  return guarded("could not decode the image", [&]() -> std::optional<FirstView> {
    // Only the first bytes of a file without a reduced decode are read.
    int shrink = 1;
    FileBytes bytes = detail::read_regular_file(
        path, [&](const std::uint8_t* head, std::size_t n, std::uint64_t file_size) {
          if (detail::sniff_format(head, n) != Format::jpeg) return std::uint64_t(n);
          try {
            const HeaderSize size = parse_header(head, n);
            shrink = jpeg_shrink(size.width, size.height, std::max(view_w, 1), std::max(view_h, 1));
          } catch (const Error&) {
            // The full decode reports what is wrong with it.
            return std::uint64_t(n);
          }
          return shrink == 1 ? std::uint64_t(n) : read_limit(head, n, file_size);
        });
    if (shrink == 1) return std::nullopt;
    detail::forget_library_message();
    const std::size_t length = bytes.size;
    BlobRef blob{vips_blob_new(free_with_g_free, bytes.data.release(), length)};
    const detail::ErrorScope scope;
    try {
      const VImage header = detail::load_lazily(Format::jpeg, blob.blob, VIPS_FAIL_ON_NONE);
      check_size(header.width(), header.height(), header.bands(),
                 vips_format_sizeof(header.format()));
      // Damage shows only in the full decode; the view is drawn whatever the scan holds.
      const VImage lazy =
          VImage::jpegload_buffer(blob.blob, VImage::option()
                                                 ->set("fail_on", VIPS_FAIL_ON_NONE)
                                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                 ->set("autorotate", false)
                                                 ->set("shrink", shrink));
      std::optional<VImage> parts = jpeg_in_parts(
          lazy, static_cast<const std::uint8_t*>(blob.blob->area.data), length, shrink);
      VImage reduced = parts ? *parts : detail::computed_here(lazy);
      reduced.remove(VIPS_META_SEQUENTIAL);
      // Its warnings are not the next operation's.
      detail::forget_library_message();
      return FirstView{Image(std::move(reduced)), header.width(), header.height()};
    } catch (const vips::VError&) {
      throw Error(scope.reason("damaged JPEG data"), ErrorKind::corrupt);
    }
  });
}

Image stand_in(const FirstView& first) {
  init();
  return guarded("could not scale the first view", [&] {
    const VImage view = first.view.vips();
    const int kx = std::max(1, first.width / view.width());
    const int ky = std::max(1, first.height / view.height());
    VImage out = view.zoom(kx, ky);
    // The reduced sides were rounded down: the last row and column stretch to the edge.
    if (out.width() != first.width || out.height() != first.height) {
      out = out.embed(0, 0, first.width, first.height,
                      VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    return Image(out);
  });
}

Image resize_exact(const Image& image, int width, int height) {
  init();
  if (width < 1 || height < 1) {
    throw Error("bad resize target " + std::to_string(width) + " x " + std::to_string(height));
  }
  return guarded("could not resize the image", [&] {
    VImage current = image.vips();
    if (detail::own_lanczos3(current, width, height)) {
      return Image(detail::lanczos3_part(current, width, height, 0, 0, width, height));
    }
    const int kx = block_factor(current.width(), width);
    const int ky = block_factor(current.height(), height);
    // Only images with alpha resample in floating point; the others stay in their own format.
    if (current.has_alpha() && (kx > 1 || ky > 1)) {
      // Blocks are averaged first, without a full-size floating-point copy of the image.
      current = detail::lanczos3(current, width, height, kx, ky);
    }
    while (current.width() != width || current.height() != height) {
      // Chain passes where one axis shrinks more than a single pass allows.
      auto step = [](int from, int to) {
        return double(from) / to > kMaxReducePerPass ? int(std::ceil(from / kMaxReducePerPass))
                                                     : to;
      };
      current =
          detail::lanczos3(current, step(current.width(), width), step(current.height(), height));
    }
    return Image(in_memory(current));
  });
}

namespace {

// 8-bit RGB or RGBA already in memory, the common case of every preview, copied straight into
// RGBA without a libvips pipeline.
bool copy_rgb8(const VImage& in, Rgba8& out) {
  const std::uint8_t* src = detail::memory_pixels(in);
  const VipsInterpretation kind = in.interpretation();
  if (src == nullptr || in.format() != VIPS_FORMAT_UCHAR || (in.bands() != 3 && in.bands() != 4) ||
      (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_RGB)) {
    return false;
  }
  const std::size_t pixels = std::size_t(in.width()) * std::size_t(in.height());
  out.width = in.width();
  out.height = in.height();
  out.pixels.resize(pixels * 4);
  std::uint8_t* dst = out.pixels.data();
  if (in.bands() == 4) {
    std::memcpy(dst, src, pixels * 4);
    return true;
  }
  for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
  return true;
}

}  // namespace

Rgba8 to_rgba8(const Image& image) {
  init();
  return guarded("could not convert the image", [&] {
    VImage in = image.vips();
    Rgba8 direct;
    if (copy_rgb8(in, direct)) return direct;
    VImage rgb = in.colourspace(VIPS_INTERPRETATION_sRGB,
                                VImage::option()->set("source_space", in.guess_interpretation()));
    if (rgb.format() == VIPS_FORMAT_USHORT) {
      rgb = (rgb >> 8);
    }
    rgb = rgb.cast(VIPS_FORMAT_UCHAR);
    if (rgb.bands() == 1 || rgb.bands() == 2) {
      VImage grey = rgb.extract_band(0);
      VImage colour = grey.bandjoin({grey, grey});
      rgb = rgb.bands() == 2 ? colour.bandjoin(rgb.extract_band(1)) : colour;
    }
    if (rgb.bands() == 3) rgb = rgb.bandjoin_const({255.0});
    if (rgb.bands() > 4) rgb = rgb.extract_band(0, VImage::option()->set("n", 4));

    Rgba8 out;
    out.width = rgb.width();
    out.height = rgb.height();
    std::size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(rgb.write_to_memory(&size), &g_free);
    auto* first = static_cast<const std::uint8_t*>(pixels.get());
    out.pixels.assign(first, first + size);
    if (out.pixels.size() != std::size_t(out.width) * out.height * 4) {
      throw Error("RGBA conversion gave the wrong number of bytes");
    }
    return out;
  });
}

Image crop_rounded(const Image& image, double left, double top, double right, double bottom) {
  init();
  // std::rint rounds halves to even, so a cell edge at 100.5 is the same pixel in both
  // neighbouring cells whatever side computed it.
  const double l = std::rint(left), t = std::rint(top), r = std::rint(right), b = std::rint(bottom);
  auto text = [](double v) {
    return std::isfinite(v) && std::fabs(v) < 1e15 ? std::to_string(std::int64_t(v))
                                                   : std::to_string(v);
  };
  const std::string box = "[" + text(l) + ", " + text(r) + ") x [" + text(t) + ", " + text(b) + ")";
  if (!(r > l) || !(b > t)) throw Error("empty crop box " + box);
  if (!(l >= 0) || !(t >= 0) || !(r <= image.width()) || !(b <= image.height())) {
    throw Error("crop box " + box + " leaves the " + std::to_string(image.width()) + " x " +
                std::to_string(image.height()) + " image");
  }
  return guarded("could not crop the image", [&] {
    // A view on the decoded pixels, not a copy: encoding reads them straight from the source,
    // which the view keeps alive, so a tile costs no memory of its own.
    return Image(image.vips().extract_area(int(l), int(t), int(r - l), int(b - t)));
  });
}

}  // namespace img
