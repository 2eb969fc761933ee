// Sidebar panels that fold: a header button with a disclosure arrow hides and shows a panel's
// contents; which panels are folded is kept in the settings file.

#include <string>
#include <vector>

#include "app/image_splitter.h"
#include "ui/texts.h"

namespace app {
namespace {

constexpr const char* kFoldedSetting = "folded_panels";
constexpr std::string_view kOpenArrow = "▼ ";
constexpr std::string_view kFoldedArrow = "▶ ";

}  // namespace

void ImageSplitter::make_panels_foldable() {
  root.eval({"ttk::style", "configure", "Fold.TButton", "-font", group_font, "-padding", pad(2, 0),
             "-relief", "flat", "-anchor", "w"});
  const std::vector<std::pair<std::string, std::string_view>> panels = {
      {"export_settings_frame", text::kExportSettingsPanel},
      {"line_list_frame", text::kLineListPanel},
  };
  command("_toggle_panel", [this](const tk::Args& args) -> tk::Reply {
    if (!args.empty()) set_panel_folded(args[0].str(), !panel_folded(args[0].str()));
    return {};
  });
  for (const auto& [name, title] : panels) {
    const std::string panel = sidebar_inner + "." + name;
    const std::string header = panel + ".fold_header";
    root.eval({"ttk::button", header, "-text", std::string(kOpenArrow) + std::string(title),
               "-style", "Fold.TButton", "-command",
               tk::Obj::list({"::isp::_toggle_panel", name})});
    root.eval({panel, "configure", "-labelwidget", header});
    // Keeps the folded panel's grid from holding its last size once every slave is removed.
    root.eval({"ttk::frame", panel + ".fold_spacer", "-height", 1, "-width", 1});
    root.eval({"grid", panel + ".fold_spacer", "-row", 999, "-column", 0});
    foldable_panels_.push_back({name, std::string(title), false, {}});
  }
  if (const base::Json* folded = settings_file_->get(kFoldedSetting);
      folded && folded->kind() == base::Json::Kind::array) {
    for (const base::Json& entry : folded->as_array()) {
      if (entry.kind() == base::Json::Kind::string)
        set_panel_folded(entry.as_string(), true, false);
    }
  }
}

bool ImageSplitter::panel_folded(const std::string& name) const {
  for (const FoldablePanel& panel : foldable_panels_) {
    if (panel.name == name) return panel.folded;
  }
  return false;
}

void ImageSplitter::set_panel_folded(const std::string& name, bool folded, bool keep) {
  for (FoldablePanel& panel : foldable_panels_) {
    if (panel.name != name || panel.folded == folded) continue;
    const std::string path = sidebar_inner + "." + name;
    if (folded) {
      panel.hidden.clear();
      for (const tk::Obj& slave : tk::split_list(root.eval({"grid", "slaves", path}))) {
        if (slave.str() == path + ".fold_spacer") continue;
        panel.hidden.push_back(slave.str());
        root.eval({"grid", "remove", slave});
      }
      // Folded, the panel is its header and a border.
      root.eval({path, "configure", "-padding", 0});
    } else {
      // grid remembers a removed slave's options, so it goes back where it was.
      root.eval({path, "configure", "-padding", ""});
      for (const std::string& slave : panel.hidden) root.eval({"grid", slave});
      panel.hidden.clear();
    }
    panel.folded = folded;
    root.eval({path + ".fold_header", "configure", "-text",
               std::string(folded ? kFoldedArrow : kOpenArrow) + panel.title});
  }
  if (!keep) return;
  base::JsonArray names;
  for (const FoldablePanel& panel : foldable_panels_) {
    if (panel.folded) names.emplace_back(panel.name);
  }
  settings_file_->set(kFoldedSetting, base::Json(std::move(names)));
}

}  // namespace app
