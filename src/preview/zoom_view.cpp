// Zooming and panning the preview. A zoomed view renders only the part of the image that shows
// (plus a margin), so a step costs the same on a huge image as on a small one.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/region.h"
#include "preview/checkerboard.h"
#include "preview/preview_view.h"
#include "tk/photo.h"

namespace preview {
namespace {

/// Canvas pixels rendered beyond each edge of the window, so that short pans need no rendering.
/// Each zoom step renders them too: 128 made a step's part a third larger than 64 does, and the
/// slowest step 30-54 ms instead of 22-37 ms.
constexpr int kRenderMargin = 64;

double canvas_number(tk::Interp& root, const std::string& canvas, const char* axis, double at) {
  return std::strtod(root.eval({canvas, axis, at}).str().c_str(), nullptr);
}

/// The canvas's inset: border and highlight ring, which the scroll position counts from.
int canvas_inset(tk::Interp& root, const std::string& canvas) {
  return std::atoi(root.eval({canvas, "cget", "-highlightthickness"}).str().c_str()) +
         std::atoi(root.eval({canvas, "cget", "-borderwidth"}).str().c_str());
}

}  // namespace

void PreviewView::render_zoomed(bool redraw_items) {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  const std::string& canvas = widgets_.canvas;
  const DisplayMapping& m = view_.mapping;
  const Region region = scroll_region(view_);
  root_.eval(
      {canvas, "configure", "-scrollregion", tk::Obj::list({0, 0, region.width, region.height})});
  // "moveto" places the window's left edge at inset + fraction x width, rounded.
  const int inset = canvas_inset(root_, canvas);
  root_.eval({canvas, "xview", "moveto", double(view_.scroll_x + inset) / region.width});
  root_.eval({canvas, "yview", "moveto", double(view_.scroll_y + inset) / region.height});

  // The window in rendered-image pixels, kept inside the image.
  const int visible_x0 = std::clamp(view_.scroll_x - m.offset_x, 0, m.displayed_w);
  const int visible_y0 = std::clamp(view_.scroll_y - m.offset_y, 0, m.displayed_h);
  const int visible_x1 = std::clamp(view_.scroll_x + view_.canvas_w - m.offset_x, 0, m.displayed_w);
  const int visible_y1 = std::clamp(view_.scroll_y + view_.canvas_h - m.offset_y, 0, m.displayed_h);
  const bool covered = !photo_.empty() && region_source_.lock() == image &&
                       region_scale_ == view_.scale && region_x_ <= visible_x0 &&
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
    if (view_.scale >= 1.0) {
      // Nearest neighbour, so that enlarged pixels read as pixels.
      pixels = img::nearest_region(*image, x0, y0, x1 - x0, y1 - y0, m.scale_x, m.scale_y);
    } else {
      pixels = img::resampled_region(reduced_source(image, m.displayed_w, m.displayed_h),
                                     m.displayed_w, m.displayed_h, x0, y0, x1 - x0, y1 - y0);
    }
    over_checkerboard(pixels.pixels.data(), pixels.width, pixels.height, m.offset_x + x0,
                      m.offset_y + y0);
    std::string photo = "::isp::preview_" + std::to_string(++photo_serial_);
    tk::put_rgba_photo(root_, photo, pixels.width, pixels.height, pixels.pixels.data());
    old_photo = photo_;
    if (fit_photo_.empty() && rendered_source_.lock() == image) {
      // The fitted photo stays for the way back (see render).
      fit_photo_ = photo_;
      fit_photo_w_ = photo_w_;
      fit_photo_h_ = photo_h_;
      old_photo.clear();
    }
    photo_ = photo;
    photo_w_ = pixels.width;
    photo_h_ = pixels.height;
    region_source_ = image;
    region_scale_ = view_.scale;
    region_x_ = x0;
    region_y_ = y0;
    region_w_ = pixels.width;
    region_h_ = pixels.height;
  }

  root_.eval({canvas, "delete", "all"});
  root_.eval({canvas, "create", "image", m.offset_x + region_x_, m.offset_y + region_y_, "-anchor",
              "nw", "-image", photo_});
  // The old photo goes only once the new one is shown: deleting it first would free the
  // toolkit's colour table with it, and building that again costs more than the rendering.
  if (!old_photo.empty()) root_.eval({"image", "delete", old_photo});
  root_.eval({canvas, "create", "rectangle", m.offset_x, m.offset_y, m.offset_x + m.displayed_w,
              m.offset_y + m.displayed_h, "-outline", "#c7c7c7"});
  draw_lines();
}

const img::Image& PreviewView::reduced_source(const std::shared_ptr<const img::Image>& image,
                                              int width, int height) {
  std::vector<img::Image>* copies = owner_.reduced_copies();
  if (!copies) return *image;
  std::vector<img::Image>& levels = *copies;
  // The smallest halved copy still at least as large as the rendering: resampling it reads at
  // most four source pixels per rendered pixel.
  const img::Image* source = image.get();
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

void PreviewView::sync_view(const img::Image& image) {
  const auto [canvas_w, canvas_h] = canvas_size();
  if (view_.image_w != image.width() || view_.image_h != image.height()) {
    view_ = fit_view(image.width(), image.height(), canvas_w, canvas_h);
  } else if (view_.canvas_w != canvas_w || view_.canvas_h != canvas_h) {
    view_ = resize(view_, canvas_w, canvas_h);
  }
  view_.scroll_x =
      static_cast<int>(std::lround(canvas_number(root_, widgets_.canvas, "canvasx", 0)));
  view_.scroll_y =
      static_cast<int>(std::lround(canvas_number(root_, widgets_.canvas, "canvasy", 0)));
}

void PreviewView::show_view(const ZoomView& next) {
  if (next.scale <= min_zoom(next)) {
    // All the way out is the fitted view, rendered as it always is.
    view_.fitted = true;
    render();
  } else {
    view_ = next;
    render_zoomed(true);
  }
  refresh_pointer_readout();
}

void PreviewView::refresh_pointer_readout() {
  // The pointer stays where it was while the image moves under it: the readout follows at once.
  if (last_pointer_) update_pointer_readout(last_pointer_->x, last_pointer_->y);
}

void PreviewView::zoom_at(double factor, double x, double y) {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  sync_view(*image);
  show_view(preview::zoom_at(view_, factor, {x, y}));
}

void PreviewView::zoom_in() {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  sync_view(*image);
  show_view(zoom_centre(view_, kZoomStep));
}

void PreviewView::zoom_out() {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  sync_view(*image);
  show_view(zoom_centre(view_, 1.0 / kZoomStep));
}

void PreviewView::zoom_fit() {
  if (!owner_.shown_image()) return;
  view_.fitted = true;
  render();
  refresh_pointer_readout();
}

void PreviewView::zoom_actual() {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  sync_view(*image);
  show_view(actual_size(view_));
}

void PreviewView::zoom_fit_width() {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  sync_view(*image);
  show_view(fit_width(view_));
}

void PreviewView::on_zoom_key(std::string_view step) {
  if (step == "width") zoom_fit_width();
  if (step == "in") zoom_in();
  if (step == "out") zoom_out();
  if (step == "fit") zoom_fit();
  if (step == "actual") zoom_actual();
}

tk::Reply PreviewView::on_wheel(int button, int delta, int state, double x, double y) {
  // Up is a positive delta or button 4.
  int direction = 0;
  if (button == 4) direction = 1;
  if (button == 5) direction = -1;
  if (button != 4 && button != 5 && delta != 0) direction = delta > 0 ? 1 : -1;
  if (direction == 0 || !owner_.shown_image()) return {};
  constexpr int kShift = 1;
  constexpr int kControl = 4;
  if (state & kControl) {
    zoom_at(direction > 0 ? kZoomStep : 1.0 / kZoomStep, x, y);
    return tk::Reply::stop();
  }
  if (view_.fitted) return {};
  const char* axis = (state & kShift) ? "xview" : "yview";
  root_.eval({widgets_.canvas, axis, "scroll", -direction, "units"});
  view_scrolled();
  return tk::Reply::stop();
}

void PreviewView::on_middle_press(int x, int y) {
  root_.eval({"focus", widgets_.canvas});
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image || view_.fitted) return;
  sync_view(*image);
  pan_start_x_ = x;
  pan_start_y_ = y;
  pan_scroll_x_ = view_.scroll_x;
  pan_scroll_y_ = view_.scroll_y;
}

void PreviewView::on_middle_motion(int x, int y) {
  if (!owner_.shown_image() || view_.fitted) return;
  view_ = scroll_to(view_, pan_scroll_x_ - (x - pan_start_x_), pan_scroll_y_ - (y - pan_start_y_));
  render_zoomed(false);
}

void PreviewView::scroll(char axis, const tk::Args& how) {
  std::vector<tk::Obj> words = {widgets_.canvas, axis == 'x' ? "xview" : "yview"};
  words.insert(words.end(), how.begin(), how.end());
  root_.eval(words);
  view_scrolled();
}

void PreviewView::view_scrolled() {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image || view_.fitted) return;
  sync_view(*image);
  render_zoomed(false);
}

}  // namespace preview
