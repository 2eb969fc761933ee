/*
 * Turns a WebP file held in memory into a libvips memory image, writing the pixels into the
 * image's own buffer. The bitstream header is read first, then the demuxer gives the canvas size,
 * which the caller's check sees before the pixel buffer is allocated. An animation is composed by
 * the animation decoder and its first canvas copied over, while a still image is decoded in place.
 * The ICC profile is attached last.
 */
#include "image/webp_decode.h"

#include <cstring>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/image.h"

namespace img::detail {

namespace {

[[noreturn]] void damaged(const std::string& what) {
  throw Error("damaged WebP data: " + what, ErrorKind::corrupt);
}

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "file truncated";
    default:
      return "bitstream error";
  }
}

}  // namespace

vips::VImage decode_webp(const std::uint8_t* data, std::size_t size, const SizeCheck& check) {
  WebPBitstreamFeatures features;
  const VP8StatusCode read = WebPGetFeatures(data, size, &features);
  // Kept apart from damaged(), so that a lack of memory is not reported as a corrupt file.
  if (read == VP8_STATUS_OUT_OF_MEMORY) throw Error("out of memory");
  if (read != VP8_STATUS_OK) damaged(status_text(read));
  const WebPData whole{data, size};
  // The demuxer also refuses a file cut short after its first frame.
  const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&whole),
                                                                       &WebPDemuxDelete);
  if (!demux) damaged("file truncated or malformed");
  const bool animated = features.has_animation != 0;
  const int width = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  const int height = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  // An animation has 4 bands even when opaque, because its decoder is asked for RGBA below and the
  // copy relies on that layout.
  const int bands = animated || features.has_alpha ? 4 : 3;
  check(width, height, bands);

  vips::VImage image = vips::VImage::new_memory();
  VipsImage* out = image.get_image();
  // No resolution is stated: the 72 dpi every reader assumes.
  vips_image_init_fields(out, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, 72.0 / 25.4, 72.0 / 25.4);
  if (vips_image_write_prepare(out) != 0) throw vips::VError();
  auto* pixels = static_cast<std::uint8_t*>(VIPS_IMAGE_ADDR(out, 0, 0));
  // Rows are packed without padding: 100 pixels of 4 bands give 400 bytes, and 50 such rows take
  // 20000.
  const std::size_t stride = std::size_t(width) * bands;

  if (animated) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw Error("the WebP library does not match");
    options.color_mode = MODE_RGBA;
    const std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&whole, &options), &WebPAnimDecoderDelete);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
      damaged("first frame not decodable");
    }
    // The frame belongs to the decoder and goes away with it, so it is copied while the decoder
    // lives.
    std::memcpy(pixels, frame, stride * std::size_t(height));
  } else {
    // The buffer was sized from the canvas but the decoder writes the frame's size, so the two
    // must agree.
    if (features.width != width || features.height != height) damaged("frame and canvas differ");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw Error("the WebP library does not match");
    config.output.colorspace = bands == 4 ? MODE_RGBA : MODE_RGB;
    // libwebp writes into the image's buffer and does not own it, so WebPFreeDecBuffer leaves the
    // pixels alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = stride * std::size_t(height);
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded == VP8_STATUS_OUT_OF_MEMORY) throw Error("out of memory");
    if (decoded != VP8_STATUS_OK) damaged(status_text(decoded));
  }

  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    // The chunk points into the caller's file data, so the image takes its own copy.
    vips_image_set_blob_copy(out, VIPS_META_ICC_NAME, chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return image;
}

}  // namespace img::detail
