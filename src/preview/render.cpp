#include <algorithm>
#include <cstdlib>

#include "preview/checkerboard.h"
#include "preview/mapping.h"
#include "preview/preview_view.h"
#include "tk/photo.h"
#include "ui/texts.h"

namespace preview {
namespace {

int widget_int(tk::Interp& root, const char* what, const std::string& widget) {
  return std::atoi(root.eval({"winfo", what, widget}).str().c_str());
}

}  // namespace

void PreviewView::refresh() {
  if (owner_.shown_image()) {
    render();
  } else if (failure_) {
    show_failure(*failure_);
  }
}

void PreviewView::show_failure(const std::string& reason) {
  failure_ = reason;
  const std::string& canvas = widgets_.canvas;
  root_.eval({canvas, "delete", "failure_text"});
  const double x = std::strtod(root_.eval({canvas, "canvasx", 0}).str().c_str(), nullptr) +
                   widget_int(root_, "width", canvas) / 2.0;
  const double y = std::strtod(root_.eval({canvas, "canvasy", 0}).str().c_str(), nullptr) +
                   widget_int(root_, "height", canvas) / 2.0;
  std::string message(text::kCannotShowImage);
  message += "\n";
  message += reason;
  root_.eval({canvas, "create", "text", x, y, "-text", message, "-fill", "#8a8a8a", "-justify",
              "center", "-anchor", "center", "-font", widgets_.hint_font, "-tags", "failure_text"});
}

void PreviewView::render() {
  const std::shared_ptr<const img::Image> image = owner_.shown_image();
  if (!image) return;
  const std::string& canvas = widgets_.canvas;
  const auto [canvas_w, canvas_h] = canvas_size();
  const int image_w = image->width();
  const int image_h = image->height();
  if (!view_.fitted && view_.image_w == image_w && view_.image_h == image_h) {
    // A zoomed view keeps its zoom and the image point at the window's middle on a resize.
    if (view_.canvas_w != canvas_w || view_.canvas_h != canvas_h) {
      view_ = preview::resize(view_, canvas_w, canvas_h);
    }
    render_zoomed(true);
    return;
  }
  // The fit view's mapping is exactly the fit's placement; the fit adds the layout area.
  view_ = preview::fit_view(image_w, image_h, canvas_w, canvas_h);
  const Fit fit = fit_image(canvas_w, canvas_h, image_w, image_h);
  const DisplayMapping& m = view_.mapping;
  std::string zoomed_photo;
  if (!fit_photo_.empty() && photo_ != fit_photo_) {
    // Back from a zoomed view: the fitted photo kept meanwhile shows again, so that on a huge
    // image the way back costs no resampling. The zoomed photo goes once it is replaced on the
    // canvas (see render_zoomed).
    zoomed_photo = photo_;
    photo_ = fit_photo_;
    photo_w_ = fit_photo_w_;
    photo_h_ = fit_photo_h_;
  }
  fit_photo_.clear();
  region_source_.reset();

  // The photo is made again only when the image or its displayed size changed; a configure
  // event or a new line then costs no resampling.
  bool same_photo = !photo_.empty() && rendered_source_.lock() == image &&
                    rendered_w_ == m.displayed_w && rendered_h_ == m.displayed_h;
  std::string old_photo;
  if (!same_photo) {
    img::Rgba8 pixels;
    if (ready_source_.lock() == image && ready_.width == m.displayed_w &&
        ready_.height == m.displayed_h) {
      // Resampled while the user looked at another image.
      pixels = std::move(ready_);
    } else {
      pixels = fit.scale != 1.0
                   ? img::to_rgba8(img::resize_exact(*image, m.displayed_w, m.displayed_h))
                   : img::to_rgba8(*image);
    }
    drop_ready_preview();
    over_checkerboard(pixels.pixels.data(), pixels.width, pixels.height, m.offset_x, m.offset_y);
    std::string photo = "::isp::preview_" + std::to_string(++photo_serial_);
    tk::put_rgba_photo(root_, photo, pixels.width, pixels.height, pixels.pixels.data());
    old_photo = photo_;
    photo_ = photo;
    photo_w_ = pixels.width;
    photo_h_ = pixels.height;
    rendered_source_ = image;
    rendered_w_ = m.displayed_w;
    rendered_h_ = m.displayed_h;
  }

  root_.eval({canvas, "delete", "all"});
  root_.eval(
      {canvas, "create", "image", m.offset_x, m.offset_y, "-anchor", "nw", "-image", photo_});
  // The old photo goes only once the new one is shown: deleting it first frees the toolkit's
  // colour table with it, and building that again asks the X server for 256 colours one at a
  // time (15-40 ms, more than the resampling).
  if (!old_photo.empty()) root_.eval({"image", "delete", old_photo});
  root_.eval({canvas, "create", "rectangle", m.offset_x, m.offset_y, m.offset_x + m.displayed_w,
              m.offset_y + m.displayed_h, "-outline", "#c7c7c7"});
  draw_lines();
  int region_w = std::max(fit.layout_w, m.offset_x + m.displayed_w);
  int region_h = std::max(fit.layout_h, m.offset_y + m.displayed_h);
  root_.eval({canvas, "configure", "-scrollregion", tk::Obj::list({0, 0, region_w, region_h})});
  if (!zoomed_photo.empty()) root_.eval({"image", "delete", zoomed_photo});
}

void PreviewView::draw_lines() {
  const doc::LineList& lines = owner_.shown_lines();
  for (std::size_t i = 0; i < lines.size(); ++i) draw_line(lines[i], line_tag(i));
  owner_.draw_overlays();
}

void PreviewView::offer_ready_preview(std::shared_ptr<const img::Image> source, img::Rgba8 pixels) {
  ready_source_ = std::move(source);
  ready_ = std::move(pixels);
}

void PreviewView::drop_ready_preview() {
  ready_source_.reset();
  ready_ = {};
}

void PreviewView::reset_for_new_image() {
  view_.fitted = true;
  is_drawing_ = false;
  grabbed_line_.reset();
  moving_line_ = false;
  right_pressed_ = false;
}

std::pair<int, int> PreviewView::canvas_size() {
  return {widget_int(root_, "width", widgets_.canvas),
          widget_int(root_, "height", widgets_.canvas)};
}

std::string PreviewView::line_tag(std::size_t index) {
  return tk::Obj::list({"split_line", "line" + std::to_string(index)}).str();
}

std::optional<std::pair<Point, Point>> PreviewView::gap_band(const doc::SplitLine& line) {
  if (!(line.gap > 0)) return std::nullopt;
  const double half = line.gap / 2;
  if (doc::is_horizontal(line)) {
    return std::pair{mapping().to_canvas({line.x1, line.y1 - half}),
                     mapping().to_canvas({line.x2, line.y1 + half})};
  }
  if (doc::is_vertical(line)) {
    return std::pair{mapping().to_canvas({line.x1 - half, line.y1}),
                     mapping().to_canvas({line.x1 + half, line.y2})};
  }
  return std::nullopt;
}

void PreviewView::draw_line(const doc::SplitLine& line, const std::string& tag, bool dashed) {
  const Point from = mapping().to_canvas({line.x1, line.y1});
  const Point to = mapping().to_canvas({line.x2, line.y2});
  if (const auto band = gap_band(line)) {
    // The band takes the line's tags but "lineN" becomes "gapN", so that moving the line's item
    // by its tag never moves the band instead.
    std::vector<tk::Obj> tags;
    for (const tk::Obj& word : tk::split_list(tk::Obj(tag))) {
      std::string name = word.str();
      if (name.rfind("line", 0) == 0 && name.size() > 4) name = "gap" + name.substr(4);
      tags.emplace_back(name);
    }
    tags.emplace_back("gap_band");
    root_.eval({widgets_.canvas, "create", "rectangle", band->first.x, band->first.y,
                band->second.x, band->second.y, "-fill", line.color, "-outline", "", "-stipple",
                "gray25", "-tags", tk::Obj::list(tags)});
  }
  std::vector<tk::Obj> words = {widgets_.canvas, "create", "line",    from.x,
                                from.y,          to.x,     to.y,      "-fill",
                                line.color,      "-width", line.width};
  if (!tag.empty()) {
    words.emplace_back("-tags");
    words.emplace_back(tag);
  }
  if (dashed) {
    words.emplace_back("-dash");
    words.emplace_back(tk::Obj::list({4, 3}));
  }
  root_.eval(words);
}

void PreviewView::clear() {
  failure_.reset();
  root_.eval({widgets_.canvas, "delete", "all"});
  root_.eval({widgets_.canvas, "configure", "-scrollregion", tk::Obj::list({0, 0, 0, 0})});
  view_.fitted = true;
}

std::optional<Point> PreviewView::event_to_image(double x, double y) {
  const Point canvas = canvas_point(x, y);
  if (!owner_.shown_image()) return std::nullopt;
  return mapping().press(canvas);
}

Point PreviewView::canvas_point(double x, double y) {
  return {std::strtod(root_.eval({widgets_.canvas, "canvasx", x}).str().c_str(), nullptr),
          std::strtod(root_.eval({widgets_.canvas, "canvasy", y}).str().c_str(), nullptr)};
}

}  // namespace preview
