#include "image/lanczos.h"

#include <algorithm>

namespace img::detail {

using vips::VImage;

vips::VImage lanczos3(const VImage& image, int width, int height, int block_x, int block_y) {
  const bool alpha = image.has_alpha();
  const VipsBandFormat format = image.format();
  const double max_alpha = format == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
  VImage work = alpha ? image.premultiply(VImage::option()->set("max_alpha", max_alpha)) : image;
  if (block_x > 1 || block_y > 1) {
    // Sizes that the blocks do not divide lose the rest, half on each side.
    const int rest_x = image.width() % block_x, rest_y = image.height() % block_y;
    if (rest_x != 0 || rest_y != 0) {
      work = work.extract_area(rest_x / 2, rest_y / 2, image.width() - rest_x,
                               image.height() - rest_y);
    }
    work = work.shrink(block_x, block_y).copy_memory();
  }
  // The scale of the whole image: a block is one pixel of a block times smaller grid with the
  // same edges, so each output pixel is sampled where resampling the whole image samples it.
  const double hscale = double(block_x) * width / image.width();
  const double vscale = double(block_y) * height / image.height();
  work = work.resize(hscale, VImage::option()
                                 ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                 ->set("gap", 0.0)
                                 ->set("vscale", vscale));
  if (alpha) {
    work = work.unpremultiply(VImage::option()->set("max_alpha", max_alpha))
               .round(VIPS_OPERATION_ROUND_RINT)
               .cast(format)
               .copy(VImage::option()->set("interpretation", image.interpretation()));
  }
  // The resampled size can miss by a pixel either way.
  if (work.width() > width || work.height() > height) {
    work = work.extract_area(0, 0, std::min(width, work.width()), std::min(height, work.height()));
  }
  if (work.width() < width || work.height() < height) {
    work = work.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return work;
}

}  // namespace img::detail
