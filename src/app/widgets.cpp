/*
 * Builds the main window: header, image pane and preview on the left, a scrolling sidebar of
 * panels on the right, and a status bar below. create_widgets works from parents to children,
 * because Tk refuses a child whose parent does not exist, and stores widget paths in members that
 * later steps and other methods use. User actions leave as command words in the ::isp namespace,
 * while changing texts come back through Tcl variables that labels watch. The smaller builders
 * rely on paths set earlier, such as canvas and sidebar_inner, so the order of the calls matters.
 */
#include <functional>
#include <string>
#include <vector>

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
namespace {

using tk::Obj;

/// The preview's ring while it has the keyboard focus: distinct from its border and a drop's.
constexpr const char* kFocusRingColor = "#1f6fd1";

/// A command word list for -command and bindings.
Obj cmd(std::initializer_list<Obj> words) { return Obj::list(words); }

}  // namespace

void ImageSplitter::create_summary_item(const std::string& parent, int row, std::string_view title,
                                        const tk::TextVar& variable) {
  std::string box = parent + ".item" + std::to_string(row);
  root.eval({"ttk::frame", box});
  root.eval({"grid", box, "-row", row, "-column", 0, "-sticky", "ew", "-pady", pad(0, 8)});
  root.eval({"ttk::label", box + ".title", "-text", title, "-style", "Hint.TLabel"});
  root.eval({"pack", box + ".title", "-anchor", "w"});
  root.eval({"ttk::label", box + ".value", "-textvariable", variable.name(), "-style",
             "SummaryValue.TLabel"});
  root.eval({"pack", box + ".value", "-anchor", "w", "-pady", pad(2, 0)});
}

// Meant to run once: Tk rejects a second widget of the same path. export_ and export_settings_ are
// dereferenced on the way and must be set beforehand, as must sidebar_width, line_color,
// line_width, drawing_mode and preview_border_normal, which are read here as starting values.
void ImageSplitter::create_widgets() {
  auto& t = root;

  // The outer frame, packed at once.
  outer = ".outer";
  t.eval({"ttk::frame", outer, "-padding", px(10)});
  t.eval({"pack", outer, "-fill", "both", "-expand", 1});
  t.eval({"grid", "columnconfigure", outer, 0, "-weight", 1});
  // With weight 0 the sidebar's column gets none of the spare width, which all goes to the preview
  // in column 0; -minsize keeps the column from being squeezed below the sidebar when the window
  // narrows.
  t.eval({"grid", "columnconfigure", outer, 1, "-weight", 0, "-minsize", sidebar_width});
  t.eval({"grid", "rowconfigure", outer, 1, "-weight", 1});

  // Header.
  std::string header = outer + ".header";
  t.eval({"ttk::frame", header});
  t.eval({"grid", header, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
          pad(0, 10)});
  t.eval({"grid", "columnconfigure", header, 0, "-weight", 1});
  t.eval({"ttk::label", header + ".title", "-text", text::kTitle, "-style", "Title.TLabel"});
  t.eval({"grid", header + ".title", "-row", 0, "-column", 0, "-sticky", "w", "-pady", pad(0, 2)});
  t.eval(
      {"ttk::label", header + ".subtitle", "-text", text::kSubtitle, "-style", "Subtitle.TLabel"});
  t.eval(
      {"grid", header + ".subtitle", "-row", 1, "-column", 0, "-sticky", "w", "-pady", pad(2, 0)});

  // The preview column: the image list's pane and the preview, side by side.
  std::string work_frame = outer + ".work_frame";
  t.eval({"ttk::frame", work_frame});
  t.eval({"grid", work_frame, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", pad(0, 10)});
  // Has to come before display_frame is added below, since that command is addressed to image_pane
  // and needs the paned window to exist.
  create_image_pane(work_frame);

  std::string display_frame = work_frame + ".display_frame";
  t.eval({"ttk::labelframe", display_frame, "-text", text::kPreviewPanel, "-style",
          "Panel.TLabelframe"});
  t.eval({image_pane, "add", display_frame, "-weight", 1});
  t.eval({"grid", "columnconfigure", display_frame, 0, "-weight", 1});
  // Row 2 holds the preview and is the one row with a weight, so the tool bar and the hint line
  // above it keep their natural height while the preview takes up each change of size.
  t.eval({"grid", "rowconfigure", display_frame, 2, "-weight", 1});

  // The tool bar; its buttons come once their sidebar twins exist (create_toolbar).
  toolbar = display_frame + ".toolbar";
  // An empty frame asks for this one pixel of height. Once buttons are managed inside it, geometry
  // propagation replaces the figure with the height they need.
  t.eval({"ttk::frame", toolbar, "-height", 1});
  t.eval({"grid", toolbar, "-row", 0, "-column", 0, "-sticky", "ew", "-pady", pad(0, 8)});

  std::string preview_top = display_frame + ".preview_top";
  t.eval({"ttk::frame", preview_top});
  t.eval({"grid", preview_top, "-row", 1, "-column", 0, "-sticky", "ew", "-pady", pad(0, 8)});
  t.eval({"grid", "columnconfigure", preview_top, 0, "-weight", 1});
  // The variable is created before the label that names it, since name() is read from the optional
  // on the next line. The same order holds for the other variables emplaced below.
  preview_hint_var.emplace(root, "::isp::preview_hint_var", text::kPreviewHintInitial);
  t.eval({"ttk::label", preview_top + ".hint", "-textvariable", preview_hint_var->name(), "-style",
          "Hint.TLabel"});
  // Wrapped where the readout beside it leaves too little room (a dense, small screen).
  t.eval({"grid", preview_top + ".hint", "-row", 0, "-column", 0, "-sticky", "ew"});
  // Tk fills in %W with the label's path and %w with its new width at each change of size, so one
  // command can serve several labels; the tips text at the end of the sidebar uses it too.
  t.eval(
      {"bind", preview_top + ".hint", "<Configure>", cmd({"::isp::_wrap_to_width", "%W", "%w"})});
  pointer_var.emplace(root, "::isp::pointer_var", "");
  pointer_label = preview_top + ".pointer";
  // A fixed width, so that a changing readout never lays the preview out again.
  t.eval({"ttk::label", pointer_label, "-textvariable", pointer_var->name(), "-style",
          "Hint.TLabel", "-width", 24, "-anchor", "e"});
  t.eval({"grid", pointer_label, "-row", 0, "-column", 1, "-sticky", "e"});

  preview_shell = display_frame + ".preview_shell";
  t.eval({"ttk::frame", preview_shell});
  t.eval({"grid", preview_shell, "-row", 2, "-column", 0, "-sticky", "nsew"});
  t.eval({"grid", "columnconfigure", preview_shell, 0, "-weight", 1});
  t.eval({"grid", "rowconfigure", preview_shell, 0, "-weight", 1});

  canvas = preview_shell + ".canvas";
  // A small requested size: the canvas takes the room the window leaves it, and on a short,
  // dense screen its default size (7 cm high) would push the status bar out of the window.
  t.eval({"canvas", canvas, "-background", "white", "-highlightthickness", 1,
          "-highlightbackground", preview_border_normal, "-highlightcolor", kFocusRingColor,
          "-width", px(200), "-height", px(120)});
  t.eval({"grid", canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
  h_scrollbar = preview_shell + ".h_scrollbar";
  // Tk appends the scrollbar's request to these words, so a drag arrives as "x moveto 0.25" and a
  // click on an arrow as "x scroll 1 units". The preview's scrolling thus passes through a command
  // of the program, whereas the sidebar's bar talks to its canvas directly.
  t.eval({"ttk::scrollbar", h_scrollbar, "-orient", "horizontal", "-command",
          cmd({"::isp::_scroll_preview", "x"})});
  t.eval({"grid", h_scrollbar, "-row", 1, "-column", 0, "-sticky", "ew"});
  v_scrollbar = preview_shell + ".v_scrollbar";
  t.eval({"ttk::scrollbar", v_scrollbar, "-orient", "vertical", "-command",
          cmd({"::isp::_scroll_preview", "y"})});
  t.eval({"grid", v_scrollbar, "-row", 0, "-column", 1, "-sticky", "ns"});
  // The way back: the canvas appends the first and last visible fractions, for example 0.25 and
  // 0.75, to the set command, and the bars draw their sliders from them. Both bars must exist by
  // the time this is evaluated.
  t.eval({canvas, "configure", "-xscrollcommand", cmd({h_scrollbar, "set"}), "-yscrollcommand",
          cmd({v_scrollbar, "set"})});
  // The left button's press and motion hand over canvas window coordinates, which differ from
  // positions on the canvas surface once the view is scrolled. The release passes none, so
  // finish_drawing has to work from what the earlier events left behind.
  t.eval({"bind", canvas, "<Button-1>", cmd({"::isp::_on_left_press", "%x", "%y"})});
  t.eval({"bind", canvas, "<B1-Motion>", cmd({"::isp::_on_left_motion", "%x", "%y"})});
  t.eval({"bind", canvas, "<ButtonRelease-1>", cmd({"::isp::finish_drawing"})});
  bind_preview_events();

  // The sidebar frame.
  sidebar_host = outer + ".sidebar_host";
  t.eval({"ttk::frame", sidebar_host, "-width", sidebar_width});
  t.eval({"grid", sidebar_host, "-row", 1, "-column", 1, "-sticky", "ns"});
  // Without this the frame would shrink or grow to the size its children ask for and sidebar_width
  // would have no effect. The height then comes from the sticky ns of the row it sits in.
  t.eval({"grid", "propagate", sidebar_host, 0});
  t.eval({"grid", "columnconfigure", sidebar_host, 0, "-weight", 1});
  t.eval({"grid", "rowconfigure", sidebar_host, 0, "-weight", 1});

  sidebar_canvas = sidebar_host + ".sidebar_canvas";
  t.eval({"canvas", sidebar_canvas, "-highlightthickness", 0, "-borderwidth", 0});
  t.eval({"grid", sidebar_canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
  sidebar_scrollbar = sidebar_host + ".sidebar_scrollbar";
  t.eval({"ttk::scrollbar", sidebar_scrollbar, "-orient", "vertical", "-command",
          cmd({sidebar_canvas, "yview"})});
  t.eval({"grid", sidebar_scrollbar, "-row", 0, "-column", 1, "-sticky", "ns"});
  t.eval({sidebar_canvas, "configure", "-yscrollcommand", cmd({sidebar_scrollbar, "set"})});

  // Tk cannot scroll a frame, so the panels live in one that a canvas carries as an embedded
  // window. Being a child of the canvas, it is clipped at the canvas's edges.
  sidebar_inner = sidebar_canvas + ".sidebar_inner";
  t.eval({"ttk::frame", sidebar_inner});
  t.eval({"grid", "columnconfigure", sidebar_inner, 0, "-weight", 1});
  // The canvas answers with the number of the new item, kept as a string; canvas commands address
  // the embedded frame by this number, not by its widget path.
  sidebar_window =
      t.eval({sidebar_canvas, "create", "window", 0, 0, "-window", sidebar_inner, "-anchor", "nw"})
          .str();
  // Two size changes matter separately: this one fires when the panels themselves grow or shrink,
  // the next when the canvas does, and that one hands over the new width.
  t.eval({"bind", sidebar_inner, "<Configure>", cmd({"::isp::_on_sidebar_configure"})});
  t.eval(
      {"bind", sidebar_canvas, "<Configure>", cmd({"::isp::_on_sidebar_canvas_configure", "%w"})});
  _bind_mousewheel();

  // The panels.
  auto panel = [&](const std::string& name, std::string_view label, int row, bool last) {
    // The name becomes part of a path spelled out elsewhere: add_tooltips relies on .file_frame
    // and .action_frame, and bind_copy_paste_keys on .action_frame. Renaming a panel means
    // changing them too. The path is returned for the caller to fill, and the last panel goes
    // without the gap below.
    std::string path = sidebar_inner + "." + name;
    t.eval({"ttk::labelframe", path, "-text", label, "-style", "Panel.TLabelframe"});
    if (last) {
      t.eval({"grid", path, "-row", row, "-column", 0, "-sticky", "ew"});
    } else {
      t.eval({"grid", path, "-row", row, "-column", 0, "-sticky", "ew", "-pady", pad(0, 10)});
    }
    return path;
  };

  std::string summary_frame = panel("summary_frame", text::kSummaryPanel, 0, false);
  t.eval({"grid", "columnconfigure", summary_frame, 0, "-weight", 1});
  summary_count_var.emplace(root, "::isp::summary_count_var", text::kNoImage);
  summary_page_var.emplace(root, "::isp::summary_page_var", text::kNoPage);
  summary_mode_var.emplace(root, "::isp::summary_mode_var", text::kHorizontal);
  create_summary_item(summary_frame, 0, text::kSummaryCountTitle, *summary_count_var);
  create_summary_item(summary_frame, 1, text::kSummaryPageTitle, *summary_page_var);
  create_summary_item(summary_frame, 2, text::kSummaryModeTitle, *summary_mode_var);
  summary_file_var.emplace(root, "::isp::summary_file_var", text::kNoImage);
  create_summary_item(summary_frame, 3, text::kSummaryFileTitle, *summary_file_var);
  // The path repeats the row number given to create_summary_item just above, so moving the file
  // entry to another row means changing .item3 here as well.
  fit_label(summary_frame + ".item3.value", *summary_file_var);

  std::string file_frame = panel("file_frame", text::kFilePanel, 1, false);
  t.eval({"grid", "columnconfigure", file_frame, 0, "-weight", 1});
  t.eval({"grid", "columnconfigure", file_frame, 1, "-weight", 1});
  t.eval({"ttk::button", file_frame + ".open", "-text", text::kOpenButton, "-style",
          "Primary.TButton", "-command", cmd({"::isp::open_images"})});
  t.eval({"grid", file_frame + ".open", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew",
          "-pady", pad(0, 8)});
  t.eval(
      {"ttk::label", file_frame + ".drag_hint", "-text", text::kDragHint, "-style", "Hint.TLabel"});
  t.eval({"grid", file_frame + ".drag_hint", "-row", 1, "-column", 0, "-columnspan", 2, "-sticky",
          "w", "-pady", pad(0, 8)});
  prev_button = file_frame + ".prev_button";
  // Starts disabled, as do the next, save, export preview, undo and redo buttons, because no image
  // is loaded while the window is built. The path is kept in a member so that the state can be
  // changed later.
  t.eval({"ttk::button", prev_button, "-text", text::kPrevButton, "-style", "Tool.TButton",
          "-command", cmd({"::isp::prev_image"}), "-state", "disabled"});
  // The left button is padded on its right side and the right one on its left, so the gap is made
  // of two equal halves while both outer edges stay flush with the wider widgets around them.
  t.eval({"grid", prev_button, "-row", 2, "-column", 0, "-sticky", "ew", "-padx", pad(0, 4)});
  next_button = file_frame + ".next_button";
  t.eval({"ttk::button", next_button, "-text", text::kNextButton, "-style", "Tool.TButton",
          "-command", cmd({"::isp::next_image"}), "-state", "disabled"});
  t.eval({"grid", next_button, "-row", 2, "-column", 1, "-sticky", "ew", "-padx", pad(4, 0)});
  image_info = file_frame + ".image_info";
  t.eval({"ttk::label", image_info, "-text", text::kNoImage, "-style", "Info.TLabel", "-anchor",
          "center"});
  t.eval({"grid", image_info, "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
          pad(8, 8)});

  std::string output_box = file_frame + ".output_box";
  t.eval({"ttk::labelframe", output_box, "-text", text::kOutputBox});
  t.eval({"grid", output_box, "-row", 4, "-column", 0, "-columnspan", 2, "-sticky", "ew", "-pady",
          pad(2, 8)});
  t.eval({"grid", "columnconfigure", output_box, 0, "-weight", 1});
  output_dir_entry = output_box + ".output_dir_entry";
  // The entry edits the variable owned by export_ directly, so typing a folder changes that
  // variable with no command in between; a value set from code likewise appears here at once.
  t.eval({"ttk::entry", output_dir_entry, "-textvariable", export_->output_dir_var().name()});
  t.eval({"grid", output_dir_entry, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew",
          "-pady", pad(0, 6)});
  std::string button_row = output_box + ".button_row";
  t.eval({"ttk::frame", button_row});
  t.eval({"grid", button_row, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  t.eval({"grid", "columnconfigure", button_row, 0, "-weight", 1});
  t.eval({"grid", "columnconfigure", button_row, 1, "-weight", 1});
  t.eval({"ttk::button", button_row + ".choose", "-text", text::kChooseDirButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::choose_output_dir"})});
  t.eval({"grid", button_row + ".choose", "-row", 0, "-column", 0, "-sticky", "ew", "-padx",
          pad(0, 4)});
  t.eval({"ttk::button", button_row + ".reset", "-text", text::kResetDirButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::reset_output_dir"})});
  t.eval({"grid", button_row + ".reset", "-row", 0, "-column", 1, "-sticky", "ew", "-padx",
          pad(4, 0)});
  output_drop_label = output_box + ".output_drop_label";
  // The classic label and not the ttk one: it takes -padx and -pady as options of its own, which
  // ttk::label does not have.
  t.eval({"label", output_drop_label, "-text", text::kOutputDropLabel, "-anchor", "w", "-relief",
          "groove", "-borderwidth", 1, "-background", "white", "-padx", px(8), "-pady", px(6)});
  t.eval({"grid", output_drop_label, "-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "ew",
          "-pady", pad(6, 4)});
  t.eval({"ttk::label", output_box + ".mode", "-textvariable", export_->output_mode_var().name(),
          "-style", "Hint.TLabel"});
  t.eval({"grid", output_box + ".mode", "-row", 3, "-column", 0, "-columnspan", 2, "-sticky", "w"});

  save_button = file_frame + ".save_button";
  t.eval({"ttk::button", save_button, "-text", text::kSaveButton, "-style", "Primary.TButton",
          "-command", cmd({"::isp::save_all_split_images"}), "-state", "disabled"});
  t.eval({"grid", save_button, "-row", 5, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
  export_preview_button = file_frame + ".export_preview";
  t.eval({"ttk::button", export_preview_button, "-text", text::kPreviewButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::open_export_preview"}), "-state", "disabled"});
  t.eval({"grid", export_preview_button, "-row", 6, "-column", 0, "-columnspan", 2, "-sticky", "ew",
          "-pady", pad(4, 0)});
  // Row 7 is the first free one in this panel, after the preview button in row 6. A widget
  // inserted above has to move this number along.
  create_project_buttons(file_frame, 7);

  // The panel gets the pixel scaling as a function, so it needs no access to this class for it.
  // The function holds this, so it must not be called once this object is gone.
  export_settings_->create(panel("export_settings_frame", text::kExportSettingsPanel, 2, false),
                           [this](int pixels) { return px(pixels); });

  // The count jumps from row 2 to 4; grid gives a row with nothing in it no height, so the skipped
  // number leaves no hole.
  std::string drawing_frame = panel("drawing_frame", text::kDrawingPanel, 4, false);
  t.eval({"grid", "columnconfigure", drawing_frame, 1, "-weight", 1});
  t.eval({"ttk::label", drawing_frame + ".type_label", "-text", text::kLineTypeLabel});
  t.eval({"grid", drawing_frame + ".type_label", "-row", 0, "-column", 0, "-sticky", "w"});
  // A radio button shows as chosen when the shared variable equals its -value, so drawing_mode has
  // to be exactly "horizontal" or "vertical" for one of the two to be marked at the start.
  mode_var.emplace(root, "::isp::mode_var", drawing_mode);
  std::string mode_wrap = drawing_frame + ".mode_wrap";
  t.eval({"ttk::frame", mode_wrap});
  t.eval({"grid", mode_wrap, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
          pad(4, 8)});
  // The command runs on a click, after the variable has taken the new value. Writing the variable
  // from code moves the mark but does not run set_drawing_mode.
  t.eval({"ttk::radiobutton", mode_wrap + ".horizontal", "-text", text::kHorizontal, "-variable",
          mode_var->name(), "-value", "horizontal", "-command",
          cmd({"::isp::set_drawing_mode", "horizontal"})});
  t.eval({"pack", mode_wrap + ".horizontal", "-side", "left"});
  t.eval({"ttk::radiobutton", mode_wrap + ".vertical", "-text", text::kVertical, "-variable",
          mode_var->name(), "-value", "vertical", "-command",
          cmd({"::isp::set_drawing_mode", "vertical"})});
  t.eval({"pack", mode_wrap + ".vertical", "-side", "left", "-padx", pad(12, 0)});

  t.eval({"ttk::label", drawing_frame + ".color_label", "-text", text::kLineColorLabel});
  t.eval({"grid", drawing_frame + ".color_label", "-row", 2, "-column", 0, "-sticky", "w"});
  std::string color_wrap = drawing_frame + ".color_wrap";
  t.eval({"ttk::frame", color_wrap});
  t.eval({"grid", color_wrap, "-row", 2, "-column", 1, "-sticky", "ew", "-pady", pad(0, 8)});
  color_preview = color_wrap + ".color_preview";
  // A bare canvas serves as the colour swatch: its background is the colour. It reads line_color
  // once, here, so a later choice must configure the background again.
  t.eval({"canvas", color_preview, "-width", px(22), "-height", px(22), "-highlightthickness", 1,
          "-highlightbackground", "#a9a9a9", "-background", line_color});
  t.eval({"pack", color_preview, "-side", "left"});
  t.eval({"ttk::button", color_wrap + ".choose", "-text", text::kChooseColorButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::choose_color"})});
  t.eval({"pack", color_wrap + ".choose", "-side", "left", "-padx", pad(8, 0)});

  t.eval({"ttk::label", drawing_frame + ".width_label", "-text", text::kLineWidthLabel});
  t.eval({"grid", drawing_frame + ".width_label", "-row", 3, "-column", 0, "-sticky", "w"});
  std::string width_wrap = drawing_frame + ".width_wrap";
  t.eval({"ttk::frame", width_wrap});
  t.eval({"grid", width_wrap, "-row", 3, "-column", 1, "-sticky", "ew"});
  t.eval({"grid", "columnconfigure", width_wrap, 0, "-weight", 1});
  width_value_var.emplace(root, "::isp::width_value_var", std::to_string(line_width));
  width_scale = width_wrap + ".width_scale";
  t.eval({"ttk::scale", width_scale, "-orient", "horizontal", "-from", 1, "-to", 10, "-command",
          cmd({"::isp::set_line_width"})});
  t.eval({"grid", width_scale, "-row", 0, "-column", 0, "-sticky", "ew"});
  // On a ttk scale, set also runs -command with the value appended, so set_line_width is called
  // during construction and must be registered by now. A drag passes values between whole numbers,
  // such as 3.47, because ttk::scale has no step option.
  t.eval({width_scale, "set", line_width});
  t.eval({"ttk::label", width_wrap + ".value", "-textvariable", width_value_var->name(), "-width",
          3, "-anchor", "e"});
  t.eval({"grid", width_wrap + ".value", "-row", 0, "-column", 1, "-padx", pad(8, 0)});
  snap_var.emplace(root, "::isp::snap_var", "0");
  snap_check = drawing_frame + ".snap_check";
  // No -command: the choice is simply read from the variable when needed. The starting "0" matches
  // -offvalue; a value equal to neither on nor off would show the box in its third, undecided
  // look.
  t.eval({"ttk::checkbutton", snap_check, "-text", text::kSnapToGutters, "-variable",
          snap_var->name(), "-onvalue", 1, "-offvalue", 0});
  t.eval({"grid", snap_check, "-row", 4, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
          pad(8, 0)});

  std::string action_frame = panel("action_frame", text::kActionPanel, 5, false);
  t.eval({"grid", "columnconfigure", action_frame, 0, "-weight", 1});
  t.eval({"ttk::button", action_frame + ".remove_last", "-text", text::kRemoveLastButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::remove_last_line"})});
  t.eval({"grid", action_frame + ".remove_last", "-row", 0, "-column", 0, "-sticky", "ew", "-pady",
          pad(0, 6)});
  t.eval({"ttk::button", action_frame + ".clear", "-text", text::kClearLinesButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::clear_current_lines"})});
  t.eval({"grid", action_frame + ".clear", "-row", 1, "-column", 0, "-sticky", "ew"});
  std::string history_row = action_frame + ".history_row";
  t.eval({"ttk::frame", history_row});
  t.eval({"grid", history_row, "-row", 2, "-column", 0, "-sticky", "ew", "-pady", pad(6, 0)});
  // Weight alone shares out just the spare room, so the longer label would get the wider button.
  // The common -uniform group forces both columns to the same width.
  t.eval({"grid", "columnconfigure", history_row, 0, "-weight", 1, "-uniform", "history"});
  t.eval({"grid", "columnconfigure", history_row, 1, "-weight", 1, "-uniform", "history"});
  undo_button = history_row + ".undo_button";
  // update_history_buttons turns this and the redo button on and off by their paths, according to
  // the history of the current image.
  t.eval({"ttk::button", undo_button, "-text", text::kUndoButton, "-style", "Tool.TButton",
          "-command", cmd({"::isp::undo"}), "-state", "disabled"});
  t.eval({"grid", undo_button, "-row", 0, "-column", 0, "-sticky", "ew", "-padx", pad(0, 4)});
  redo_button = history_row + ".redo_button";
  t.eval({"ttk::button", redo_button, "-text", text::kRedoButton, "-style", "Tool.TButton",
          "-command", cmd({"::isp::redo"}), "-state", "disabled"});
  t.eval({"grid", redo_button, "-row", 0, "-column", 1, "-sticky", "ew", "-padx", pad(4, 0)});
  // Takes up four rows from the number given: 3 for copy and paste, 4 for paste to all, 5 for the
  // even grid and 6 for the gutter buttons.
  create_many_image_buttons(action_frame, 3);

  create_line_list_panel(panel("line_list_frame", text::kLineListPanel, 6, false));
  // Asks both lists for their tree widgets, so image_list_ and line_list_ must be in place; that
  // is why it follows the line list's panel.
  bind_copy_paste_keys({image_list_->tree(), line_list_->tree()});

  std::string tips_frame = panel("tips_frame", text::kTipsPanel, 7, true);
  t.eval({"grid", "columnconfigure", tips_frame, 0, "-weight", 1});
  std::string tips = tips_frame + ".tips";
  t.eval({"ttk::label", tips, "-text", text::kTips, "-style", "Hint.TLabel", "-justify", "left"});
  // Stretched across the panel and wrapped at the width it gets, so no tip is cut off.
  t.eval({"grid", tips, "-row", 0, "-column", 0, "-sticky", "ew"});
  t.eval({"bind", tips, "<Configure>", cmd({"::isp::_wrap_to_width", "%W", "%w"})});

  create_preview_menu();
  // These bindings sit on the window itself. Tk runs a toplevel's bindings for the widgets inside
  // it as well, so the keys work wherever the focus is, unless a nearer binding stops the event.
  bind_history_keys();
  create_toolbar();
  make_panels_foldable();

  // The status bar, last, so that outer comes first in the packing order.
  status_bar = ".status_bar";
  t.eval({"ttk::label", status_bar, "-text", text::kReady, "-anchor", "w", "-relief", "sunken",
          "-padding", pad(8, 4)});
  // Pack hands out room in order, so in a window that is too short the bar gives way before outer
  // does. This is what the small size requested for the preview canvas guards against.
  t.eval({"pack", status_bar, "-side", "bottom", "-fill", "x"});
  // A long message (a failure naming a deep path) is shortened to the bar, whole in its tooltip.
  status_var.emplace(root, "::isp::status_var", text::kReady);
  fit_label(status_bar, *status_var);
}

// The menu is a child of the preview canvas, so canvas must be set first. Its entries run the same
// commands as the buttons, which keeps the two ways in alike.
void ImageSplitter::create_preview_menu() {
  auto& t = root;
  preview_menu = canvas + ".menu";
  // Without -tearoff 0 a dashed line would take index 0 and shift the entries. As it stands
  // separators count too: delete is 0, position 1, the separator 2 and undo 3. Code that addresses
  // entries by number depends on this order.
  t.eval({"menu", preview_menu, "-tearoff", 0});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuDeleteLine, "-command",
          cmd({"::isp::_menu_delete_line"})});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuSetPosition, "-command",
          cmd({"::isp::_menu_set_position"})});
  t.eval({preview_menu, "add", "separator"});
  // -accelerator only draws the text at the right of the entry. The key itself works through
  // bind_history_keys, so a changed shortcut has to be changed in both places.
  t.eval({preview_menu, "add", "command", "-label", text::kMenuUndo, "-accelerator",
          text::kUndoAccelerator, "-command", cmd({"::isp::undo"})});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuRedo, "-accelerator",
          text::kRedoAccelerator, "-command", cmd({"::isp::redo"})});
  t.eval({preview_menu, "add", "separator"});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuZoomIn, "-command",
          cmd({"::isp::_menu_zoom", "in"})});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuZoomOut, "-command",
          cmd({"::isp::_menu_zoom", "out"})});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuZoomFit, "-command",
          cmd({"::isp::_menu_zoom", "fit"})});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuZoomActual, "-command",
          cmd({"::isp::_menu_zoom", "actual"})});
  // Lines for many images.
  t.eval({preview_menu, "add", "separator"});
  t.eval({preview_menu, "add", "command", "-label", text::kCopyButton, "-accelerator",
          text::kCopyAccelerator, "-command", cmd({"::isp::copy_lines"})});
  t.eval({preview_menu, "add", "command", "-label", text::kPasteButton, "-accelerator",
          text::kPasteAccelerator, "-command", cmd({"::isp::paste_lines"})});
  t.eval({preview_menu, "add", "command", "-label", text::kPasteAllButton, "-accelerator",
          text::kPasteAllAccelerator, "-command", cmd({"::isp::paste_lines_to_all"})});
  t.eval({preview_menu, "add", "command", "-label", text::kEvenGridButton, "-command",
          cmd({"::isp::open_even_grid_dialog"})});
  t.eval({preview_menu, "add", "command", "-label", text::kGuttersButton, "-command",
          cmd({"::isp::find_gutters"})});
  t.eval({preview_menu, "add", "command", "-label", text::kMenuGuttersAll, "-command",
          cmd({"::isp::find_gutters_in_all"})});
}

// Tk runs just the most specific match for a widget, so while a button is held its own motion
// binding, such as <B3-Motion>, replaces the plain <Motion> one. What must go on during a drag
// therefore has to be done by the drag's handler too.
void ImageSplitter::bind_preview_events() {
  auto& t = root;
  t.eval({"bind", canvas, "<Motion>", cmd({"::isp::_on_pointer_motion", "%x", "%y"})});
  t.eval({"bind", canvas, "<Leave>", cmd({"::isp::_on_pointer_leave"})});
  t.eval({"bind", canvas, "<Escape>", cmd({"::isp::_on_escape"})});
  t.eval({"bind", canvas, "<Button-3>", cmd({"::isp::_on_right_press", "%x", "%y"})});
  t.eval({"bind", canvas, "<B3-Motion>", cmd({"::isp::_on_right_motion", "%x", "%y"})});
  // Passes the position twice: %x and %y within the canvas, %X and %Y on the screen, which is the
  // system Tk uses for placing a popup menu.
  t.eval({"bind", canvas, "<ButtonRelease-3>",
          cmd({"::isp::_on_right_release", "%x", "%y", "%X", "%Y"})});
  t.eval({"bind", canvas, "<Button-2>", cmd({"::isp::_on_middle_press", "%x", "%y"})});
  t.eval({"bind", canvas, "<B2-Motion>", cmd({"::isp::_on_middle_motion", "%x", "%y"})});
  // Wheel turns come as <MouseWheel> with a delta or, on X11, as presses of buttons 4 and 5. One
  // script serves all three, so for a given event only one of %b and %D carries a meaning; %s adds
  // the modifier keys.
  for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    t.eval(
        {"bind", canvas, event, cmd({"::isp::_on_preview_wheel", "%b", "%D", "%s", "%x", "%y"})});
  }
  bind_line_keys(canvas);
}

// Takes the widget as a parameter so that the same keys can be given to others besides the canvas.
// The scripts replace an earlier binding of the same key on that widget, as no plus sign is used.
void ImageSplitter::bind_line_keys(const std::string& widget) {
  auto& t = root;
  for (const char* key : {"Up", "Down", "Left", "Right", "Delete", "BackSpace"}) {
    // Tk lets a binding match even when further modifiers are held, so Shift-Up arrives here as
    // well as Up. The state mask in %s is what lets the handler tell them apart.
    t.eval({"bind", widget, std::string("<Key-") + key + ">",
            cmd({"::isp::_on_line_key", key, "%s"})});
  }
  // Keysyms name the character and not the key, so several lead to one step: equal is plus without
  // Shift on many layouts, the keypad has names of its own, and w and W cover Shift or Caps Lock.
  const std::pair<const char*, const char*> zoom_keys[] = {
      {"plus", "in"},         {"equal", "in"}, {"KP_Add", "in"}, {"minus", "out"},
      {"KP_Subtract", "out"}, {"0", "fit"},    {"KP_0", "fit"},  {"1", "actual"},
      {"KP_1", "actual"},     {"w", "width"},  {"W", "width"}};
  for (const auto& [key, step] : zoom_keys) {
    // The Key- prefix is needed for the digits: Tk reads a bare <1> as mouse button 1.
    t.eval({"bind", widget, std::string("<Key-") + key + ">", cmd({"::isp::_on_zoom_key", step})});
  }
}

// Fills the given row and the three after it. The names copy_row.copy, copy_row.paste and
// paste_all are spelled out again in add_tooltips and bind_copy_paste_keys, so they must change
// together.
void ImageSplitter::create_many_image_buttons(const std::string& frame, int row) {
  auto& t = root;
  std::string copy_row = frame + ".copy_row";
  t.eval({"ttk::frame", copy_row});
  t.eval({"grid", copy_row, "-row", row, "-column", 0, "-sticky", "ew", "-pady", pad(6, 0)});
  t.eval({"grid", "columnconfigure", copy_row, 0, "-weight", 1, "-uniform", "copy"});
  t.eval({"grid", "columnconfigure", copy_row, 1, "-weight", 1, "-uniform", "copy"});
  t.eval({"ttk::button", copy_row + ".copy", "-text", text::kCopyButton, "-style", "Tool.TButton",
          "-command", cmd({"::isp::copy_lines"})});
  t.eval(
      {"grid", copy_row + ".copy", "-row", 0, "-column", 0, "-sticky", "ew", "-padx", pad(0, 4)});
  t.eval({"ttk::button", copy_row + ".paste", "-text", text::kPasteButton, "-style", "Tool.TButton",
          "-command", cmd({"::isp::paste_lines"})});
  t.eval(
      {"grid", copy_row + ".paste", "-row", 0, "-column", 1, "-sticky", "ew", "-padx", pad(4, 0)});
  t.eval({"ttk::button", frame + ".paste_all", "-text", text::kPasteAllButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::paste_lines_to_all"})});
  t.eval({"grid", frame + ".paste_all", "-row", row + 1, "-column", 0, "-sticky", "ew", "-pady",
          pad(6, 0)});
  t.eval({"ttk::button", frame + ".even_grid", "-text", text::kEvenGridButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::open_even_grid_dialog"})});
  t.eval({"grid", frame + ".even_grid", "-row", row + 2, "-column", 0, "-sticky", "ew", "-pady",
          pad(6, 0)});
  // The gutter button and its settings share a row.
  const std::string gutter_row = frame + ".gutter_row";
  t.eval({"ttk::frame", gutter_row});
  t.eval({"grid", gutter_row, "-row", row + 3, "-column", 0, "-sticky", "ew", "-pady", pad(6, 0)});
  t.eval({"grid", "columnconfigure", gutter_row, 0, "-weight", 1, "-uniform", "gutter"});
  t.eval({"grid", "columnconfigure", gutter_row, 1, "-weight", 1, "-uniform", "gutter"});
  t.eval({"ttk::button", gutter_row + ".gutters", "-text", text::kGuttersButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::find_gutters"})});
  t.eval({"grid", gutter_row + ".gutters", "-row", 0, "-column", 0, "-sticky", "ew", "-padx",
          pad(0, 4)});
  t.eval({"ttk::button", gutter_row + ".settings", "-text", text::kGutterSettingsButton, "-style",
          "Tool.TButton", "-command", cmd({"::isp::open_gutter_settings"})});
  t.eval({"grid", gutter_row + ".settings", "-row", 0, "-column", 1, "-sticky", "ew", "-padx",
          pad(4, 0)});
}

// Each key presses the matching sidebar button through one shared command, with the button's path
// as its argument. Keys and clicks so take the same route, and a button that is disabled ignores
// the key as well.
void ImageSplitter::bind_copy_paste_keys(const std::vector<std::string>& lists) {
  // The window's keys rest in lists, which use the arrows themselves; copy and paste mean the
  // same there as anywhere else.
  const std::string buttons = sidebar_inner + ".action_frame.";
  command("_list_key", [this](const tk::Args& args) -> tk::Reply {
    // During an export the key does nothing, yet the event is still stopped below. Stopping it
    // keeps the bindings further out, such as the window's own, from acting on the same key a
    // second time.
    if (!args.empty() && !export_busy()) root.eval({args[0], "invoke"});
    return tk::Reply::stop();
  });
  for (const std::string& list : lists) {
    // With Shift held the keysym is the capital V, so the third pattern needs the capital. Being
    // more specific than <Control-v>, it leaves the plain paste to the second.
    for (auto [key, button] : {std::pair{"<Control-c>", "copy_row.copy"},
                               {"<Control-v>", "copy_row.paste"},
                               {"<Control-Shift-V>", "paste_all"}}) {
      root.eval({"bind", list, key, cmd({"::isp::_list_key", buttons + button})});
    }
  }
}

}  // namespace app
