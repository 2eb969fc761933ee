// Zooming and panning the preview. A zoomed view renders only the part of the image that shows
// (plus a margin), so a step costs the same on a huge image as on a small one.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/image_splitter.h"
#include "image/region.h"
#include "tk/photo.h"

namespace app {
namespace {

/// Canvas pixels rendered beyond each edge of the window, so that short pans need no rendering.
constexpr int kRenderMargin = 128;

double canvas_number(tk::Interp& root, const std::string& canvas, const char* axis, double at) {
  return std::strtod(root.eval({canvas, axis, at}).str().c_str(), nullptr);
}

/// The canvas's inset: border and highlight ring, which the scroll position counts from.
int canvas_inset(tk::Interp& root, const std::string& canvas) {
  return std::atoi(root.eval({canvas, "cget", "-highlightthickness"}).str().c_str()) +
         std::atoi(root.eval({canvas, "cget", "-borderwidth"}).str().c_str());
}

}  // namespace

void ImageSplitter::render_zoomed(bool redraw_items) {
  const preview::DisplayMapping& m = view.mapping;
  const preview::Region region = preview::scroll_region(view);
  root.eval(
      {canvas, "configure", "-scrollregion", tk::Obj::list({0, 0, region.width, region.height})});
  // "moveto" places the window's left edge at inset + fraction x width, rounded.
  const int inset = canvas_inset(root, canvas);
  root.eval({canvas, "xview", "moveto", double(view.scroll_x + inset) / region.width});
  root.eval({canvas, "yview", "moveto", double(view.scroll_y + inset) / region.height});

  // The window in rendered-image pixels, kept inside the image.
  const int visible_x0 = std::clamp(view.scroll_x - m.offset_x, 0, m.displayed_w);
  const int visible_y0 = std::clamp(view.scroll_y - m.offset_y, 0, m.displayed_h);
  const int visible_x1 = std::clamp(view.scroll_x + view.canvas_w - m.offset_x, 0, m.displayed_w);
  const int visible_y1 = std::clamp(view.scroll_y + view.canvas_h - m.offset_y, 0, m.displayed_h);
  const bool covered = !tk_image.empty() && region_source_.lock() == display_image &&
                       region_scale_ == view.scale && region_x_ <= visible_x0 &&
                       region_y_ <= visible_y0 && visible_x1 <= region_x_ + region_w_ &&
                       visible_y1 <= region_y_ + region_h_;
  if (covered && !redraw_items) return;

  std::string old_photo;
  if (!covered) {
    const int x0 = std::max(0, visible_x0 - kRenderMargin);
    const int y0 = std::max(0, visible_y0 - kRenderMargin);
    const int x1 = std::min(m.displayed_w, std::max(visible_x1, x0 + 1) + kRenderMargin);
    const int y1 = std::min(m.displayed_h, std::max(visible_y1, y0 + 1) + kRenderMargin);
    img::Rgba8 pixels;
    if (view.scale >= 1.0) {
      // Nearest neighbour, so that enlarged pixels read as pixels.
      pixels = img::nearest_region(*display_image, x0, y0, x1 - x0, y1 - y0, m.scale_x, m.scale_y);
    } else {
      pixels = img::resampled_region(reduced_source(m.displayed_w, m.displayed_h), m.displayed_w,
                                     m.displayed_h, x0, y0, x1 - x0, y1 - y0);
    }
    std::string photo = "::isp::preview_" + std::to_string(++photo_serial_);
    tk::put_rgba_photo(root, photo, pixels.width, pixels.height, pixels.pixels.data());
    old_photo = tk_image;
    if (fit_photo_.empty() && rendered_source_.lock() == display_image) {
      // The fitted photo stays for the way back (see update_canvas).
      fit_photo_ = tk_image;
      fit_photo_width_ = tk_image_width;
      fit_photo_height_ = tk_image_height;
      old_photo.clear();
    }
    tk_image = photo;
    tk_image_width = pixels.width;
    tk_image_height = pixels.height;
    region_source_ = display_image;
    region_scale_ = view.scale;
    region_x_ = x0;
    region_y_ = y0;
    region_w_ = pixels.width;
    region_h_ = pixels.height;
  }

  root.eval({canvas, "delete", "all"});
  image_offset_x = m.offset_x;
  image_offset_y = m.offset_y;
  display_scale_x = m.scale_x;
  display_scale_y = m.scale_y;
  root.eval({canvas, "create", "image", m.offset_x + region_x_, m.offset_y + region_y_, "-anchor",
             "nw", "-image", tk_image});
  // The old photo goes only once the new one is shown: deleting it first would free the
  // toolkit's colour table with it, and building that again costs more than the rendering.
  if (!old_photo.empty()) root.eval({"image", "delete", old_photo});
  root.eval({canvas, "create", "rectangle", m.offset_x, m.offset_y, m.offset_x + m.displayed_w,
             m.offset_y + m.displayed_h, "-outline", "#c7c7c7"});
  for (std::size_t i = 0; i < lines->size(); ++i) create_line_item((*lines)[i], line_tag(i));
  draw_selection();
  _even_grid_preview();
}

const img::Image& ImageSplitter::reduced_source(int width, int height) {
  ImagePixels* record = current_pixels();
  if (!record || record->image != display_image) return *display_image;
  if (!record->reduced) record->reduced = std::make_shared<std::vector<img::Image>>();
  std::vector<img::Image>& levels = *record->reduced;
  // The smallest halved copy still at least as large as the rendering: resampling it reads at
  // most four source pixels per rendered pixel.
  const img::Image* source = display_image.get();
  for (std::size_t level = 0;; ++level) {
    const int next_w = (source->width() + 1) / 2;
    const int next_h = (source->height() + 1) / 2;
    if (next_w < width || next_h < height ||
        (next_w == source->width() && next_h == source->height())) {
      return *source;
    }
    if (level >= levels.size()) levels.push_back(img::halved(*source));
    source = &levels[level];
  }
}

void ImageSplitter::sync_view() {
  if (!display_image) return;
  const auto [canvas_w, canvas_h] = canvas_size();
  if (view.image_w != display_image->width() || view.image_h != display_image->height()) {
    view = preview::fit_view(display_image->width(), display_image->height(), canvas_w, canvas_h);
  } else if (view.canvas_w != canvas_w || view.canvas_h != canvas_h) {
    view = preview::resize(view, canvas_w, canvas_h);
  }
  view.scroll_x = static_cast<int>(std::lround(canvas_number(root, canvas, "canvasx", 0)));
  view.scroll_y = static_cast<int>(std::lround(canvas_number(root, canvas, "canvasy", 0)));
}

void ImageSplitter::show_view(const preview::ZoomView& next) {
  if (next.scale <= preview::min_zoom(next)) {
    // All the way out is the fitted view, rendered as it always is.
    view.fitted = true;
    update_canvas();
    return;
  }
  view = next;
  render_zoomed(true);
}

void ImageSplitter::zoom_at(double factor, double x, double y) {
  if (!display_image) return;
  sync_view();
  show_view(preview::zoom_at(view, factor, {x, y}));
}

void ImageSplitter::zoom_in() {
  if (!display_image) return;
  sync_view();
  show_view(preview::zoom_centre(view, preview::kZoomStep));
}

void ImageSplitter::zoom_out() {
  if (!display_image) return;
  sync_view();
  show_view(preview::zoom_centre(view, 1.0 / preview::kZoomStep));
}

void ImageSplitter::zoom_fit() {
  if (!display_image) return;
  view.fitted = true;
  update_canvas();
}

void ImageSplitter::zoom_actual() {
  if (!display_image) return;
  sync_view();
  show_view(preview::actual_size(view));
}

void ImageSplitter::_on_zoom_key(std::string_view step) {
  if (step == "in") zoom_in();
  if (step == "out") zoom_out();
  if (step == "fit") zoom_fit();
  if (step == "actual") zoom_actual();
}

tk::Reply ImageSplitter::_on_preview_wheel(int button, int delta, int state, double x, double y) {
  // Up is a positive delta or button 4.
  int direction = 0;
  if (button == 4) direction = 1;
  if (button == 5) direction = -1;
  if (button != 4 && button != 5 && delta != 0) direction = delta > 0 ? 1 : -1;
  if (direction == 0 || !display_image) return {};
  constexpr int kShift = 1;
  constexpr int kControl = 4;
  if (state & kControl) {
    zoom_at(direction > 0 ? preview::kZoomStep : 1.0 / preview::kZoomStep, x, y);
    return tk::Reply::stop();
  }
  if (view.fitted) return {};
  const char* axis = (state & kShift) ? "xview" : "yview";
  root.eval({canvas, axis, "scroll", -direction, "units"});
  view_scrolled();
  return tk::Reply::stop();
}

void ImageSplitter::_on_middle_press(int x, int y) {
  root.eval({"focus", canvas});
  if (!display_image || view.fitted) return;
  sync_view();
  pan_start_x_ = x;
  pan_start_y_ = y;
  pan_scroll_x_ = view.scroll_x;
  pan_scroll_y_ = view.scroll_y;
}

void ImageSplitter::_on_middle_motion(int x, int y) {
  if (!display_image || view.fitted) return;
  view = preview::scroll_to(view, pan_scroll_x_ - (x - pan_start_x_),
                            pan_scroll_y_ - (y - pan_start_y_));
  render_zoomed(false);
}

void ImageSplitter::_scroll_preview(char axis, const tk::Args& how) {
  std::vector<tk::Obj> words = {canvas, axis == 'x' ? "xview" : "yview"};
  words.insert(words.end(), how.begin(), how.end());
  root.eval(words);
  view_scrolled();
}

void ImageSplitter::view_scrolled() {
  if (!display_image || view.fitted) return;
  sync_view();
  render_zoomed(false);
}

}  // namespace app
