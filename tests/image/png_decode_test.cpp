// Plain PNGs decoded whole with libdeflate: the pixels are the library loader's own for every
// kind the decode takes, and every other file, or one in doubt, is left to the loader.

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "image/png_decode.h"
#include "image_support.h"

namespace image_test {
namespace {

// Encodes an image as a PNG in memory. The options go to libvips, which frees them with the call,
// so each call needs a fresh set.
std::string png_bytes(const VImage& image, vips::VOption* options = nullptr) {
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(".png", &data, &size, options);
  std::string bytes(static_cast<const char*>(data), size);
  // The string has its own copy by now, and the buffer libvips allocated belongs to the caller.
  g_free(data);
  return bytes;
}

// A PNG chunk without its length and checksum; png_of hands just these two fields to png_chunk
// when it writes a file again.
struct Chunk {
  std::string type, data;
};

// Walks the chunks from byte 8, past the signature. Checksums are skipped unchecked, and a length
// running past the end gives shortened data, so this is meant for whole files.
std::vector<Chunk> chunks_of(const std::string& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    // The length is big-endian and counts the data alone; length, type and checksum add 12 bytes.
    // A header chunk of 13 data bytes at 8 puts the next chunk at 33.
    const std::size_t length =
        std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

std::string png_of(const std::vector<Chunk>& chunks) {
  std::string png = "\x89PNG\r\n\x1A\n";
  for (const Chunk& c : chunks) png += png_chunk(c.type, c.data);
  return png;
}

// The file with its image data in chunks of `each` bytes.
std::string rechunked(const std::string& png, std::size_t each) {
  // The image data chunks together carry one zlib stream, so they can be joined and cut anywhere
  // without compressing again.
  std::vector<Chunk> out;
  std::string data;
  for (const Chunk& c : chunks_of(png)) {
    if (c.type == "IDAT") {
      data += c.data;
      continue;
    }
    // The pieces go in just before the end chunk: 1500 bytes cut by 700 become 700, 700 and 100.
    // The piece size must be above zero or this loop would not end.
    if (c.type == "IEND") {
      for (std::size_t at = 0; at < data.size(); at += each) {
        out.push_back({"IDAT", data.substr(at, each)});
      }
    }
    out.push_back(c);
  }
  return png_of(out);
}

// Decodes with the size, bands and sample width of `like`, which must describe the same file. Any
// format but USHORT counts as one byte a sample.
std::optional<std::vector<std::uint8_t>> whole(const std::string& png, const VImage& like) {
  const int sample = like.format() == VIPS_FORMAT_USHORT ? 2 : 1;
  std::vector<std::uint8_t> buffer(
      img::detail::png_buffer_bytes(like.width(), like.height(), like.bands(), sample));
  if (!img::detail::decode_png_whole(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(),
                                     like.width(), like.height(), like.bands(), sample,
                                     [&] { return buffer.data(); })) {
    return std::nullopt;
  }
  // The decode's buffer can be larger than the pixels, which lie at its front; the rest is cut off
  // so that the result compares with an image's bytes.
  buffer.resize(std::size_t(like.width()) * std::size_t(like.height()) * std::size_t(like.bands()) *
                std::size_t(sample));
  return buffer;
}

// libvips reads lazily from the caller's buffer, so the pixels are copied to memory while `png` is
// still alive.
VImage loaded(const std::string& png) { return VImage::new_from_buffer(png, "").copy_memory(); }

// Gradients, edges and noise, so that every filter wins some rows.
VImage picture(int width, int height, int bands, VipsBandFormat format) {
  VImage noise = VImage::gaussnoise(width, height, VImage::option()->set("sigma", 40.0));
  VImage ramp = VImage::xyz(width, height)[0] * (255.0 / width);
  VImage image = ramp.bandjoin(noise + 128);
  while (image.bands() < bands) image = image.bandjoin((ramp * 2 + noise) % 256);
  // The joins start from two bands, so a grey picture is cut back to the ramp alone.
  image = image.extract_band(0, VImage::option()->set("n", bands)).cast(VIPS_FORMAT_UCHAR);
  // The added 3 makes the two bytes of a sample differ, so swapped bytes would show: 200 becomes
  // 51403, bytes 200 and 203. The cast clips what exceeds 65535.
  if (format == VIPS_FORMAT_USHORT) image = (image.cast(format) * 257 + 3).cast(format);
  return image.copy(VImage::option()->set(
      "interpretation", format == VIPS_FORMAT_USHORT
                            ? (bands < 3 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16)
                            : (bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB)));
}

TEST_F(ImageLayer, PlainPngsDecodeWholeAsTheLoaderDecodesThem) {
  struct Kind {
    const char* name;
    int bands;
    VipsBandFormat format;
  };
  const Kind kinds[] = {
      {"grey", 1, VIPS_FORMAT_UCHAR},     {"grey and alpha", 2, VIPS_FORMAT_UCHAR},
      {"RGB", 3, VIPS_FORMAT_UCHAR},      {"RGBA", 4, VIPS_FORMAT_UCHAR},
      {"grey 16", 1, VIPS_FORMAT_USHORT}, {"RGB 16", 3, VIPS_FORMAT_USHORT},
      {"RGBA 16", 4, VIPS_FORMAT_USHORT}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const VImage image = picture(97, 61, kind.bands, kind.format);
    for (const bool adaptive : {false, true}) {
      SCOPED_TRACE(adaptive ? "every filter" : "no filter");
      const std::string png = png_bytes(
          image, VImage::option()->set("filter", adaptive ? VIPS_FOREIGN_PNG_FILTER_ALL
                                                          : VIPS_FOREIGN_PNG_FILTER_NONE));
      // The reference is the loader's decode of the encoded file, and serves the rechunked copy
      // too because its compressed stream is the same.
      const VImage reference = loaded(png);
      for (const std::string& file : {png, rechunked(png, 700)}) {
        const auto pixels = whole(file, reference);
        ASSERT_TRUE(pixels);
        EXPECT_TRUE(*pixels == bytes_of(reference));
      }
    }
  }
  // Through the image layer, with the loader's header: the resolution stays.
  const std::string path = dir_ / "plain.png";
  // libvips counts resolution in pixels per millimetre, so 300 / 25.4 is 300 dots per inch. PNG
  // stores whole pixels per metre, hence the tolerance below.
  write_bytes(
      path,
      png_bytes(picture(300, 200, 3, VIPS_FORMAT_UCHAR)
                    .copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4))));
  const img::Image opened = img::open_image(path);
  const VImage reference = VImage::new_from_file(path.c_str()).copy_memory();
  EXPECT_TRUE(bytes_of(opened.vips()) == bytes_of(reference));
  EXPECT_NEAR(opened.vips().xres(), 300 / 25.4, 0.01);
  EXPECT_EQ(opened.vips().interpretation(), VIPS_INTERPRETATION_sRGB);
}

TEST_F(ImageLayer, PngsThatAreNotPlainOrAreInDoubtAreLeftToTheLoader) {
  const VImage image = picture(64, 40, 3, VIPS_FORMAT_UCHAR);
  const std::string png = png_bytes(image);
  const VImage like = loaded(png);
  std::vector<Chunk> chunks = chunks_of(png);
  // Works on a copy, so each case differs from the good file by its own chunk. Position 1 is right
  // behind the header chunk.
  auto with = [&](std::size_t before, Chunk extra) {
    std::vector<Chunk> out = chunks;
    out.insert(out.begin() + std::ptrdiff_t(before), std::move(extra));
    return png_of(out);
  };
  // A row whose filter is none of the five.
  std::string raw(img::detail::png_buffer_bytes(64, 40, 3, 1), '\0');
  uLongf raw_size = raw.size();
  std::string data;
  for (const Chunk& c : chunks) data += c.type == "IDAT" ? c.data : "";
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                       reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  // A row is one filter byte and 64 * 3 sample bytes, 193 in all, so offset 579 is the filter byte
  // of the fourth row. PNG defines filters 0 to 4.
  raw[3 * (64 * 3 + 1)] = 7;
  std::string bad_filter(compressBound(raw.size()), '\0');
  uLongf bad_size = bad_filter.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(bad_filter.data()), &bad_size,
                     reinterpret_cast<const Bytef*>(raw.data()), raw.size()),
            Z_OK);
  // compressBound gives only an upper limit; the unused tail must not end up in the chunk.
  bad_filter.resize(bad_size);
  std::vector<Chunk> refiltered;
  // The old image data is left out and the new stream takes its place straight after the header.
  for (const Chunk& c : chunks) {
    if (c.type != "IDAT") refiltered.push_back(c);
    if (c.type == "IHDR") refiltered.push_back({"IDAT", bad_filter});
  }
  std::string damaged = png;
  // The end chunk takes the last 12 bytes and the checksum before it 4, so 30 from the end falls
  // in the data before them.
  damaged[damaged.size() - 30] ^= 0x10;  // inside the image data: its checksum fails
  struct Case {
    const char* name;
    std::string file;
  };
  // The transparency data contains zero bytes, so its length is given explicitly. A capital first
  // letter marks a chunk as critical, one a decoder may not skip if it does not know it; a small
  // letter marks it as ancillary.
  const Case cases[] = {
      {"interlaced", png_bytes(image, VImage::option()->set("interlace", true))},
      {"a palette", png_bytes(image, VImage::option()->set("palette", true))},
      {"transparency", with(1, {"tRNS", std::string("\0\1\0\2\0\3", 6)})},
      {"an unknown critical chunk", with(1, {"ABCD", "x"})},
      {"a damaged chunk", damaged},
      {"cut before its end", png.substr(0, png.size() - 12)},
      {"a filter of no kind", png_of(refiltered)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(whole(c.file, like));
  }
  // An unknown ancillary chunk changes nothing.
  const auto pixels = whole(with(1, {"abcd", "x"}), like);
  ASSERT_TRUE(pixels);
  EXPECT_TRUE(*pixels == bytes_of(like));
  // The damaged file is still refused as damaged by the loader.
  const std::string path = dir_ / "damaged.png";
  write_bytes(path, damaged);
  // The refusal of the whole decode must not hide the damage: opening the file still has to end in
  // an error.
  EXPECT_THROW(img::open_image(path), img::Error);
}

}  // namespace
}  // namespace image_test
