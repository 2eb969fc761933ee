// The image list's pane left of the preview: a sash to drag, a button and F9 to collapse it.

#include <algorithm>
#include <string>

#include "app/image_splitter.h"
#include "preview/mapping.h"
#include "ui/texts.h"

namespace app {
namespace {

/// The list pane's width at start, in 96-dpi pixels.
constexpr int kDefaultPaneWidth = 240;
/// The toggle's strip, its gap included.
constexpr int kStripWidth = 30;
/// The narrowest list pane a drag leaves.
constexpr int kMinPaneWidth = 160;
/// The preview's frame, border and scrollbar around its canvas.
constexpr int kPreviewChrome = 48;
/// The settings entry of the pane: its width in 96-dpi pixels and whether it is folded away.
constexpr const char* kPaneSetting = "image_pane";

}  // namespace

int ImageSplitter::image_pane_width() const { return px(kDefaultPaneWidth + kStripWidth); }

int ImageSplitter::width_beside_pane() const {
  return sidebar_width + image_pane_width() + preview::kMinLayoutWidth + px(kPreviewChrome);
}

void ImageSplitter::create_image_pane(const std::string& work_frame) {
  auto& t = root;
  t.eval({"grid", "columnconfigure", work_frame, 1, "-weight", 1});
  t.eval({"grid", "rowconfigure", work_frame, 0, "-weight", 1});

  // The toggle stays in its own strip, so a collapsed pane can be brought back.
  const std::string strip = work_frame + ".pane_strip";
  t.eval({"ttk::frame", strip});
  t.eval({"grid", strip, "-row", 0, "-column", 0, "-sticky", "ns", "-padx", pad(0, 4)});
  pane_toggle = strip + ".toggle";
  t.eval({"ttk::button", pane_toggle, "-text", text::kCollapsePane, "-style", "Tool.TButton",
          "-width", 2, "-command", tk::Obj::list({"::isp::toggle_image_pane"})});
  t.eval({"pack", pane_toggle, "-side", "top"});

  // Made before the panes, so that they stack above it.
  image_pane = work_frame + ".pane";
  t.eval({"ttk::panedwindow", image_pane, "-orient", "horizontal"});
  t.eval({"grid", image_pane, "-row", 0, "-column", 1, "-sticky", "nsew"});
  // The list never asks the pane for more room: its width is the sash's.
  image_list_pane = work_frame + ".list_pane";
  t.eval({"ttk::frame", image_list_pane, "-width", px(kDefaultPaneWidth), "-height", 1});
  t.eval({"grid", "propagate", image_list_pane, 0});
  t.eval({"grid", "columnconfigure", image_list_pane, 0, "-weight", 1});
  t.eval({"grid", "rowconfigure", image_list_pane, 0, "-weight", 1});
  const std::string frame = image_list_pane + ".image_list_frame";
  t.eval({"ttk::labelframe", frame, "-text", text::kImageListPanel, "-style", "Panel.TLabelframe"});
  t.eval({"grid", frame, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", pad(0, 6)});
  t.eval({image_pane, "add", image_list_pane, "-weight", 0});
  create_image_list_panel(frame);

  command("toggle_image_pane", [this](const tk::Args&) -> tk::Reply {
    toggle_image_pane();
    return {};
  });
  command("_clamp_image_pane", [this](const tk::Args&) -> tk::Reply {
    _clamp_image_pane();
    return {};
  });
  // After the class's own drag handling, which moves the sash.
  const std::string tag = "IspImagePane";
  t.eval({"bindtags", image_pane, tk::Obj::list({image_pane, "TPanedwindow", tag, ".", "all"})});
  for (const char* event : {"<B1-Motion>", "<ButtonRelease-1>", "<Configure>"}) {
    t.eval({"bind", tag, event, tk::Obj::list({"::isp::_clamp_image_pane"})});
  }
}

void ImageSplitter::toggle_image_pane() {
  if (image_pane_collapsed) {
    root.eval({image_pane, "insert", 0, image_list_pane, "-weight", 0});
    image_pane_collapsed = false;
    root.eval({pane_toggle, "configure", "-text", text::kCollapsePane});
    root.eval({"update", "idletasks"});
    _clamp_image_pane();
  } else {
    // Restored, the pane asks for the width it had (before the first layout: the one it asks).
    const int shown = std::stoi(root.eval({"winfo", "width", image_list_pane}).str());
    if (shown > 1) root.eval({image_list_pane, "configure", "-width", shown});
    root.eval({image_pane, "forget", image_list_pane});
    image_pane_collapsed = true;
    root.eval({pane_toggle, "configure", "-text", text::kRestorePane});
  }
}

void ImageSplitter::_clamp_image_pane() {
  if (image_pane_collapsed) return;
  if (tk::split_list(root.eval({image_pane, "panes"})).size() < 2) return;
  const int total = std::stoi(root.eval({"winfo", "width", image_pane}).str());
  // Before the first layout there is nothing to keep within bounds.
  if (total <= 1) return;
  const int position = std::stoi(root.eval({image_pane, "sashpos", 0}).str());
  // The preview keeps the width its fitted layout needs, as long as the list keeps its least.
  const int widest =
      std::max(px(kMinPaneWidth), total - preview::kMinLayoutWidth - px(kPreviewChrome));
  const int wanted = std::clamp(position, px(kMinPaneWidth), widest);
  if (wanted != position) root.eval({image_pane, "sashpos", 0, wanted});
}

bool ImageSplitter::restore_image_pane() {
  const base::Json* kept = settings_file_->get(kPaneSetting);
  if (kept == nullptr || kept->kind() != base::Json::Kind::object) return false;
  const base::Json* width = kept->find("width");
  if (width != nullptr && width->kind() == base::Json::Kind::number) {
    const int designed = std::clamp(static_cast<int>(width->as_number()), kMinPaneWidth, 2000);
    root.eval({image_list_pane, "configure", "-width", px(designed)});
  }
  const base::Json* folded = kept->find("collapsed");
  const bool collapse =
      folded != nullptr && folded->kind() == base::Json::Kind::boolean && folded->as_bool();
  if (collapse != image_pane_collapsed) toggle_image_pane();
  return true;
}

void ImageSplitter::keep_image_pane() {
  try {
    // A folded pane keeps the width it asks for when it comes back.
    const int width = image_pane_collapsed
                          ? std::stoi(root.eval({image_list_pane, "cget", "-width"}).str())
                          : std::stoi(root.eval({"winfo", "width", image_list_pane}).str());
    base::Json pane;
    pane.set("width", static_cast<int>(width / ui_scale + 0.5));
    pane.set("collapsed", image_pane_collapsed);
    settings_file_->set(kPaneSetting, std::move(pane));
  } catch (const tk::Error&) {
    // A window already going has no pane worth keeping.
  }
}

}  // namespace app
