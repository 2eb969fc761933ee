// Valid images that the decoder cannot take: each is refused with its own cause, before any
// pixel is decoded, and no failure is left without a reason.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "image/header.h"
#include "image/image.h"
#include "image_support.h"
#include "platform/error.h"

namespace image_test {
namespace {

// The zlib stream of `count` zero bytes, made from one compressed block of zeros repeated: each
// block ends in a full flush, so every copy decodes alike whatever came before.
std::string zlib_zeros(std::uint64_t count) {
  constexpr std::size_t kBlock = 1 << 20;
  const std::string zeros(kBlock, '\0');
  // Window bits of -15 give raw deflate with no zlib header or trailer, so the outputs can be
  // joined end to end under the one header and checksum added below.
  auto raw_deflate = [](const std::string& input) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound does not count the marker a flush appends, hence the extra room; the single
    // deflate call must fit all its output.
    std::string out(deflateBound(&z, input.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // A full flush ends on a byte boundary, forgets earlier input and leaves the final-block bit
    // unset; Z_FINISH would end the stream at the first copy.
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const std::string block = raw_deflate(zeros);
  const uLong block_adler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
  std::string out = "\x78\xDA";
  uLong adler = 1;
  std::uint64_t left = count;
  // For 400,000,001 bytes this appends the compressed block 381 times and leaves 492,545 bytes for
  // the shorter piece below.
  for (; left >= kBlock; left -= kBlock) {
    out += block;
    // Combining needs only the two checksums and the second length, so the repeated zeros are
    // never read again.
    adler = adler32_combine(adler, block_adler, kBlock);
  }
  const std::string rest(std::size_t(left), '\0');
  out += raw_deflate(rest);
  adler = adler32_combine(
      adler, adler32(1, reinterpret_cast<const Bytef*>(rest.data()), uInt(rest.size())),
      z_off_t(rest.size()));
  // The length is explicit because the second byte is NUL, which would otherwise end the literal.
  out += std::string("\x03\x00", 2);  // an empty final block
  return out + be32(std::uint32_t(adler));
}

// A black 8-bit grey PNG of width x height with `extra` chunks before its image data.
std::string grey_png(std::uint32_t width, std::uint32_t height, const std::string& extra = "") {
  // Bit depth 8, colour type 0 (grey), then compression, filter and interlace methods, all 0.
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  // Each row is one filter byte (0, no filter) plus its pixels: 1 x 400,000,000 needs 400,000,000
  // * 2 = 800,000,000 zeros. The cast keeps the product in 64 bits.
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + extra +
         png_chunk("IDAT", zlib_zeros(std::uint64_t(height) * (1 + width))) + png_chunk("IEND", "");
}

TEST_F(ImageLayer, ImagesBeyondTheDecodersLimitsAreRefusedWithTheirCause) {
  // 200 text chunks of 1 MB each, far more than the metadata the layer reads with an image.
  const std::string one_text =
      png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string((1 << 20) - 8, 'x'));
  const std::string metadata_path = dir_ / "metadata.png";
  {
    // The enclosing block closes the stream, so the file is complete before open_image reads it.
    std::ofstream out(metadata_path, std::ios::binary);
    const std::string png = grey_png(100, 80);
    // Signature of 8 bytes, then the IHDR chunk: length 4, type 4, data 13, CRC 4. IHDR must stay
    // first, so the text goes right after it.
    const std::size_t after_ihdr = 8 + 25;
    out << png.substr(0, after_ihdr);
    for (int i = 0; i < 200; ++i) out << one_text;
    out << png.substr(after_ihdr);
  }
  struct Case {
    const char* name;
    std::uint32_t width, height;
    img::ErrorKind kind;
    base::FailureCause cause;
  } cases[] = {
      {"wide.png", 10'000'001, 1, img::ErrorKind::beyond_side_limit,
       base::FailureCause::beyond_side_limit},
      {"wider.png", 400'000'000, 1, img::ErrorKind::beyond_side_limit,
       base::FailureCause::beyond_side_limit},
      {"tall.png", 1, 400'000'000, img::ErrorKind::beyond_side_limit,
       base::FailureCause::beyond_side_limit},
      {"metadata.png", 0, 0, img::ErrorKind::metadata_too_large,
       base::FailureCause::metadata_too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / c.name;
    // Width 0 marks the file already written above; it also skips the header check below.
    if (c.width != 0) write_bytes(path, grey_png(c.width, c.height));
    try {
      img::open_image(path);
      ADD_FAILURE() << "opened";
    } catch (const img::Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      const img::Failure failure = img::failure_of(std::make_exception_ptr(e));
      EXPECT_EQ(failure.cause, c.cause);
      EXPECT_FALSE(failure.detail.empty());
    }
    // Reading the header alone must refuse an oversized side with the same kind as a full open.
    if (c.width != 0) {
      try {
        img::read_header(path);
        ADD_FAILURE() << "header read";
      } catch (const img::Error& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
      }
    }
  }
  // At the limit itself the image opens.
  const std::string widest = dir_ / "widest.png";
  // One pixel narrower than wide.png, so the two together pin the limit as inclusive.
  write_bytes(widest, grey_png(10'000'000, 1));
  const img::Image image = img::open_image(widest);
  EXPECT_EQ(image.width(), 10'000'000);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(img::read_header(widest), (img::HeaderSize{10'000'000, 1}));
}

TEST(FailureOf, EveryThrownValueGivesACauseAndOneLine) {
  struct Case {
    const char* name;
    // An exception_ptr lets one table hold unrelated types, even a thrown int.
    std::exception_ptr error;
    base::FailureCause cause;
    base::FileAccess access;
    const char* detail;
  } cases[] = {
      {"damaged", std::make_exception_ptr(img::Error("bad\n  crc ", img::ErrorKind::corrupt)),
       base::FailureCause::corrupt, base::FileAccess::read, "bad crc"},
      {"too_wide", std::make_exception_ptr(img::Error("wide", img::ErrorKind::beyond_side_limit)),
       base::FailureCause::beyond_side_limit, base::FileAccess::read, "wide"},
      {"missing", std::make_exception_ptr(img::Error("gone", img::ErrorKind::missing)),
       base::FailureCause::missing, base::FileAccess::read, "gone"},
      {"disk_full", std::make_exception_ptr(platform::FileError("No space left", ENOSPC)),
       base::FailureCause::no_space, base::FileAccess::write, "No space left"},
      {"other", std::make_exception_ptr(std::runtime_error("odd\tthing")),
       base::FailureCause::other, base::FileAccess::read, "odd thing"},
      {"not_an_exception", std::make_exception_ptr(42), base::FailureCause::other,
       base::FileAccess::read, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const img::Failure failure = img::failure_of(c.error);
    EXPECT_EQ(failure.cause, c.cause);
    // Only the FileError row expects write access; the others expect read.
    EXPECT_EQ(failure.access, c.access);
    // Whitespace runs become one space and trailing ones go: "bad\n  crc " gives "bad crc". The
    // int carries no message, so its detail is empty.
    EXPECT_EQ(failure.detail, c.detail);
  }
}

}  // namespace
}  // namespace image_test
