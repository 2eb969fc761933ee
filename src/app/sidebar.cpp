/*
 * Fits the sidebar's content to its canvas and scrolls it with the wheel. The wheel bindings cover
 * the whole application, so the handler first checks the pointer's screen position against the
 * canvas.
 */
#include "app/image_splitter.h"
#include "app/wheel.h"

namespace app {

void ImageSplitter::_on_sidebar_configure() {
  // The scroll region does not follow the content by itself; it is taken afresh from the box
  // around all canvas items.
  root.eval(
      {sidebar_canvas, "configure", "-scrollregion", root.eval({sidebar_canvas, "bbox", "all"})});
}

void ImageSplitter::_on_sidebar_canvas_configure(int width) {
  root.eval({sidebar_canvas, "itemconfigure", sidebar_window, "-width", width});
}

bool ImageSplitter::_is_pointer_over_sidebar() {
  try {
    auto pointer = tk::split_list(root.eval({"winfo", "pointerxy", "."}));
    if (pointer.size() != 2) return false;
    int x = std::stoi(pointer[0].str());
    int y = std::stoi(pointer[1].str());
    int left = std::stoi(root.eval({"winfo", "rootx", sidebar_canvas}).str());
    int top = std::stoi(root.eval({"winfo", "rooty", sidebar_canvas}).str());
    int right = left + std::stoi(root.eval({"winfo", "width", sidebar_canvas}).str());
    int bottom = top + std::stoi(root.eval({"winfo", "height", sidebar_canvas}).str());
    // Both edges count as inside: a canvas at x 100 and 260 wide takes 100 to 360.
    return left <= x && x <= right && top <= y && y <= bottom;
  } catch (const tk::Error&) {
    return false;
  }
}

tk::Reply ImageSplitter::_on_mousewheel(int button, int delta) {
  if (!_is_pointer_over_sidebar()) return {};
  // An empty os_name function counts as not Linux.
  bool is_linux = platform.os_name && platform.os_name() == "Linux";
  WheelStep step = wheel_step(is_linux, button, delta);
  if (step.units != 0) {
    root.eval({sidebar_canvas, "yview", "scroll", step.units, "units"});
  }
  return step.stop ? tk::Reply::stop() : tk::Reply();
}

void ImageSplitter::_bind_mousewheel() {
  for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    tk::Obj script = tk::Obj::list({"::isp::_on_mousewheel", "%b", "%D"});
    // The leading "+" adds the script to the bindings already on "all" instead of replacing them.
    root.eval({"bind", "all", event, "+" + script.str()});
  }
}

}  // namespace app
