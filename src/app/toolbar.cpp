// The tool bar above the preview: the frequent actions in reach. Each button with a sidebar twin
// invokes that twin, so command, status texts and a disabled twin's refusal are the twin's own.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
namespace {

/// One button: its name, text and tooltip, and either the sidebar twin it invokes or a command.
struct ToolButton {
  const char* name;
  std::string_view label;
  std::string_view tip;
  std::string twin;
  tk::Obj command;
  bool group_start = false;
};

// After every configure or state call on a twin, the tool button takes the twin's disabled bit:
// whoever sets the twin's state (paging, history, the export's busy state) sets both.
constexpr const char* kTwinProxy = R"tcl(
proc ::isp::_twin_call {real tool args} {
  set result [$real {*}$args]
  if {[lindex $args 0] in {configure state} && [winfo exists $tool]} {
    if {[$real instate disabled]} { $tool state disabled } else { $tool state !disabled }
  }
  return $result
}
)tcl";

}  // namespace

void ImageSplitter::create_toolbar() {
  auto& t = root;
  const std::string file_frame = sidebar_inner + ".file_frame";
  const std::string actions = sidebar_inner + ".action_frame";
  command("_tool_zoom", [this](const tk::Args& args) -> tk::Reply {
    if (!args.empty()) preview_->on_zoom_key(args[0].str());
    return {};
  });
  auto zoom = [](const char* step) { return tk::Obj::list({"::isp::_tool_zoom", step}); };
  const std::vector<ToolButton> buttons = {
      {"open", text::kToolOpen, text::kTooltipOpen, file_frame + ".open", {}, true},
      {"append", text::kToolAppend, text::kTooltipAppend, image_list_->append_button(), {}},
      {"prev", text::kToolPrev, text::kTooltipPrev, prev_button, {}, true},
      {"next", text::kToolNext, text::kTooltipNext, next_button, {}},
      {"undo", text::kToolUndo, text::kTooltipUndo, undo_button, {}, true},
      {"redo", text::kToolRedo, text::kTooltipRedo, redo_button, {}},
      {"zoom_out", text::kToolZoomOut, text::kTooltipZoomOut, {}, zoom("out"), true},
      {"zoom_fit", text::kToolZoomFit, text::kTooltipZoomFit, {}, zoom("fit")},
      {"zoom_actual", text::kToolZoomActual, text::kTooltipZoomActual, {}, zoom("actual")},
      {"zoom_in", text::kToolZoomIn, text::kTooltipZoomIn, {}, zoom("in")},
      {"fit_width", text::kToolFitWidth, text::kTooltipFitWidth, {}, zoom("width")},
      {"even_grid", text::kToolEvenGrid, text::kTooltipEvenGrid, actions + ".even_grid", {}, true},
      {"gutters", text::kToolGutters, text::kTooltipGutters, actions + ".gutter_row.gutters", {}},
      {"copy", text::kToolCopy, text::kTooltipCopy, actions + ".copy_row.copy", {}},
      {"paste", text::kToolPaste, text::kTooltipPaste, actions + ".copy_row.paste", {}},
      {"preview", text::kToolPreview, text::kTooltipPreview, export_preview_button, {}, true},
      {"save", text::kToolSave, text::kTooltipSave, save_button, {}},
  };

  t.eval_script(kTwinProxy);
  toolbar_buttons.clear();
  std::vector<std::string> twins;
  std::vector<bool> group_starts;
  for (const ToolButton& b : buttons) {
    const std::string path = toolbar + "." + b.name;
    tk::Obj command = b.twin.empty() ? b.command : tk::Obj::list({b.twin, "invoke"});
    t.eval({"ttk::button", path, "-text", b.label, "-style", "Tool.TButton", "-width", 0,
            "-command", command});
    if (!b.twin.empty()) {
      const std::string real = "::isp::twin_real" + b.twin;
      t.eval({"rename", b.twin, real});
      t.eval({"interp", "alias", "", b.twin, "", "::isp::_twin_call", real, path});
      if (t.eval({real, "instate", "disabled"}).str() == "1") t.eval({path, "state", "disabled"});
      twins.push_back(b.twin);
    }
    set_tooltip(path, b.tip);
    toolbar_buttons.push_back(path);
    group_starts.push_back(b.group_start);
  }

  // The twins get their own commands back when the window object goes before its widgets.
  tk::Interp* interp = &root;
  toolbar_twins_ = std::shared_ptr<void>(interp, [interp, twins](void*) noexcept {
    for (const std::string& twin : twins) {
      try {
        interp->eval({"rename", twin, ""});
        interp->eval({"rename", "::isp::twin_real" + twin, twin});
      } catch (const std::exception&) {
        // The widget went with its window: nothing to give back.
      }
    }
    try {
      interp->eval({"rename", "::isp::_twin_call", ""});
    } catch (const std::exception&) {
    }
  });

  // The tile numbers' check box flows with the buttons, last.
  tile_numbers_var.emplace(root, "::isp::tile_numbers_var", "0");
  tile_numbers_check = toolbar + ".tile_numbers";
  t.eval({"ttk::checkbutton", tile_numbers_check, "-text", text::kShowTileNumbers, "-variable",
          tile_numbers_var->name(), "-onvalue", 1, "-offvalue", 0, "-command",
          tk::Obj::list({"::isp::_refresh_canvas"})});

  command("_layout_toolbar", [this](const tk::Args& args) -> tk::Reply {
    if (!args.empty()) _layout_toolbar(std::stoi(args[0].str()));
    return {};
  });
  t.eval({"bind", toolbar, "<Configure>", tk::Obj::list({"::isp::_layout_toolbar", "%w"})});
  toolbar_group_starts_ = std::move(group_starts);
  _layout_toolbar(std::stoi(t.eval({"winfo", "width", toolbar}).str()));
}

void ImageSplitter::_layout_toolbar(int width) {
  // Buttons flow left to right and wrap to another row where the width ends, so every button
  // stays visible at any window width; the bar is as tall as its rows.
  const int gap = px(4);
  const int group_gap = px(12);
  if (width <= 1) width = std::stoi(root.eval({"winfo", "reqwidth", toolbar}).str());
  std::vector<std::string> items = toolbar_buttons;
  std::vector<bool> group_starts = toolbar_group_starts_;
  items.push_back(tile_numbers_check);
  group_starts.push_back(true);
  int x = 0, y = 0, row_height = 0;
  std::vector<std::pair<std::string, int>> row;  // a row's items and their heights
  auto finish_row = [&] {
    // Items of a row share its middle, so the check box lines up with the buttons' text.
    for (const auto& [item, h] : row) {
      root.eval({"place", item, "-y", y + (row_height - h) / 2});
    }
    row.clear();
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& button = items[i];
    const int w = std::stoi(root.eval({"winfo", "reqwidth", button}).str());
    const int h = std::stoi(root.eval({"winfo", "reqheight", button}).str());
    if (x > 0 && group_starts[i]) x += group_gap - gap;
    if (x > 0 && x + w > width) {
      finish_row();
      x = 0;
      y += row_height + gap;
      row_height = 0;
    }
    root.eval({"place", button, "-x", x, "-y", y});
    row.emplace_back(button, h);
    x += w + gap;
    row_height = std::max(row_height, h);
  }
  finish_row();
  const int height = y + row_height;
  if (std::stoi(root.eval({toolbar, "cget", "-height"}).str()) != height) {
    root.eval({toolbar, "configure", "-height", height});
  }
}

}  // namespace app
