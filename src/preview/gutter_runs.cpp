/*
 * Adapts decoded images to the document code's gutter search. Both functions take the image's
 * 8-bit pixels and pass them on through view_of(); one searches with the caller's settings, the
 * other returns shared runs of uniform rows and columns.
 */
#include "preview/gutter_runs.h"

#include "image/region.h"

namespace app {

namespace {

doc::PixelView view_of(const img::Pixels8& pixels) {
  doc::PixelView view_of_pixels;
  view_of_pixels.width = pixels.width;
  view_of_pixels.height = pixels.height;
  view_of_pixels.channels = pixels.channels;
  // The stride goes along because a row in memory may be longer than width times channels.
  view_of_pixels.stride = pixels.stride;
  view_of_pixels.data = pixels.data;
  return view_of_pixels;
}

}  // namespace

doc::FoundGutters find_image_gutters(const img::Image& image, const doc::GutterSettings& settings) {
  const img::Pixels8 pixels = img::eight_bit_pixels(image);
  return doc::find_gutters(view_of(pixels), settings);
}

std::shared_ptr<const GutterRuns> find_gutter_runs(const img::Image& image) {
  // The decoded pixels themselves where they are 8-bit already: no copy of a huge image.
  const img::Pixels8 pixels = img::eight_bit_pixels(image);
  // One scan serves both the rows and the columns.
  const doc::Uniformity uniform = doc::find_uniform(view_of(pixels));
  auto runs = std::make_shared<GutterRuns>();
  runs->rows = doc::uniform_runs(uniform.rows, doc::kSnapRunLength);
  runs->columns = doc::uniform_runs(uniform.columns, doc::kSnapRunLength);
  return runs;
}

}  // namespace app
