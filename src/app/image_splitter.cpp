/*
 * Builds the application's Tk window and connects script commands under ::isp to ImageSplitter's
 * methods. The constructor works in stages: it makes the thread bridge and image store, registers
 * the event commands, creates the panels, sizes the window, and only then makes the widgets and
 * attaches the controllers to them. Handlers are queued as rows by command(), and
 * register_command_rows() turns each batch into a table that consults export_busy(). Work finished
 * on other threads comes back through the main-thread poster. The status helpers keep the full
 * message apart from the shortened text in the bar.
 */
#include "app/image_splitter.h"

#include <cstdlib>

#include "app/font_choice.h"
#include "app/screen_fit.h"
#include "platform/machine.h"
#include "tk/screen.h"
#include "ui/texts.h"

namespace app {

ImageSplitterState::ImageSplitterState(tk::Interp& root_window, DndOutcome dnd,
                                       Platform platform_facts)
    : root(root_window), dnd_outcome(dnd), platform(std::move(platform_facts)) {}

// platform_facts is moved into the state base here, so the body must read the platform member and
// not the parameter. The base also holds root by reference, so the interpreter has to outlive this
// object.
ImageSplitter::ImageSplitter(tk::Interp& root_window, DndOutcome dnd, Platform platform_facts)
    : ImageSplitterState(root_window, dnd, std::move(platform_facts)) {
  // Made first because the image store and the image list below both take a poster from it.
  main_thread_ = std::make_unique<tk::MainThread>(root);
  // The poster is captured by value, so the store's callback carries its own copy and does not go
  // through this object to reach the event loop.
  image_store = std::make_unique<store::ImageStore>(
      store::app_executor(), store::PixelBudget::default_limit(platform::physical_memory()),
      [poster = main_thread_->poster()](std::function<void()> work) {
        poster.post_to_main(std::move(work));
      },
      [this](store::AheadResult& result) { _take_decoded_ahead(result); });
  // command() puts its names in this namespace, so it is created before the first table is
  // registered.
  root.eval({"namespace", "eval", "::isp", ""});
  register_commands();
  register_command_rows();
  // The cast has to be written here: the owner interfaces are private bases, and make_unique could
  // not do the conversion itself.
  even_grid_ =
      std::make_unique<preview::EvenGridDialog>(root, static_cast<preview::EvenGridOwner&>(*this));
  // The busy test is passed as a callback because export_ does not exist yet; the answer is
  // fetched when the dialog asks.
  gutter_settings_ =
      std::make_unique<preview::GutterSettingsDialog>(root, [this] { return export_busy(); });
  create_preview_view();
  line_list_ =
      std::make_unique<preview::LineListPanel>(root, static_cast<preview::LineListOwner&>(*this));
  image_list_ = std::make_unique<images::ImageListPanel>(
      root, static_cast<images::ImageListOwner&>(*this), document, *image_store,
      main_thread_->poster(), platform.path_style);
  // Shows the changed lines first, then marks the project as changed, so a line edit made through
  // the document needs no separate call for either.
  document.set_listener([this](const std::vector<std::size_t>& changed) {
    _on_lines_changed(changed);
    project_changed();
  });

  std::string title(text::kWindowTitle);
  title += "  ";
  title += text::kWebAddress;
  root.eval({"wm", "title", ".", title});
  // Sizes are designed for 96 dpi and follow the screen's scaling; on a screen too small for
  // them the window shrinks so that the status bar, where every message goes, stays visible.
  ui_scale = pixel_scale(std::strtod(root.eval({"tk", "scaling"}).str().c_str(), nullptr));
  // px() multiplies by ui_scale, which is 1.0 until the assignment just above, so sizes meant to
  // follow the screen must be computed after it. At a scale of 1.5 this width becomes 540.
  sidebar_width = px(360);
  const tk::Area usable = tk::usable_area(root, px(kScreenReserveHeight));
  const WindowPlace area{usable.x, usable.y, usable.width, usable.height};
  // The image list's pane beside the preview widens the window by its own width, so that the
  // preview keeps the width it was designed with.
  const int pane = image_pane_width();
  WindowSizes sizes =
      fit_window({px(1080) + pane, px(800), px(1180) + pane, px(720)}, area.width, area.height);
  root.eval(
      {"wm", "geometry", ".", std::to_string(sizes.width) + "x" + std::to_string(sizes.height)});
  root.eval({"wm", "minsize", ".", sizes.min_width, sizes.min_height});
  settings_file_ = std::make_unique<SettingsFile>(default_settings_path());
  // Comes after the designed geometry and the settings file: a kept place overrides the former and
  // is read from the latter.
  restore_window_place(area, sizes);

  ui_font_family = _pick_font_family(kUiFontCandidates);
  title_font_family = _pick_font_family(kTitleFontCandidates);
  init_style();

  export_settings_ = std::make_unique<ExportSettingsPanel>(
      root, *settings_file_, platform.path_style, [this] { update_save_button(); });
  create_export_controller();
  create_project_session();
  // Needs both the settings panel and the export controller, so it follows the creation of each.
  export_settings_->keep_output_dir(export_->output_dir_var());

  create_widgets();
  // A screen too narrow for the list, the preview's fitted layout and the sidebar side by side
  // (a small one at a high scaling) starts with the list folded away, unless the settings keep
  // how the user left it; F9 brings it back.
  if (!restore_image_pane() && std::min(sizes.width, area.width) < width_beside_pane()) {
    toggle_image_pane();
  }
  // The preview and the export controller were made before the widgets; they receive the path
  // names only now that create_widgets() has filled them in.
  preview_->attach({canvas, preview_menu, hint_font});
  export_->attach(save_button, output_dir_entry, {canvas, sidebar_canvas}, status_bar);
  root.eval({"wm", "protocol", ".", "WM_DELETE_WINDOW", tk::Obj::list({"::isp::request_close"})});
  bind_keys();
  add_tooltips();
  setup_drag_and_drop();
  // Second batch: registers the rows queued since the first call, once the window's parts have
  // been built.
  register_command_rows();
}

// The parts delete their own commands and photos, the window's command tables first.
ImageSplitter::~ImageSplitter() {
  // The timer would call a command gone with the window.
  if (full_decode_timer_.empty()) return;
  // A destructor is noexcept by default, so an exception leaving it would end the program.
  try {
    root.eval({"after", "cancel", full_decode_timer_});
  } catch (...) {
    // The interpreter is going too.
  }
}

int ImageSplitter::px(int pixels) const { return scale_px(pixels, ui_scale); }

tk::Obj ImageSplitter::pad(int a, int b) const { return tk::Obj::list({px(a), px(b)}); }

void ImageSplitter::set_status(std::string_view message) {
  // Once status_var exists, messages go through it so that the full text is kept; before that the
  // label is written directly.
  if (status_var) {
    status_var->set(message);
  } else {
    root.eval({status_bar, "configure", "-text", message});
  }
}

std::string ImageSplitter::status_text() {
  // The whole message, also when the bar shows it shortened.
  const std::string shown = root.eval({status_bar, "cget", "-text"}).str();
  if (!status_var) return shown;
  const std::string full = status_var->get();
  // An ellipsis in the label means it may be shortened, so the variable's text is returned:
  // "Saved…tiles" gives the full sentence. A label without one that differs from the variable is
  // returned as it stands.
  return shown.find("…") != std::string::npos || shown == full ? full : shown;
}

void ImageSplitter::command(const std::string& name, tk::Command body, bool while_busy) {
  command_rows_.push_back({"::isp::" + name, std::move(body), while_busy});
}

void ImageSplitter::register_command_rows() {
  if (command_rows_.empty()) return;
  commands_.push_back(std::make_unique<tk::CommandTable>(root, std::move(command_rows_),
                                                         [this] { return export_busy(); }));
  // A moved-from vector has an unspecified content, so it is emptied explicitly before the next
  // batch is gathered.
  command_rows_.clear();
}

namespace {

using tk::event_int;

// Keeps a missing argument (no value) distinct from one that is present but empty.
std::optional<std::string> optional_arg(const tk::Args& args, std::size_t index) {
  if (index >= args.size()) return std::nullopt;
  return args[index].str();
}

tk::Reply answer(const std::optional<std::string>& action) {
  return action ? tk::Reply(tk::Obj(*action)) : tk::Reply();
}

}  // namespace

void ImageSplitter::register_commands() {
  // Commands of the user's own actions do nothing while an export runs.
  auto plain = [this](const std::string& name, void (ImageSplitter::*method)()) {
    command(
        name,
        [this, method](const tk::Args&) -> tk::Reply {
          (this->*method)();
          return {};
        },
        false);
  };
  // Leaves while_busy at its default of true, so these handlers also run during an export; layout
  // events and the close button depend on that.
  auto always = [this](const std::string& name, void (ImageSplitter::*method)()) {
    command(name, [this, method](const tk::Args&) -> tk::Reply {
      (this->*method)();
      return {};
    });
  };
  plain("open_images", &ImageSplitter::open_images);
  plain("prev_image", &ImageSplitter::prev_image);
  plain("next_image", &ImageSplitter::next_image);
  plain("choose_color", &ImageSplitter::choose_color);
  plain("remove_last_line", &ImageSplitter::remove_last_line);
  plain("clear_current_lines", &ImageSplitter::clear_current_lines);
  always("_on_sidebar_configure", &ImageSplitter::_on_sidebar_configure);
  always("request_close", &ImageSplitter::request_close);
  // Paging held down has stopped on an image shown from its first view.
  command(
      "_full_decode_due",
      [this](const tk::Args&) -> tk::Reply {
        // The timer has fired, so its id is dropped first; the destructor then has nothing to
        // cancel.
        full_decode_timer_.clear();
        // The user may have paged on, or the list may have been emptied, since the timer was set.
        // The empty test must precede the indexing, and the decode starts only if the current path
        // is still the one shown from its first view.
        if (!first_view_path_.empty() && !image_paths.empty() &&
            image_paths[static_cast<std::size_t>(current_index)] == first_view_path_) {
          _start_full_decode(first_view_path_);
        }
        return {};
      },
      true);
  command("_refresh_canvas", [this](const tk::Args&) -> tk::Reply {
    _refresh_canvas(*this);
    return {};
  });
  command("_fit_label", [this](const tk::Args& args) -> tk::Reply {
    if (args.size() >= 2) _fit_label(args[0].str(), args[1].str());
    return {};
  });
  plain("copy_lines", &ImageSplitter::copy_lines);
  plain("paste_lines", &ImageSplitter::paste_lines);
  plain("paste_lines_to_all", &ImageSplitter::paste_lines_to_all);
  plain("open_even_grid_dialog", &ImageSplitter::open_even_grid_dialog);
  plain("find_gutters", &ImageSplitter::find_gutters);
  plain("find_gutters_in_all", &ImageSplitter::find_gutters_in_all);
  plain("undo", &ImageSplitter::undo);
  plain("redo", &ImageSplitter::redo);
  // Argument 0 selects the direction: 0 undoes, any other number redoes. The busy test is made
  // here because the row itself is allowed during an export.
  command("_on_history_key", [this](const tk::Args& args) -> tk::Reply {
    if (export_busy()) return {};
    return _on_history_key(event_int(args, 0) != 0);
  });
  command("set_drawing_mode", [this](const tk::Args& args) -> tk::Reply {
    // A missing argument is passed on as an empty string, leaving set_drawing_mode() to deal with
    // it.
    if (!export_busy()) set_drawing_mode(args.empty() ? std::string() : args[0].str());
    return {};
  });
  command("set_line_width", [this](const tk::Args& args) -> tk::Reply {
    if (!export_busy()) set_line_width(args.empty() ? std::string() : args[0].str());
    return {};
  });
  command("_on_sidebar_canvas_configure", [this](const tk::Args& args) -> tk::Reply {
    _on_sidebar_canvas_configure(event_int(args, 0));
    return {};
  });
  command("_on_mousewheel", [this](const tk::Args& args) -> tk::Reply {
    return _on_mousewheel(event_int(args, 0), event_int(args, 1));
  });
  command("on_drop_enter", [this](const tk::Args& args) -> tk::Reply {
    return answer(on_drop_enter(optional_arg(args, 0)));
  });
  command("on_drop_leave", [this](const tk::Args& args) -> tk::Reply {
    return answer(on_drop_leave(optional_arg(args, 0)));
  });
  command("on_output_drop_enter", [this](const tk::Args& args) -> tk::Reply {
    return answer(on_output_drop_enter(optional_arg(args, 0)));
  });
  command("on_output_drop_leave", [this](const tk::Args& args) -> tk::Reply {
    return answer(on_output_drop_leave(optional_arg(args, 0)));
  });
  command("on_drop", [this](const tk::Args& args) -> tk::Reply {
    std::string data = args.empty() ? std::string() : args[0].str();
    // Argument 0 is the dropped data and argument 1 the proposed action. During an export the
    // action is still answered, but the data is ignored.
    if (export_busy()) return answer(optional_arg(args, 1));
    return answer(on_drop(data, optional_arg(args, 1)));
  });
  command("on_output_drop", [this](const tk::Args& args) -> tk::Reply {
    std::string data = args.empty() ? std::string() : args[0].str();
    if (export_busy()) return answer(optional_arg(args, 1));
    return answer(on_output_drop(data, optional_arg(args, 1)));
  });
}

}  // namespace app
