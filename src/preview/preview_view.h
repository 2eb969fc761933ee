#pragma once

// The preview: the canvas that shows the current image with its split lines, its rendering,
// zoom and pan, and the mouse gestures that place and move lines. It reaches the rest of the
// window only through PreviewOwner.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/split_line.h"
#include "image/image.h"
#include "preview/gutter_runs.h"
#include "preview/mapping.h"
#include "preview/zoom.h"
#include "tk/command_table.h"
#include "tk/interp.h"

namespace preview {

/// How a line placed on the preview looks and which way it runs.
struct NewLineStyle {
  bool horizontal = true;
  std::string color;
  int width = 1;
};

/// What the preview needs from the window that holds it.
class PreviewOwner {
 public:
  virtual ~PreviewOwner() = default;
  /// The image shown, or null while none is.
  virtual std::shared_ptr<const img::Image> shown_image() = 0;
  /// The shown image's lines; a drag moves a line of it in place and puts it back before
  /// reporting the move.
  virtual doc::LineList& shown_lines() = 0;
  /// The halved copies kept with the shown image's pixels; null when it has no record.
  virtual std::vector<img::Image>* reduced_copies() = 0;
  /// The shown image's gutters when snapping is on; null otherwise.
  virtual const app::GutterRuns* snap_gutters() = 0;
  /// How the next placed line looks.
  virtual NewLineStyle new_line_style() = 0;
  /// Gives the shown image the lines next as one undo step named step; the selection stays.
  virtual void change_lines(std::string_view step, doc::LineList next) = 0;
  /// Moves line index to coordinate as one step (none when it stays).
  virtual void move_line(std::size_t index, double coordinate, std::string_view step) = 0;
  virtual void delete_line(std::size_t index) = 0;
  /// The line the line list shows as selected.
  virtual std::optional<std::size_t> selection() = 0;
  virtual void select_line(std::optional<std::size_t> index) = 0;
  /// Starts editing the position of line index in the line list.
  virtual void edit_line_position(std::size_t index) = 0;
  /// Draws what lies over the lines (the selection, open dialogs' dashed lines).
  virtual void draw_overlays() = 0;
  /// Shows the text of the pointer readout (empty: none).
  virtual void show_pointer_readout(std::string_view text) = 0;
  /// Whether the shown image's history can step back and forward.
  virtual std::pair<bool, bool> history_steps() = 0;
  /// A size designed in 96-dpi pixels, in pixels of this screen.
  virtual int px(int pixels) const = 0;
  /// While busy, the preview's gestures do nothing.
  virtual bool busy() const = 0;
};

/// The widgets the preview draws on, made by the window's layout.
struct PreviewWidgets {
  std::string canvas;
  std::string menu;  // the right-click menu, its entries in the window's order
  std::string hint_font;
};

/// The preview view. Registers its Tcl commands on construction and deletes them when it goes.
class PreviewView {
 public:
  PreviewView(tk::Interp& root, PreviewOwner& owner);
  /// Deletes its photos, which are commands of the interpreter too.
  ~PreviewView();
  PreviewView(const PreviewView&) = delete;
  PreviewView& operator=(const PreviewView&) = delete;

  /// Takes the widgets to draw on; before that nothing is drawn.
  void attach(PreviewWidgets widgets);

  // Read-only state, for the window and tests.
  /// Where the image sits on the canvas: written by every rendering, read by every press.
  const DisplayMapping& mapping() const { return view_.mapping; }
  int image_offset_x() const { return view_.mapping.offset_x; }
  int image_offset_y() const { return view_.mapping.offset_y; }
  double display_scale_x() const { return view_.mapping.scale_x; }
  double display_scale_y() const { return view_.mapping.scale_y; }
  const ZoomView& zoom() const { return view_; }
  /// The photo image shown; empty until the first rendering.
  const std::string& photo() const { return photo_; }
  int photo_width() const { return photo_w_; }
  int photo_height() const { return photo_h_; }
  bool is_drawing() const { return is_drawing_; }
  const std::optional<std::string>& failure() const { return failure_; }
  /// The names of the preview's Tcl commands.
  std::vector<std::string> command_names() const { return commands_->names(); }

  // Rendering.
  /// Renders the shown image with its lines, fitted unless a zoomed view of it is on.
  void render();
  /// Renders again when an image is shown, or shows its failure again.
  void refresh();
  /// Empties the canvas and goes back to the fitted view.
  void clear();
  /// Shows in the middle of the canvas that the image could not be shown, and why.
  void show_failure(const std::string& reason);
  /// Keeps a preview resampled ahead for source, used when it is shown at that size.
  void offer_ready_preview(std::shared_ptr<const img::Image> source, img::Rgba8 pixels);
  void drop_ready_preview();
  /// A new image is shown: fitted, no gesture going on.
  void reset_for_new_image();
  /// Draws a split line through the mapping, optionally tagged and dashed; a line with a gap
  /// gets a stippled band of its colour over the gap beneath it (tags "gapN" and "gap_band").
  void draw_line(const doc::SplitLine& line, const std::string& tag = {}, bool dashed = false);
  /// The canvas tags of the item of line index.
  static std::string line_tag(std::size_t index);
  /// Image coordinates of a canvas widget point, or nothing when it is off the rendered image.
  std::optional<Point> event_to_image(double x, double y);

  // Placing lines with the left button.
  void start_drawing(double x, double y);
  void draw();
  void finish_drawing();
  void cancel_drawing();

  // The preview's mouse and keys.
  void on_left_press(double x, double y);
  void on_left_motion(double x, double y);
  void on_pointer_motion(double x, double y);
  void on_pointer_leave();
  void on_escape();
  void on_right_press(double x, double y);
  void on_right_motion(double x, double y);
  void on_right_release(double x, double y, int screen_x, int screen_y);
  /// A key for the selected line (Up, Down, Left, Right, Delete, BackSpace) with the event's
  /// modifier state; stops the event when it acted.
  tk::Reply on_line_key(std::string_view key, int state);

  // The menu.
  void menu_delete_line();
  void menu_set_position();
  void menu_zoom(std::string_view step);

  // Zoom and pan.
  void zoom_in();
  void zoom_out();
  void zoom_fit();
  void zoom_actual();
  /// The image's width fitted to the canvas, scrolled to its top.
  void zoom_fit_width();
  /// Zooms by factor keeping the image point under the canvas widget point (x, y).
  void zoom_at(double factor, double x, double y);
  tk::Reply on_wheel(int button, int delta, int state, double x, double y);
  void on_middle_press(int x, int y);
  void on_middle_motion(int x, int y);
  void on_zoom_key(std::string_view step);
  /// Scrollbar commands: moves the view as the scrollbar asks and renders what became visible.
  void scroll(char axis, const tk::Args& how);

 private:
  std::vector<tk::CommandRow> command_rows();
  std::pair<int, int> canvas_size();
  Point canvas_point(double x, double y);
  /// Draws the lines and what lies over them.
  void draw_lines();
  /// The canvas corners of a line's gap band; none for a line without a gap.
  std::optional<std::pair<Point, Point>> gap_band(const doc::SplitLine& line);
  void render_zoomed(bool redraw_items);
  const img::Image& reduced_source(const std::shared_ptr<const img::Image>& image, int width,
                                   int height);
  void sync_view(const img::Image& image);
  void view_scrolled();
  void show_view(const ZoomView& next);
  void update_pointer_readout(double x, double y);
  /// The readout again for the pointer's last place on the canvas, after the view changed.
  void refresh_pointer_readout();
  void update_hover_cursor(double x, double y);
  std::optional<std::size_t> line_near(double x, double y);
  doc::SplitLine pending_line();
  double snapped(const doc::SplitLine& line, double coordinate);
  void open_menu(int screen_x, int screen_y);

  tk::Interp& root_;
  PreviewOwner& owner_;
  PreviewWidgets widgets_;
  std::optional<std::string> failure_;

  /// The zoom, the scroll position and, in its mapping, where the image sits on the canvas.
  ZoomView view_;
  /// Where a middle-button pan began: the pointer and the scroll position then.
  int pan_start_x_ = 0, pan_start_y_ = 0, pan_scroll_x_ = 0, pan_scroll_y_ = 0;

  // The photo shown.
  std::string photo_;
  int photo_w_ = 0, photo_h_ = 0;
  int photo_serial_ = 0;
  // The last fitted photo, reused while the image and the displayed size stay the same.
  std::weak_ptr<const img::Image> rendered_source_;
  int rendered_w_ = 0, rendered_h_ = 0;
  // A preview resampled ahead of time, used when its image is shown at the size it was made for.
  std::weak_ptr<const img::Image> ready_source_;
  img::Rgba8 ready_;
  /// The canvas area of the image part the last zoomed rendering resampled, and from what.
  std::weak_ptr<const img::Image> region_source_;
  double region_scale_ = 0;
  int region_x_ = 0, region_y_ = 0, region_w_ = 0, region_h_ = 0;
  /// The fitted view's photo, kept while a zoomed view shows (empty otherwise).
  std::string fit_photo_;
  int fit_photo_w_ = 0, fit_photo_h_ = 0;

  // A left-button gesture: the press point in image coordinates.
  bool is_drawing_ = false;
  double start_x_ = 0, start_y_ = 0;
  // A right-button gesture: where it began (canvas widget coordinates), the line it grabbed and
  // that line's coordinate at the press, and whether it moved the line.
  bool right_pressed_ = false;
  double right_press_x_ = 0, right_press_y_ = 0;
  std::optional<std::size_t> grabbed_line_;
  double grabbed_origin_ = 0;
  bool moving_line_ = false;
  /// Where the pointer last was on the canvas (widget coordinates); none once it left.
  std::optional<Point> last_pointer_;
  /// The line the last right press was near, for the menu's line items.
  std::optional<std::size_t> menu_line_;

  /// Last, so that its commands are deleted before anything they reach.
  std::optional<tk::CommandTable> commands_;
};

}  // namespace preview
