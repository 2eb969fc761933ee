// Keys of the main window and Return on buttons.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
namespace {

/// One row of the key table: the events and what they do.
struct KeyBinding {
  std::vector<const char*> events;
  std::function<void()> action;
  /// Whether the key acts in lists too (they keep only the arrows, Home and End for their own).
  bool in_lists = false;
};

/// Widget classes in which keys edit or adjust the widget itself: there the window's keys rest.
bool keys_belong_to_widget(const std::string& widget_class) {
  for (const char* own : {"TEntry", "Entry", "TSpinbox", "Spinbox", "TCombobox", "Text", "TScale",
                          "Scale", "Listbox", "Treeview"}) {
    if (widget_class == own) return true;
  }
  return false;
}

/// Widget classes that take typed text: zoom keys rest there only, so they reach lists too.
bool takes_text(const std::string& widget_class) {
  for (const char* own : {"TEntry", "Entry", "TSpinbox", "Spinbox", "TCombobox", "Text"}) {
    if (widget_class == own) return true;
  }
  return false;
}

}  // namespace

void ImageSplitter::bind_keys() {
  auto invoke = [this](const std::string& widget) {
    return [this, widget] { root.eval({widget, "invoke"}); };
  };
  std::string mode_wrap = sidebar_inner + ".drawing_frame.mode_wrap";
  // Buttons are invoked rather than their operations called, so that a disabled button's key
  // does nothing either. New actions (undo, redo, copy, paste) are one row each.
  std::vector<KeyBinding> table = {
      {{"<Control-o>", "<Control-O>"}, invoke(sidebar_inner + ".file_frame.open")},
      {{"<Control-Shift-O>", "<Control-Shift-o>"},
       invoke(sidebar_inner + ".file_frame.project_row.open")},
      {{"<Control-s>", "<Control-S>"}, invoke(save_button)},
      {{"<Control-Shift-S>"}, invoke(export_preview_button)},
      {{"<Left>"}, invoke(prev_button)},
      {{"<Right>"}, invoke(next_button)},
      {{"<Prior>"}, invoke(prev_button), true},
      {{"<Next>"}, invoke(next_button), true},
      {{"<Home>"}, [this] { show_image_at(0); }},
      {{"<End>"}, [this] { show_image_at(static_cast<int>(image_paths.size()) - 1); }},
      {{"<Key-h>", "<Key-H>"}, invoke(mode_wrap + ".horizontal")},
      {{"<Key-v>", "<Key-V>"}, invoke(mode_wrap + ".vertical")},
      {{"<Delete>", "<BackSpace>"}, [this] { remove_last_line(); }},
      {{"<Control-c>"}, invoke(sidebar_inner + ".action_frame.copy_row.copy")},
      {{"<Control-v>"}, invoke(sidebar_inner + ".action_frame.copy_row.paste")},
      {{"<Control-Shift-V>"}, invoke(sidebar_inner + ".action_frame.paste_all")},
      // The zoom keys, wherever the focus is but in a text field.
      {{"<Key-plus>", "<Key-equal>", "<Key-KP_Add>"},
       [this] { preview_->on_zoom_key("in"); },
       true},
      {{"<Key-minus>", "<Key-KP_Subtract>"}, [this] { preview_->on_zoom_key("out"); }, true},
      {{"<Key-0>", "<Key-KP_0>"}, [this] { preview_->on_zoom_key("fit"); }, true},
      {{"<Key-1>", "<Key-KP_1>"}, [this] { preview_->on_zoom_key("actual"); }, true},
      {{"<Key-w>", "<Key-W>"}, [this] { preview_->on_zoom_key("width"); }, true},
      {{"<F9>"}, invoke(pane_toggle), true},
  };

  // Bound once on the main window's tag, which every widget of the window carries after its own
  // and its class's tags; dialogs are other toplevels and do not carry it.
  auto actions = std::make_shared<std::vector<KeyBinding>>();
  for (std::size_t i = 0; i < table.size(); ++i) {
    actions->push_back(table[i]);
    for (const char* event : table[i].events) {
      root.eval({"bind", ".", event, tk::Obj::list({"::isp::_on_key", static_cast<int>(i), "%W"})});
    }
  }
  command("_on_key", [this, actions](const tk::Args& args) -> tk::Reply {
    if (args.size() < 2) return {};
    std::string widget = args[1].str();
    if (root.eval({"winfo", "exists", widget}).str() != "1") return {};
    std::size_t index = static_cast<std::size_t>(std::stoul(args[0].str()));
    if (index >= actions->size()) return {};
    const KeyBinding& binding = (*actions)[index];
    const std::string widget_class = root.eval({"winfo", "class", widget}).str();
    if (binding.in_lists ? takes_text(widget_class) : keys_belong_to_widget(widget_class))
      return {};
    binding.action();
    return tk::Reply::stop();
  });

  // Return (and the keypad's Enter) press a focused button as Space does.
  for (const char* button_class : {"TButton", "TRadiobutton", "TCheckbutton", "Button"}) {
    tk::Obj space = root.eval({"bind", button_class, "<Key-space>"});
    if (space.str().empty()) continue;
    root.eval({"bind", button_class, "<Key-Return>", space});
    root.eval({"bind", button_class, "<Key-KP_Enter>", space});
  }

  // Labels that wrap (the tips, the preview's hint) keep their text and wrap at the width they
  // get.
  command("_wrap_to_width", [this](const tk::Args& args) -> tk::Reply {
    if (args.size() < 2) return {};
    const tk::Obj label = args[0];
    const int width = std::max(1, std::stoi(args[1].str()));
    // A ttk label's wrap length is empty until set.
    if (root.eval({label, "cget", "-wraplength"}).str() != std::to_string(width)) {
      root.eval({label, "configure", "-wraplength", width});
    }
    return {};
  });

  // Focus moving onto a widget of the sidebar (Tab) scrolls the sidebar to show it.
  command("_reveal_in_sidebar", [this](const tk::Args& args) -> tk::Reply {
    if (!args.empty()) _reveal_in_sidebar(args[0].str());
    return {};
  });
  root.eval(
      {"bind", ".", "<FocusIn>", "+" + tk::Obj::list({"::isp::_reveal_in_sidebar", "%W"}).str()});
}

void ImageSplitter::_reveal_in_sidebar(const std::string& widget) {
  if (widget.rfind(sidebar_inner + ".", 0) != 0) return;
  if (root.eval({"winfo", "exists", widget}).str() != "1") return;
  auto number = [this](std::initializer_list<tk::Obj> words) {
    return std::stod(root.eval(words).str());
  };
  double total = number({"winfo", "height", sidebar_inner});
  if (total <= 0) return;
  double top = number({"winfo", "rooty", widget}) - number({"winfo", "rooty", sidebar_inner});
  double bottom = top + number({"winfo", "height", widget});
  std::vector<tk::Obj> view = tk::split_list(root.eval({sidebar_canvas, "yview"}));
  if (view.size() != 2) return;
  double shown_top = std::stod(view[0].str()) * total;
  double shown_bottom = std::stod(view[1].str()) * total;
  if (top < shown_top) {
    root.eval({sidebar_canvas, "yview", "moveto", top / total});
  } else if (bottom > shown_bottom) {
    root.eval({sidebar_canvas, "yview", "moveto", (bottom - (shown_bottom - shown_top)) / total});
  }
}

}  // namespace app
