// Sidebar panels that fold: every panel but the first five and the tips gets a header that hides
// and shows its contents, and the folded ones stay folded after a restart.

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

class FoldPanelsTest : public AppTest {
 protected:
  std::string panel(const char* name) { return st().sidebar_inner + "." + name; }
  int height(const std::string& widget) { return std::stoi(str({"winfo", "reqheight", widget})); }
  void restart() {
    app_.reset();
    window_.interp.reset();
    build();
  }
};

TEST_F(FoldPanelsTest, HeadersFoldTheLaterPanelsAndTheStateIsKept) {
  // The first panels and the tips keep their plain titles.
  for (const char* fixed :
       {"summary_frame", "file_frame", "drawing_frame", "action_frame", "tips_frame"}) {
    EXPECT_EQ(cget(panel(fixed), "-labelwidget"), "") << fixed;
  }
  struct Case {
    const char* name;
    std::string_view title;
  };
  for (const Case& c : {Case{"export_settings_frame", text::kExportSettingsPanel},
                        Case{"line_list_frame", text::kLineListPanel}}) {
    const std::string header = cget(panel(c.name), "-labelwidget");
    ASSERT_NE(header, "") << c.name;
    EXPECT_EQ(cget(panel(c.name), "-text"), c.title);
    EXPECT_EQ(cget(header, "-text"), "▼ " + std::string(c.title));
    const int open = height(panel(c.name));
    call({header, "invoke"});
    update();
    EXPECT_EQ(cget(header, "-text"), "▶ " + std::string(c.title));
    EXPECT_LT(height(panel(c.name)), open / 2) << c.name;
    call({header, "invoke"});
    update();
    EXPECT_EQ(height(panel(c.name)), open) << c.name;
  }
  // Folded panels stay folded in the next run.
  call({cget(panel("line_list_frame"), "-labelwidget"), "invoke"});
  update();
  const int folded = height(panel("line_list_frame"));
  restart();
  update();
  EXPECT_EQ(cget(cget(panel("line_list_frame"), "-labelwidget"), "-text"),
            "▶ " + std::string(text::kLineListPanel));
  EXPECT_EQ(height(panel("line_list_frame")), folded);
  EXPECT_EQ(cget(cget(panel("export_settings_frame"), "-labelwidget"), "-text"),
            "▼ " + std::string(text::kExportSettingsPanel));
  // Unfolded again, its list works as before.
  call({cget(panel("line_list_frame"), "-labelwidget"), "invoke"});
  update();
  EXPECT_EQ(str({"winfo", "ismapped", ll().tree()}), "1");
}

}  // namespace
}  // namespace gui_test
