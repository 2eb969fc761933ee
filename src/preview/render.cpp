#include <algorithm>
#include <cstdlib>

#include "app/image_splitter.h"
#include "app/texts.h"
#include "preview/mapping.h"
#include "tk/photo.h"

namespace app {
namespace {

int widget_int(tk::Interp& root, const char* what, const std::string& widget) {
  return std::atoi(root.eval({"winfo", what, widget}).str().c_str());
}

}  // namespace

void ImageSplitter::refresh_if_shown() {
  if (original_image) {
    update_canvas();
  } else if (preview_failure) {
    show_preview_failure(*preview_failure);
  }
}

void ImageSplitter::show_preview_failure(const std::string& reason) {
  preview_failure = reason;
  root.eval({canvas, "delete", "failure_text"});
  const double x = std::strtod(root.eval({canvas, "canvasx", 0}).str().c_str(), nullptr) +
                   widget_int(root, "width", canvas) / 2.0;
  const double y = std::strtod(root.eval({canvas, "canvasy", 0}).str().c_str(), nullptr) +
                   widget_int(root, "height", canvas) / 2.0;
  std::string message(text::kCannotShowImage);
  message += "\n";
  message += reason;
  root.eval({canvas, "create", "text", x, y, "-text", message, "-fill", "#8a8a8a", "-justify",
             "center", "-anchor", "center", "-font", hint_font, "-tags", "failure_text"});
}

void ImageSplitter::update_canvas() {
  if (!display_image) {
    clear_preview_display();
    return;
  }
  const auto [canvas_w, canvas_h] = canvas_size();
  const int image_w = display_image->width();
  const int image_h = display_image->height();
  if (!view.fitted && view.image_w == image_w && view.image_h == image_h) {
    // A zoomed view keeps its zoom and the image point at the window's middle on a resize.
    if (view.canvas_w != canvas_w || view.canvas_h != canvas_h) {
      view = preview::resize(view, canvas_w, canvas_h);
    }
    render_zoomed(true);
    return;
  }
  view = preview::fit_view(image_w, image_h, canvas_w, canvas_h);
  preview::Fit fit = preview::fit_image(canvas_w, canvas_h, image_w, image_h);
  std::string zoomed_photo;
  if (!fit_photo_.empty() && tk_image != fit_photo_) {
    // Back from a zoomed view: the fitted photo kept meanwhile shows again, so that on a huge
    // image the way back costs no resampling. The zoomed photo goes once it is replaced on the
    // canvas (see render_zoomed).
    zoomed_photo = tk_image;
    tk_image = fit_photo_;
    tk_image_width = fit_photo_width_;
    tk_image_height = fit_photo_height_;
  }
  fit_photo_.clear();
  region_source_.reset();

  // The photo is made again only when the image or its displayed size changed; a configure
  // event or a new line then costs no resampling.
  bool same_photo = !tk_image.empty() && rendered_source_.lock() == display_image &&
                    rendered_width_ == fit.display_w && rendered_height_ == fit.display_h;
  std::string old_photo;
  if (!same_photo) {
    img::Rgba8 pixels;
    if (ready_preview_source_.lock() == display_image && ready_preview_.width == fit.display_w &&
        ready_preview_.height == fit.display_h) {
      // Resampled while the user looked at another image.
      pixels = std::move(ready_preview_);
    } else {
      pixels = fit.scale != 1.0
                   ? img::to_rgba8(img::resize_exact(*display_image, fit.display_w, fit.display_h))
                   : img::to_rgba8(*display_image);
    }
    ready_preview_source_.reset();
    ready_preview_ = {};
    std::string photo = "::isp::preview_" + std::to_string(++photo_serial_);
    tk::put_rgba_photo(root, photo, pixels.width, pixels.height, pixels.pixels.data());
    old_photo = tk_image;
    tk_image = photo;
    tk_image_width = pixels.width;
    tk_image_height = pixels.height;
    rendered_source_ = display_image;
    rendered_width_ = fit.display_w;
    rendered_height_ = fit.display_h;
  }

  root.eval({canvas, "delete", "all"});
  if (!old_photo.empty()) root.eval({"image", "delete", old_photo});

  image_offset_x = fit.offset_x;
  image_offset_y = fit.offset_y;
  display_scale_x = fit.scale_x;
  display_scale_y = fit.scale_y;

  root.eval({canvas, "create", "image", image_offset_x, image_offset_y, "-anchor", "nw", "-image",
             tk_image});
  root.eval({canvas, "create", "rectangle", image_offset_x, image_offset_y,
             image_offset_x + fit.display_w, image_offset_y + fit.display_h, "-outline",
             "#c7c7c7"});
  for (std::size_t i = 0; i < lines->size(); ++i) create_line_item((*lines)[i], line_tag(i));
  draw_selection();
  // The grid dialog's dashed lines stay on show while it is open.
  _even_grid_preview();
  int region_w = std::max(fit.layout_w, image_offset_x + fit.display_w);
  int region_h = std::max(fit.layout_h, image_offset_y + fit.display_h);
  root.eval({canvas, "configure", "-scrollregion", tk::Obj::list({0, 0, region_w, region_h})});
  if (!zoomed_photo.empty()) root.eval({"image", "delete", zoomed_photo});
}

std::pair<int, int> ImageSplitter::canvas_size() {
  return {widget_int(root, "width", canvas), widget_int(root, "height", canvas)};
}

std::string ImageSplitter::line_tag(std::size_t index) {
  return tk::Obj::list({"split_line", "line" + std::to_string(index)}).str();
}

preview::DisplayMapping ImageSplitter::display_mapping() const {
  if (!view.fitted && original_image) return view.mapping;
  preview::DisplayMapping mapping;
  mapping.offset_x = image_offset_x;
  mapping.offset_y = image_offset_y;
  mapping.scale_x = display_scale_x;
  mapping.scale_y = display_scale_y;
  if (original_image) {
    mapping.displayed_w = tk_image.empty() ? original_image->width() : tk_image_width;
    mapping.displayed_h = tk_image.empty() ? original_image->height() : tk_image_height;
  }
  return mapping;
}

void ImageSplitter::create_line_item(const doc::SplitLine& line, const std::string& tag,
                                     bool dashed) {
  const preview::DisplayMapping mapping = display_mapping();
  const preview::Point from = mapping.to_canvas({line.x1, line.y1});
  const preview::Point to = mapping.to_canvas({line.x2, line.y2});
  std::vector<tk::Obj> words = {canvas, "create", "line",     from.x,   from.y,    to.x,
                                to.y,   "-fill",  line.color, "-width", line.width};
  if (!tag.empty()) {
    words.emplace_back("-tags");
    words.emplace_back(tag);
  }
  if (dashed) {
    words.emplace_back("-dash");
    words.emplace_back(tk::Obj::list({4, 3}));
  }
  root.eval(words);
}

void ImageSplitter::clear_preview_display() {
  preview_failure.reset();
  original_image.reset();
  display_image.reset();
  lines = std::make_shared<LineList>();
  root.eval({canvas, "delete", "all"});
  root.eval({canvas, "configure", "-scrollregion", tk::Obj::list({0, 0, 0, 0})});
  root.eval({image_info, "configure", "-text", text::kNoImage});
  summary_count_var->set(text::kNoImage);
  summary_page_var->set(text::kNoPage);
  if (summary_file_var) summary_file_var->set(text::kNoImage);
  view.fitted = true;
  selected_line.reset();
  refresh_line_list();
}

std::optional<std::pair<double, double>> ImageSplitter::_event_to_image_coords(double x, double y) {
  double canvas_x = std::strtod(root.eval({canvas, "canvasx", x}).str().c_str(), nullptr);
  double canvas_y = std::strtod(root.eval({canvas, "canvasy", y}).str().c_str(), nullptr);
  if (!original_image) return std::nullopt;
  const auto point = display_mapping().press({canvas_x, canvas_y});
  if (!point) return std::nullopt;
  return std::make_pair(point->x, point->y);
}

}  // namespace app
