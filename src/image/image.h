#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <vips/vips8>

#include "base/failure_cause.h"

namespace img {

/// What kind of failure an Error is, for callers that word their own reason.
enum class ErrorKind {
  other,
  corrupt,             // damaged or incomplete image data
  unsupported_format,  // not one of the formats the layer reads
  too_large,           // over the pixel or decoded-size limit
  beyond_side_limit,   // wider or taller than the decoder takes
  metadata_too_large,  // more metadata than the layer reads with an image
  not_regular,         // a folder, FIFO or device
  missing,             // no such file
  permission,          // no right to read or write
};

/// Any failure of the image layer; what() is one line of plain text without a trailing newline.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, ErrorKind kind = ErrorKind::other)
      : std::runtime_error(what), kind_(kind) {}

  ErrorKind kind() const { return kind_; }
  /// The kind as one of the causes a user is told apart.
  base::FailureCause cause() const;

 private:
  ErrorKind kind_;
};

/// A fully decoded image held in memory. Never empty: every Image has width and height >= 1.
class Image {
 public:
  explicit Image(vips::VImage decoded);

  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  int bands() const { return image_.bands(); }
  /// The underlying vips image (already in memory; no file behind it).
  const vips::VImage& vips() const { return image_; }

 private:
  vips::VImage image_;
};

/// A decode given up because its caller no longer needs it (not a failure of the file).
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("decode stopped") {}
};

/// 8-bit RGBA pixels, row after row, 4 bytes a pixel.
struct Rgba8 {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

/// Frees the image library's buffers of the calling thread, if it has started; a worker thread
/// calls it last.
void end_worker_thread();

/// Starts libvips once (safe to call repeatedly) and switches its operation cache off. The
/// library's thread count is the one it starts with and is never changed afterwards.
void init(const char* argv0 = "image-splitter");

/// The largest pixel count (width x height of the first frame) that open_image decodes.
std::uint64_t max_pixels();
/// Lowers or raises that limit (tests lower it).
void set_max_pixels(std::uint64_t limit);

class EarlyDecode;
/// A decode started before the library was (see early_decode.h), for a decode in parts of the
/// same bytes with the same header to take the pixels of in place of decoding them; any other
/// file decodes as always. Let go when a few decodes of other files have passed; replaces one
/// offered before. The caller keeps it, and offers null before it ends it.
void offer_early_decode(EarlyDecode* decode);

/// Opens and fully decodes the first frame of a PNG, JPEG, BMP, GIF or WebP file at a UTF-8
/// path. Refuses anything that is not a regular file, any other format whatever its name, images
/// over max_pixels() or wider or taller than the decoder takes, PNGs with more metadata than
/// it reads, and truncated or corrupt data. Several decodes may run at once on different
/// threads; each reports its own failure. Pixel values as stored: no orientation and
/// no colour profile applied. Throws Error; throws Stopped, between strips of rows, once *stop
/// (when given) turns true.
/// With rows_may_follow, the batch mode's first image decoded early (see offer_early_decode) may
/// come back while its decode still runs: its rows are then written as that decode goes on, and
/// rows_pending gives the gate to wait on.
Image open_image(const std::string& path, const std::atomic<bool>* stop = nullptr,
                 bool rows_may_follow = false);

class RowGate;
/// The gate of an image that open_image gave while its decode still runs: only the rows it says
/// are written may be read, and only an image it ends whole may be kept (otherwise decode the
/// file again, which reports what is wrong with it). Null for every other image, and for images
/// made from one (crops, conversions).
std::shared_ptr<const RowGate> rows_pending(const Image& image);
/// The image (and every copy of it) with a gate over its rows, for pixels that a decode still
/// writes: see rows_pending.
Image with_rows_pending(const Image& image, std::shared_ptr<const RowGate> rows);

/// The first look at an image: a decode reduced as far as the format allows while staying at
/// least as large as the view it is for, and the size of the full image. It is only to be
/// drawn: the full decode alone tells whether the data is whole.
struct FirstView {
  Image view;
  int width = 0;   // of the full image
  int height = 0;  // of the full image
};

/// Decodes the image at path for a view of view_w x view_h pixels where a reduced decode exists:
/// a JPEG at least about twice as large as the view shows it, through the DCT scaling of its
/// decoder (a half, a quarter or an eighth of each side, the smallest that still gives nine
/// tenths of each side the view shows), past damage in its scan data. Nothing for every other
/// image, with nothing decoded. Throws Error as open_image does.
std::optional<FirstView> open_first_view(const std::string& path, int view_w, int view_h);

/// The first view at the full image's size, each of its pixels repeated over the pixels it
/// stands for; computed only where it is drawn.
Image stand_in(const FirstView& first);

/// Lanczos3 resampling to exactly width x height (each >= 1). Throws Error.
Image resize_exact(const Image& image, int width, int height);

/// Converts any decoded kind (grey, grey+alpha, RGB, RGBA, 16-bit, CMYK, palette) to 8-bit RGBA.
Rgba8 to_rgba8(const Image& image);

/// Crops the box [left, right) x [top, bottom) whose edges are first rounded to whole pixels,
/// halves going to the even neighbour; the crop shares the source's pixels. Throws Error when
/// the rounded box is empty or leaves the image.
Image crop_rounded(const Image& image, double left, double top, double right, double bottom);

/// Why an operation failed, as a cause and a one-line detail for the user's reason.
struct Failure {
  base::FailureCause cause = base::FailureCause::other;
  /// The image layer reads; a file error it lets through came from writing.
  base::FileAccess access = base::FileAccess::read;
  /// Empty only when nothing at all is known of the failure.
  std::string detail;
};

/// The failure an exception from this layer (an Error, the platform's FileError or any other
/// exception) stands for.
Failure failure_of(const std::exception& error);
/// The same for any thrown value; one that is no std::exception gives an empty detail.
Failure failure_of(std::exception_ptr error);

}  // namespace img
