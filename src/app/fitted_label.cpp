// Labels whose text may be longer than the room they get (a file name with its size): they show
// it shortened with an ellipsis and keep the full text as their tooltip.

#include <string>

#include "app/image_splitter.h"
#include "ui/ellipsis.h"

namespace app {

void ImageSplitter::fit_label(const std::string& label, const tk::TextVar& variable) {
  // The label takes the whole width of its place, which is what the text is fitted to.
  const std::string manager = root.eval({"winfo", "manager", label}).str();
  if (manager == "pack") root.eval({"pack", "configure", label, "-fill", "x"});
  if (manager == "grid") root.eval({"grid", "configure", label, "-sticky", "ew"});
  root.eval({label, "configure", "-textvariable", "", "-text", variable.get()});
  const tk::Obj refit = tk::Obj::list({"::isp::_fit_label", label, variable.name()});
  // A trace adds its own words (name, element, operation), which the command ignores.
  root.eval({"trace", "add", "variable", variable.name(), "write", refit});
  root.eval({"bind", label, "<Configure>", "+" + refit.str()});
}

void ImageSplitter::_fit_label(const std::string& label, const std::string& variable) {
  if (root.eval({"winfo", "exists", label}).str() != "1") return;
  const std::string full = root.get_var(variable).str();
  std::string font = root.eval({label, "cget", "-font"}).str();
  if (font.empty()) {
    std::string style = root.eval({label, "cget", "-style"}).str();
    if (style.empty()) style = root.eval({"winfo", "class", label}).str();
    font = root.eval({"ttk::style", "lookup", style, "-font"}).str();
  }
  if (font.empty()) font = "TkDefaultFont";
  auto measure = [this, &font](std::string_view text) {
    return std::stoi(root.eval({"font", "measure", font, text}).str());
  };
  // What the label asks for beyond its text: its padding and border.
  const std::string shown_now = root.eval({label, "cget", "-text"}).str();
  const int extra =
      std::max(0, std::stoi(root.eval({"winfo", "reqwidth", label}).str()) - measure(shown_now));
  const int width = std::stoi(root.eval({"winfo", "width", label}).str()) - extra;
  // Not laid out yet: the whole text until the label has its width.
  const std::string shown = root.eval({"winfo", "ismapped", label}).str() == "1"
                                ? ellipsize(full, width, measure, EllipsisAt::middle)
                                : full;
  if (shown != shown_now) root.eval({label, "configure", "-text", shown});
  set_tooltip(label, shown != full ? full : std::string());
}

}  // namespace app
