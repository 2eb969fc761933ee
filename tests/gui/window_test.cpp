// The main window as it comes up: size, widget states, texts, look, start-up outcomes.

#include "app/font_choice.h"
#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

using app::DndOutcome;

// Adds nothing to AppTest, so these tests start with the window already built by the fixture's
// set-up. StartupOutcomeTest switches that build off, because its cases must choose the start-up
// options first.
class WindowTest : public AppTest {};

// No image has been opened at this point, so the values are the untouched defaults. Most are read
// back through Tcl as text, which is why sizes are compared with strings such as "1450".
TEST_F(WindowTest, OpensAt1450x800WithMinimumSizeAndDisabledPagingButtons) {
  // 1180 x 800 plus the image list's pane beside the preview.
  EXPECT_EQ(str({"winfo", "width", "."}), "1450");
  EXPECT_EQ(str({"winfo", "height", "."}), "800");
  EXPECT_EQ(str({"wm", "minsize", "."}), "1450 720");
  EXPECT_EQ(str({"wm", "title", "."}),
            std::string(text::kWindowTitle) + "  " + std::string(text::kWebAddress));

  EXPECT_EQ(state(st().prev_button), "disabled");
  EXPECT_EQ(state(st().next_button), "disabled");
  EXPECT_EQ(state(st().save_button), "disabled");
  EXPECT_EQ(cget(st().prev_button, "-text"), text::kPrevButton);
  EXPECT_EQ(cget(st().next_button, "-text"), text::kNextButton);
  EXPECT_EQ(cget(st().save_button, "-text"), text::kSaveButton);
  EXPECT_EQ(cget(st().image_info, "-text"), text::kNoImage);

  EXPECT_EQ(var("::isp::summary_count_var"), text::kNoImage);
  EXPECT_EQ(var("::isp::summary_page_var"), text::kNoPage);
  EXPECT_EQ(var("::isp::summary_mode_var"), text::kHorizontal);
  EXPECT_EQ(var("::isp::mode_var"), "horizontal");
  EXPECT_EQ(var("::isp::width_value_var"), "2");
  EXPECT_EQ(var("::isp::preview_hint_var"), text::kPreviewHintInitial);
  EXPECT_EQ(var("::isp::output_dir_var"), "");
  EXPECT_EQ(var("::isp::output_mode_var"), text::kOutputModeDefault);
  EXPECT_EQ(st().line_width, 2);
  // Parsed as a number, so the check holds whether the scale writes its value as 2 or as 2.0.
  EXPECT_EQ(std::stod(str({st().width_scale, "get"})), 2.0);
  EXPECT_EQ(cget(st().color_preview, "-background"), "#FF0000");
  EXPECT_EQ(cget(st().output_drop_label, "-background"), "white");
  EXPECT_EQ(cget(st().canvas, "-highlightbackground"), "#c7c7c7");
  // The start-up report on drag and drop has already taken the status bar; StartupOutcomeTest
  // checks its exact text.
  EXPECT_NE(app_->status_text(), text::kReady);
}

TEST_F(WindowTest, SidebarKeepsItsWidthAndThePreviewTakesExtraSpace) {
  int sidebar = std::stoi(str({"winfo", "width", st().sidebar_host}));
  int canvas = std::stoi(str({"winfo", "width", st().canvas}));
  EXPECT_EQ(sidebar, 360);
  // The width grows from 1450 to 1670, so all 220 extra pixels must reach the canvas while the
  // sidebar stays at 360.
  resize_window(1670, 900);
  EXPECT_EQ(std::stoi(str({"winfo", "width", st().sidebar_host})), 360);
  EXPECT_EQ(std::stoi(str({"winfo", "width", st().canvas})), canvas + 220);
  // The panels follow the visible sidebar canvas's width exactly.
  EXPECT_EQ(str({"winfo", "width", st().sidebar_inner}),
            str({"winfo", "width", st().sidebar_canvas}));
  // The scroll region is the panels' extent.
  EXPECT_EQ(str({st().sidebar_canvas, "cget", "-scrollregion"}),
            "0 0 " + str({"winfo", "width", st().sidebar_inner}) + " " +
                str({"winfo", "height", st().sidebar_inner}));
}

// Naming an option without a value makes the style and font commands return its current setting,
// so these calls change nothing.
TEST_F(WindowTest, LookUsesClamThemeNamedFontsAndStyles) {
  EXPECT_EQ(str({"ttk::style", "theme", "use"}), "clam");
  EXPECT_EQ(str({"ttk::style", "configure", "Hint.TLabel", "-foreground"}), "#666666");
  EXPECT_EQ(str({"ttk::style", "configure", "Primary.TButton", "-padding"}), "10 7");
  EXPECT_EQ(str({"ttk::style", "configure", "Tool.TButton", "-padding"}), "8 5");
  EXPECT_EQ(str({"ttk::style", "configure", "Panel.TLabelframe", "-padding"}), "10");
  EXPECT_EQ(str({"font", "configure", st().title_font, "-size"}), "18");
  EXPECT_EQ(str({"font", "configure", st().title_font, "-weight"}), "bold");
  EXPECT_EQ(str({"font", "configure", st().hint_font, "-size"}), "9");
  EXPECT_EQ(str({"font", "configure", st().summary_font, "-size"}), "12");
  EXPECT_EQ(str({"font", "configure", "TkDefaultFont", "-size"}), "10");
  EXPECT_EQ(str({"font", "configure", "TkHeadingFont", "-weight"}), "bold");
  // None of the preferred families is installed here.
  EXPECT_EQ(st().ui_font_family, app::kDefaultFontFamily);
  EXPECT_EQ(st().title_font_family, app::kDefaultFontFamily);
}

TEST_F(WindowTest, TipsKeepTheirTextAndWrapAtThePanelWidth) {
  std::string tips = st().sidebar_inner + ".tips_frame.tips";
  EXPECT_EQ(cget(tips, "-justify"), "left");
  // The label holds the four tips as they are and wraps them by its wrap length: the width the
  // panel gives it.
  EXPECT_EQ(cget(tips, "-text"), text::kTips);
  int width = std::stoi(str({"winfo", "width", tips}));
  int panel = std::stoi(str({"winfo", "width", st().sidebar_inner + ".tips_frame"}));
  // The label may fall short of the panel by its padding of 10 on both sides and by less than 8
  // more. Where px leaves numbers unchanged, a panel 340 wide needs a label wider than 312.
  EXPECT_GT(width, panel - 2 * app_->px(10) - app_->px(8));
  EXPECT_EQ(std::stoi(cget(tips, "-wraplength")), width);
  // A label that asks for more width than it was given would have its text cut off.
  EXPECT_LE(std::stoi(str({"winfo", "reqwidth", tips})), width);
  // The long tips took more than one line each, and every line is shown.
  int linespace = std::stoi(str({"font", "metrics", st().hint_font, "-linespace"}));
  EXPECT_GT(std::stoi(str({"winfo", "reqheight", tips})), 5 * linespace);
  EXPECT_GE(std::stoi(str({"winfo", "height", tips})),
            std::stoi(str({"winfo", "reqheight", tips})));
}

// Tk runs a binding of "." for a child too when the child's tags include ".", so the handler also
// receives the Configure events of inner widgets, not just those of the window.
TEST_F(WindowTest, TheConfigureBindingSitsOnTheMainWindowTag) {
  EXPECT_EQ(str({"bind", ".", "<Configure>"}), "::isp::_refresh_canvas");
  // Every widget carries the main window's tag.
  std::string tags = str({"bindtags", st().canvas});
  // The surrounding spaces make this match the whole tag; a bare "." would already match the
  // canvas's own path name.
  EXPECT_NE(tags.find(" . "), std::string::npos) << tags;
}

TEST_F(WindowTest, DestroyingTheWindowLeavesNoCommandAndStaleBindingsFailCleanly) {
  app_->replace_image_list({make_png("a.png", 200, 100), make_png("b.png", 200, 100)});
  settle();
  // The dialog must be open before the scripts are gathered, since its bindings and its OK button
  // are among them.
  call({"::isp::open_even_grid_dialog"});
  update();
  // Without this, finding no commands after the reset would prove nothing.
  ASSERT_NE(str({"info", "commands", "::isp::*"}), "");
  // Every script the widgets would run: bindings of the window's tag, the lists and the preview,
  // and the buttons' commands.
  std::vector<tk::Obj> scripts;
  for (const std::string& widget : {std::string("."), st().canvas, ll().tree(), il().tree(),
                                    ll().position_entry(), std::string(".even_grid")}) {
    // With a widget alone, bind lists the bound events; with an event added, it returns that
    // event's script.
    for (const tk::Obj& event : tk::split_list(call({"bind", widget}))) {
      scripts.push_back(call({"bind", widget, event}));
    }
  }
  for (const std::string& button : {st().save_button, ll().apply_button(), il().append_button(),
                                    st().undo_button, std::string(".even_grid.body.buttons.ok")}) {
    scripts.push_back(call({button, "cget", "-command"}));
  }
  ASSERT_GT(scripts.size(), 10u);

  // The scripts had to be collected before this, because the accessors that name the widgets need
  // the live window object.
  app_.reset();
  EXPECT_EQ(str({"info", "commands", "::isp::*"}), "");
  for (const tk::Obj& script : scripts) {
    // Tcl's catch returns 1 when the script raises an error and 0 when it succeeds, so a leftover
    // script must end in an ordinary Tcl error. An empty script would return 0 and fail here.
    EXPECT_EQ(str({"catch", script}), "1") << script.str();
  }
  // The widgets outlive the window object here; their events now fail as background errors.
  call({"bind", ".", "<Configure>", ""});
  // Binding an empty script removes the binding, so destroying the children below does not set off
  // these two handlers.
  call({"bind", ".", "<FocusIn>", ""});
  for (const tk::Obj& child : tk::split_list(call({"winfo", "children", "."}))) {
    call({"destroy", child});
  }
  update();
  // Cleared after the update, so that errors raised while it handles the pending events are
  // dropped as well.
  background_errors_.clear();
}

// One start-up scenario: the package to look for, how the interpreter is prepared, and the outcome
// expected.
struct OutcomeCase {
  const char* name;
  const char* package;
  const char* prepare;  // script run in each new interpreter before the look-up
  DndOutcome outcome;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class StartupOutcomeTest : public AppTest, public ::testing::WithParamInterface<OutcomeCase> {
 public:
  // Set in the constructor because GoogleTest runs it before SetUp; the test then calls build
  // itself with its own options.
  StartupOutcomeTest() { build_in_setup_ = false; }
};

TEST_P(StartupOutcomeTest, DecidesTheMainWindowKindAndReportsDragAndDrop) {
  const OutcomeCase& c = GetParam();
  app::StartupOptions options;
  options.dnd_package = c.package;
  // Copied into a string that the lambda captures by value, so the callback owns its script.
  std::string prepare = c.prepare;
  options.prepare = [prepare](tk::Interp& interp) {
    if (!prepare.empty()) interp.eval_script(prepare);
  };
  build(options);
  EXPECT_EQ(window_.dnd, c.outcome);
  std::string status = app_->status_text();
  // An absent and a failed package show the same status text, so only the outcome checked above
  // tells them apart.
  if (c.outcome == DndOutcome::loaded) {
    EXPECT_EQ(status, text::kDndEnabled);
  } else {
    EXPECT_EQ(status, "未检测到 tkdnd，当前可用打开按钮和选择目录按钮");
    // No widget was registered as a drop target.
    EXPECT_EQ(str({"bind", st().canvas, "<<Drop>>"}), "");
  }
}

// The package nosuchdnd is unknown to Tcl, so the look-up finds nothing. For brokendnd, the
// prepare script registers version 1.0 with a load script that raises an error, so the package is
// found but cannot be loaded. The loaded case needs tkdnd installed where the tests run. The last
// argument names each test after its case, so the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartupOutcomeTest,
    ::testing::Values(OutcomeCase{"loaded", "tkdnd", "", DndOutcome::loaded},
                      OutcomeCase{"absent", "nosuchdnd", "", DndOutcome::absent},
                      OutcomeCase{"failed", "brokendnd",
                                  "package ifneeded brokendnd 1.0 {error {cannot load}}",
                                  DndOutcome::failed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gui_test
