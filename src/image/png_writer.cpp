#include "image/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "image/png_filter.h"
#include "image/vips_error.h"

namespace img {

namespace {

using detail::filter_row;
using detail::guarded;
using vips::VImage;

// libdeflate's level: its 7 stays within 1.02x of zlib 6's bytes (the level libvips and most PNG
// writers use) on smooth pictures too (its 6 came to 1.032x on a smooth 5120x2880 wallpaper), at
// 1.2-1.45x the speed of zlib 6 with Z_FILTERED on a core (three wallpapers' halves).
constexpr int kLevel = 7;
// Length and type in front of a chunk's data.
constexpr std::size_t kChunkHead = 8;

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

struct Layout {
  int width = 0;
  int height = 0;
  int channels = 0;
  int depth = 8;
  std::size_t pixel_bytes = 0;  // the distance of the "left" byte in the filters
  std::size_t row_bytes = 0;    // raw bytes of one row
  std::size_t stride = 0;       // filtered bytes of one row: its filter type and the row
};

Layout layout_of(const VImage& image) {
  Layout l;
  l.width = image.width();
  l.height = image.height();
  l.channels = image.bands();
  l.depth = image.format() == VIPS_FORMAT_USHORT ? 16 : 8;
  l.pixel_bytes = std::size_t(l.channels) * std::size_t(l.depth / 8);
  l.row_bytes = std::size_t(l.width) * l.pixel_bytes;
  l.stride = l.row_bytes + 1;
  return l;
}

// The image in a form PNG holds: CMYK becomes 8-bit RGB, as the library converts it.
VImage saveable(const Image& image) {
  VImage out = image.vips();
  if (out.interpretation() == VIPS_INTERPRETATION_CMYK) {
    out = guarded("could not convert the CMYK image", [&] {
      return out.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    });
  }
  const VipsBandFormat format = out.format();
  if ((format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) || out.bands() < 1 ||
      out.bands() > 4) {
    throw Error("PNG holds 8- or 16-bit images of 1 to 4 bands, not " +
                std::to_string(out.bands()) + " bands of " +
                vips_enum_nick(VIPS_TYPE_BAND_FORMAT, format));
  }
  return out;
}

std::vector<std::uint8_t> header_bytes(const Layout& l) {
  static const std::uint8_t kColourType[] = {0, 0, 4, 2, 6};  // by channel count
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t ihdr[kChunkHead + 13 + 4] = {};
  put_be32(ihdr, 13);
  std::memcpy(ihdr + 4, "IHDR", 4);
  put_be32(ihdr + 8, std::uint32_t(l.width));
  put_be32(ihdr + 12, std::uint32_t(l.height));
  ihdr[16] = std::uint8_t(l.depth);
  ihdr[17] = kColourType[l.channels];
  // compression 0 (deflate), filter method 0 (adaptive), interlace 0 (none): already zero
  put_be32(ihdr + 21, std::uint32_t(crc32_z(0, ihdr + 4, 4 + 13)));
  out.insert(out.end(), std::begin(ihdr), std::end(ihdr));
  return out;
}

// The whole image's rows readable at once, when its pixels are already in memory (a decoded
// image, or a crop of one): one region whose rows every part reads, in place of a region a part,
// whose making and preparing take libvips's locks and held the parts of a tile up one after
// another as they all began. Nothing when the rows would have to be computed.
class WholeRows {
 public:
  explicit WholeRows(const VImage& image) {
    region_ = vips_region_new(image.get_image());
    if (region_ == nullptr) throw vips::VError();
    // A row first: it tells whether the region points into pixels held elsewhere.
    VipsRect row{0, 0, image.width(), 1};
    if (vips_region_prepare(region_, &row) != 0) throw vips::VError();
    VipsRect all{0, 0, image.width(), image.height()};
    if (!in_memory() || vips_region_prepare(region_, &all) != 0 || !in_memory()) {
      g_object_unref(region_);
      region_ = nullptr;
    }
  }
  ~WholeRows() {
    if (region_ != nullptr) g_object_unref(region_);
  }
  WholeRows(const WholeRows&) = delete;
  WholeRows& operator=(const WholeRows&) = delete;

  /// The region, prepared over the whole image; null when the image is not in memory.
  VipsRegion* region() const { return region_; }

 private:
  bool in_memory() const {
    return region_->type == VIPS_REGION_OTHER_IMAGE || region_->type == VIPS_REGION_OTHER_REGION;
  }

  VipsRegion* region_ = nullptr;
};

// Rows of the image as PNG stores them: samples big-endian. 8-bit rows are read in place.
class RowReader {
 public:
  /// Reads through `whole` when given (prepared over the whole image), else a region of its own.
  RowReader(const VImage& image, const Layout& layout, VipsRegion* whole) : layout_(layout) {
    if (whole != nullptr) {
      region_ = whole;
    } else {
      region_ = vips_region_new(image.get_image());
      if (region_ == nullptr) throw vips::VError();
      own_ = true;
    }
    if (layout.depth == 16) swapped_.resize(2 * layout.row_bytes);
  }
  ~RowReader() {
    if (own_) g_object_unref(region_);
  }
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  /// Makes rows [top, top + rows) readable.
  void prepare(int top, int rows) {
    if (!own_) return;
    VipsRect rect{0, top, layout_.width, rows};
    if (vips_region_prepare(region_, &rect) != 0) throw vips::VError();
  }

  /// Row y of the prepared ones; valid until the call after next (two rows are kept).
  const std::uint8_t* row(int y) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region_, 0, y));
    if (layout_.depth == 8) return raw;
    std::uint8_t* out = swapped_.data() + (y % 2) * layout_.row_bytes;
    for (std::size_t i = 0; i < layout_.row_bytes; i += 2) {
      std::uint16_t v;
      std::memcpy(&v, raw + i, 2);
      out[i] = std::uint8_t(v >> 8);
      out[i + 1] = std::uint8_t(v);
    }
    return out;
  }

 private:
  const Layout& layout_;
  VipsRegion* region_ = nullptr;
  bool own_ = false;
  std::vector<std::uint8_t> swapped_;
};

// Rows [first, last) filtered into out (the row before first, when there is one, read for the
// filters that look up), through `whole` when given.
void filter_rows(const VImage& image, const Layout& l, int first, int last,
                 std::vector<std::uint8_t>& out, VipsRegion* whole = nullptr) {
  out.resize(std::size_t(last - first) * l.stride);
  RowReader reader(image, l, whole);
  const bool has_prev = first > 0;
  reader.prepare(first - (has_prev ? 1 : 0), last - first + (has_prev ? 1 : 0));
  std::vector<std::uint8_t> zeros;
  const std::uint8_t* prev = nullptr;
  if (has_prev) {
    prev = reader.row(first - 1);
  } else {
    zeros.assign(l.row_bytes, 0);
    prev = zeros.data();
  }
  for (int y = first; y < last; ++y) {
    const std::uint8_t* cur = reader.row(y);
    filter_row(cur, prev, l.row_bytes, l.pixel_bytes,
               out.data() + std::size_t(y - first) * l.stride);
    prev = cur;
  }
}

// The parts of one image's stream as the tasks make them:
// each task takes the next part, whatever order the tasks run in, and each part reaches the sink
// as soon as it and every part before it are done, from whichever task gets there, so that no
// task waits for a whole round of parts to end and no part is held longer than that. A task
// waits to take a part more than `ahead` past the first one not yet written, which bounds the
// parts held in memory; that first one is then being made by a task that does not wait, so every
// wait ends.
template <class Item>
class InOrder {
 public:
  using Make = std::function<Item(int)>;
  using Write = std::function<void(int, Item&)>;

  InOrder(int count, int ahead, Make make, Write write)
      : count_(count),
        ahead_(ahead),
        make_(std::move(make)),
        write_(std::move(write)),
        done_(std::size_t(count)) {}

  /// Makes the next part and writes every part that it lets through; one call for each part.
  /// Never throws: a failure is kept for rethrow(), and the parts not yet taken are skipped.
  void run_next() {
    int index = 0;
    {
      std::unique_lock lock(mutex_);
      moved_.wait(lock, [&] { return failure_ || taken_ < next_ + ahead_; });
      if (failure_ || taken_ == count_) return;
      index = taken_++;
    }
    std::optional<Item> item;
    std::exception_ptr failure;
    try {
      item = make_(index);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (failure_) return;
    if (failure) {
      fail(failure);
      return;
    }
    done_[std::size_t(index)] = std::move(item);
    try {
      while (next_ < count_ && done_[std::size_t(next_)]) {
        write_(next_, *done_[std::size_t(next_)]);
        done_[std::size_t(next_)].reset();
        ++next_;
      }
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    moved_.notify_all();
  }

  /// Runs a task for each part through `run`, then rethrows the first failure.
  void run_all(const TaskRunner& run) {
    std::vector<std::function<void()>> tasks;
    tasks.reserve(std::size_t(count_));
    for (int i = 0; i < count_; ++i) tasks.emplace_back([this] { run_next(); });
    run(tasks);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void fail(std::exception_ptr failure) {
    failure_ = failure;
    for (auto& item : done_) item.reset();
    moved_.notify_all();
  }

  const int count_;
  const int ahead_;
  const Make make_;
  const Write write_;
  std::mutex mutex_;
  std::condition_variable moved_;  // the first part not yet written moved on, or one failed
  std::vector<std::optional<Item>> done_;
  int taken_ = 0;  // parts a task has started on
  int next_ = 0;   // the first part not yet written
  std::exception_ptr failure_;
};

// libdeflate's compressor at the level, one per thread and kept for the thread's
// life: each is about 800 KB, which a compressor made per part would allocate, fault in and give
// back a hundred times for one photo's grid.
libdeflate_compressor* thread_compressor() {
  struct Owned {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
    ~Owned() { libdeflate_free_compressor(compressor); }
  };
  thread_local const Owned owned;
  if (owned.compressor == nullptr) throw Error("could not start the PNG compressor");
  return owned.compressor;
}

// Where a raw deflate stream's last block starts and where the stream ends, in bits; false
// when inflate does not take the stream whole.
bool last_block_bits(const std::uint8_t* data, std::size_t size, std::size_t& last_header,
                     std::size_t& end) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  std::vector<std::uint8_t> junk(std::size_t(1) << 16);
  stream.next_in = const_cast<std::uint8_t*>(data);
  stream.avail_in = uInt(size);
  last_header = 0;
  end = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = junk.data();
    stream.avail_out = uInt(junk.size());
    // Z_BLOCK stops after each block; the bits not yet used of the last byte read say where
    // the next block's header begins.
    status = inflate(&stream, Z_BLOCK);
    const std::size_t at = std::size_t(stream.next_in - data) * 8 - (stream.data_type & 7);
    if (status == Z_OK && (stream.data_type & 128) != 0) {
      // After the last block's end code inflate stops once more, before it skips to a byte.
      ((stream.data_type & 64) != 0 ? end : last_header) = at;
    }
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// A raw deflate stream made to go on: its last block no longer marked the last, and an empty
// stored block after it that brings the stream to a byte boundary, where the next part starts.
void continue_stream(std::vector<std::uint8_t>& part) {
  std::size_t last_header = 0, end = 0;
  if (!last_block_bits(part.data(), part.size(), last_header, end) ||
      (end + 7) / 8 != part.size()) {
    throw Error("the PNG compressor failed");
  }
  part[last_header / 8] &= std::uint8_t(~(1u << (last_header % 8)));
  // The unused bits of the last byte are zero: there the stored block's three header bits (not
  // the last, stored) begin, then zeros to the byte boundary, then its lengths (0 and ~0).
  const std::size_t used = end % 8;
  part.back() &= std::uint8_t(used == 0 ? 0xFF : (1u << used) - 1);
  if (used == 0 || used > 5) part.push_back(0);
  for (std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) part.push_back(byte);
}

// Filtered bytes from which an image's stream is compressed in parts of about this size, one
// task each, joined into one stream: the tiles of a photo's grid then end together on every
// core, and a tile alone keeps every core busy. Each part starts without the 32 KiB before it:
// 0.3-0.6% more bytes than one stream on smooth pictures at this size (a megabyte: 0.1%, but a
// 640x360 tile in one part, and grids of those ended 10% later).
constexpr std::size_t kPartBytes = std::size_t(256) << 10;

// A part of an image's stream: its rows filtered and compressed as raw deflate.
struct Part {
  std::vector<std::uint8_t> deflated;
  std::uint32_t crc = 0;    // of the deflated bytes: made by the part's task, not by the writer
  std::uint32_t adler = 1;  // of the part's filtered bytes
  std::size_t filtered_size = 0;
};

// The image filtered and compressed as one zlib stream. An image of up to kPartBytes is written
// as one IDAT chunk; a larger one is cut into parts of whole rows, each filtered and compressed
// by a task of its own through `run` and written as an IDAT chunk of its own as soon as the parts
// before it are written; a task takes a part only within `ahead` of the first not yet written,
// so that a tile holds at most that many. The parts depend on the image alone, so the bytes are
// the same whatever `run` does.
void encode_stream(const VImage& image, const Layout& l, const TaskRunner& run, int ahead,
                   const ByteSink& sink, const RowWait& wait) {
  const auto wait_for = [&wait](int rows) {
    if (wait && !wait(rows)) throw Error("the image's rows were not decoded");
  };
  const std::size_t filtered = std::size_t(l.height) * l.stride;
  const int parts =
      int(std::clamp<std::size_t>(filtered / kPartBytes, 1, std::size_t(std::max(l.height, 1))));
  if (parts == 1) {
    std::vector<std::uint8_t> data;
    wait_for(l.height);
    filter_rows(image, l, 0, l.height, data);
    libdeflate_compressor* compressor = thread_compressor();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, data.size());
    std::vector<std::uint8_t> chunk(kChunkHead + bound + 4);
    const std::size_t size = libdeflate_zlib_compress(compressor, data.data(), data.size(),
                                                      chunk.data() + kChunkHead, bound);
    if (size == 0 || size > 0x7FFFFFFF) throw Error("the PNG compressor failed");
    chunk.resize(kChunkHead + size);
    put_be32(chunk.data(), std::uint32_t(size));
    std::memcpy(chunk.data() + 4, "IDAT", 4);
    std::uint8_t crc[4];
    put_be32(crc, std::uint32_t(libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 4)));
    chunk.insert(chunk.end(), crc, crc + 4);
    sink(chunk.data(), chunk.size());
    return;
  }
  const int rows_each = (l.height + parts - 1) / parts;
  const WholeRows whole(image);
  std::uint32_t adler = 1;
  InOrder<Part> pieces(
      parts, ahead,
      [&](int i) {
        // A task's library errors are its own thread's: read there.
        return guarded("could not encode the PNG", [&] {
          const int first = std::min(l.height, i * rows_each);
          const int last = std::min(l.height, (i + 1) * rows_each);
          std::vector<std::uint8_t> data;
          wait_for(last);
          filter_rows(image, l, first, last, data, whole.region());
          Part part;
          part.filtered_size = data.size();
          part.adler = std::uint32_t(libdeflate_adler32(1, data.data(), data.size()));
          libdeflate_compressor* compressor = thread_compressor();
          part.deflated.resize(libdeflate_deflate_compress_bound(compressor, data.size()) + 8);
          const std::size_t size = libdeflate_deflate_compress(
              compressor, data.data(), data.size(), part.deflated.data(), part.deflated.size());
          if (size == 0) throw Error("the PNG compressor failed");
          part.deflated.resize(size);
          if (i + 1 < parts) continue_stream(part.deflated);
          part.crc = std::uint32_t(libdeflate_crc32(0, part.deflated.data(), part.deflated.size()));
          return part;
        });
      },
      // Each part an IDAT chunk of its own: the first after the zlib header libdeflate writes
      // at this level, the last before the Adler-32 of all the data.
      [&](int i, Part& part) {
        static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0xDA};
        const bool first = i == 0, last = i + 1 == parts;
        adler = std::uint32_t(adler32_combine(adler, part.adler, z_off_t(part.filtered_size)));
        std::uint8_t trailer[4];
        put_be32(trailer, adler);
        const std::size_t length =
            (first ? sizeof kZlibHeader : 0) + part.deflated.size() + (last ? sizeof trailer : 0);
        if (length > 0x7FFFFFFF) throw Error("PNG data chunk too large");
        std::uint8_t head[kChunkHead];
        put_be32(head, std::uint32_t(length));
        std::memcpy(head + 4, "IDAT", 4);
        std::uint32_t crc = std::uint32_t(crc32_z(0, head + 4, 4));
        sink(head, sizeof head);
        if (first) {
          crc = std::uint32_t(crc32_z(crc, kZlibHeader, sizeof kZlibHeader));
          sink(kZlibHeader, sizeof kZlibHeader);
        }
        crc = std::uint32_t(crc32_combine(crc, part.crc, z_off_t(part.deflated.size())));
        sink(part.deflated.data(), part.deflated.size());
        if (last) {
          crc = std::uint32_t(crc32_z(crc, trailer, sizeof trailer));
          sink(trailer, sizeof trailer);
        }
        std::uint8_t check[4];
        put_be32(check, crc);
        sink(check, sizeof check);
      });
  pieces.run_all(run);
}

}  // namespace

void run_tasks_in_order(std::vector<std::function<void()>>& tasks) {
  for (auto& task : tasks) task();
}

void encode_png(const Image& image, const ByteSink& sink, const TaskRunner& run,
                std::size_t parts_at_once, const RowWait& wait) {
  const int ahead = int(std::clamp<std::size_t>(parts_at_once, 1, 1 << 16));
  init();
  const VImage source = saveable(image);
  const Layout l = layout_of(source);
  if (l.row_bytes > 0x7FFFFFFF - 1 - 16) throw Error("image too wide for PNG");

  const std::vector<std::uint8_t> head = header_bytes(l);
  sink(head.data(), head.size());
  guarded("could not encode the PNG", [&] { encode_stream(source, l, run, ahead, sink, wait); });
  static const std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  sink(kEnd, sizeof kEnd);
}

}  // namespace img
