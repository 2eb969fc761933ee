/*
 * Connects the preview to Tcl. The constructor registers the rows of command_rows as commands, and
 * each row's handler turns its Tcl arguments into numbers or words and calls the matching
 * PreviewView method. The rows also say which commands still run while the owner is busy. The
 * destructor deletes the photos the view still holds.
 */
#include "preview/preview_view.h"

#include <cstdlib>

namespace preview {
namespace {

using tk::event_int;

// A missing argument counts as 0, and so does text that does not start with a number, since strtod
// reports no error here.
double event_double(const tk::Args& args, std::size_t index) {
  if (index >= args.size()) return 0;
  return std::strtod(args[index].str().c_str(), nullptr);
}

std::string first_word(const tk::Args& args) {
  return args.empty() ? std::string() : args[0].str();
}

}  // namespace

// The busy state is passed as a callable, so it can be asked anew later instead of being fixed at
// construction. The callable and the handlers hold this, which must therefore stay at one address;
// the class is not copyable.
PreviewView::PreviewView(tk::Interp& root, PreviewOwner& owner) : root_(root), owner_(owner) {
  commands_.emplace(root_, command_rows(), [this] { return owner_.busy(); });
}

PreviewView::~PreviewView() {
  // Both names are tried separately, so a failure on one does not keep the other. No exception may
  // leave a destructor, as that would end the program.
  for (const std::string* photo : {&photo_, &fit_photo_}) {
    if (photo->empty()) continue;
    try {
      root_.eval({"image", "delete", *photo});
    } catch (const std::exception&) {
      // Already gone with its widgets.
    }
  }
}

void PreviewView::attach(PreviewWidgets widgets) { widgets_ = std::move(widgets); }

std::vector<tk::CommandRow> PreviewView::command_rows() {
  std::vector<tk::CommandRow> rows;
  // Gestures and keys do nothing while the window is busy; the pointer leaving, panning and
  // scrolling only move what shows.
  auto row = [&rows](const char* name, bool while_busy, tk::Command handler) {
    rows.push_back({std::string("::isp::") + name, std::move(handler), while_busy});
  };
  // The stored handlers outlive this function, so they capture this and method by value; only the
  // outer helper, used during the call, refers to row. Tcl arguments are ignored.
  auto plain = [&row, this](const char* name, bool while_busy, void (PreviewView::*method)()) {
    row(name, while_busy, [this, method](const tk::Args&) -> tk::Reply {
      (this->*method)();
      return {};
    });
  };
  // Handlers of a canvas point: the event's %x and %y.
  auto at_point = [&row, this](const char* name, void (PreviewView::*method)(double, double)) {
    row(name, false, [this, method](const tk::Args& args) -> tk::Reply {
      (this->*method)(event_double(args, 0), event_double(args, 1));
      return {};
    });
  };
  at_point("start_drawing", &PreviewView::start_drawing);
  plain("draw", false, &PreviewView::draw);
  plain("finish_drawing", false, &PreviewView::finish_drawing);
  at_point("_on_left_press", &PreviewView::on_left_press);
  at_point("_on_left_motion", &PreviewView::on_left_motion);
  at_point("_on_pointer_motion", &PreviewView::on_pointer_motion);
  plain("_on_pointer_leave", true, &PreviewView::on_pointer_leave);
  plain("_on_escape", false, &PreviewView::on_escape);
  at_point("_on_right_press", &PreviewView::on_right_press);
  at_point("_on_right_motion", &PreviewView::on_right_motion);
  // Takes four arguments: the pointer in the canvas widget, then on the screen, where the menu
  // opens.
  row("_on_right_release", false, [this](const tk::Args& args) -> tk::Reply {
    on_right_release(event_double(args, 0), event_double(args, 1), event_int(args, 2),
                     event_int(args, 3));
    return {};
  });
  // The method's own reply is passed on, because it depends on the state: with no line selected it
  // is empty, and after a handled key it stops the event.
  row("_on_line_key", false, [this](const tk::Args& args) -> tk::Reply {
    return on_line_key(first_word(args), event_int(args, 1));
  });
  plain("_menu_delete_line", false, &PreviewView::menu_delete_line);
  plain("_menu_set_position", false, &PreviewView::menu_set_position);
  row("_menu_zoom", false, [this](const tk::Args& args) -> tk::Reply {
    menu_zoom(first_word(args));
    return {};
  });
  // Unlike the line keys, a zoom key stops the event whatever the method did.
  row("_on_zoom_key", false, [this](const tk::Args& args) -> tk::Reply {
    on_zoom_key(first_word(args));
    return tk::Reply::stop();
  });
  row("_on_middle_press", true, [this](const tk::Args& args) -> tk::Reply {
    on_middle_press(event_int(args, 0), event_int(args, 1));
    return {};
  });
  row("_on_middle_motion", true, [this](const tk::Args& args) -> tk::Reply {
    on_middle_motion(event_int(args, 0), event_int(args, 1));
    return {};
  });
  row("_on_preview_wheel", true, [this](const tk::Args& args) -> tk::Reply {
    return on_wheel(event_int(args, 0), event_int(args, 1), event_int(args, 2),
                    event_double(args, 3), event_double(args, 4));
  });
  // The first word picks the axis, with anything but "x" taken as y, and the rest is passed on: "x
  // moveto 0.25" becomes 'x' with "moveto 0.25".
  row("_scroll_preview", true, [this](const tk::Args& args) -> tk::Reply {
    char axis = !args.empty() && args[0].str() == "x" ? 'x' : 'y';
    // Skips the axis word only if there is one, so that an empty list does not give a range
    // starting past its end.
    scroll(axis, tk::Args(args.begin() + (args.empty() ? 0 : 1), args.end()));
    return {};
  });
  return rows;
}

}  // namespace preview
