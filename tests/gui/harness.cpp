/*
 * Runs the whole application inside the test process, on a Tcl interpreter that belongs to the
 * fixture. SetUp prepares private folders and normally calls build(), which opens the window,
 * starts the application and replaces the message box with a recording procedure. The answer
 * helpers do the same for the other dialogs, and dialog_calls() reads the recorded arguments back
 * from ::test::calls. Input helpers generate Tk events and then run the event loop, while settle()
 * also waits for work on other threads. TearDown fails the test if a background error was reported
 * on the way.
 */
#include "gui/harness.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vips/vips8>

#include "image/image.h"

namespace gui_test {

void AppTest::SetUp() {
  static std::once_flag once;
  // The libraries are initialised once per process, however many tests run in it.
  std::call_once(once, [] {
    tk::init_process("gui_tests");
    img::init("gui_tests");
  });
  // Skipping returns from SetUp before a window exists, which is why TearDown tests the
  // interpreter first.
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "no DISPLAY: run under scripts/with-xvfb.sh";
  // Each test has its own state folder, so that no test finds another's recovery file.
  ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  // Settings kept between runs go to a folder of this test alone.
  config_home_ = std::make_unique<testing_support::TempDir>();
  // Set before build(), so that the application started there finds this folder.
  setenv("XDG_CONFIG_HOME", config_home_->str().c_str(), 1);
  if (build_in_setup_) build();
}

app::Platform AppTest::test_platform() { return app::Platform::native(); }

void AppTest::click_image_row(std::size_t index, int state) {
  const std::string item = "image" + std::to_string(index);
  // Tk gives an empty bbox for a row scrolled out of view, so the row is brought into view first.
  // A box of 0 20 200 24 is then clicked at its middle, 100, 32.
  call({il().tree(), "see", item});
  update();
  std::vector<tk::Obj> xywh = tk::split_list(call({il().tree(), "bbox", item}));
  ASSERT_EQ(xywh.size(), 4u);
  const int x = std::stoi(xywh[0].str()) + std::stoi(xywh[2].str()) / 2;
  const int y = std::stoi(xywh[1].str()) + std::stoi(xywh[3].str()) / 2;
  call({"event", "generate", il().tree(), "<ButtonPress-1>", "-x", x, "-y", y, "-state", state});
  call({"event", "generate", il().tree(), "<ButtonRelease-1>", "-x", x, "-y", y, "-state", state});
  update();
}

void AppTest::close_and_reopen() {
  // Closes through the application's own command, so its questions are asked and get the prepared
  // answer. Once the window is destroyed, the command "." no longer exists.
  call({"::isp::request_close"});
  ASSERT_EQ(str({"info", "commands", "."}), "") << "the window did not close";
  app_.reset();
  window_.interp.reset();
  build();
  update();
}

void AppTest::build(const app::StartupOptions& options, app::Platform platform) {
  window_ = app::create_main_window(options);
  // Routed before the application starts, so errors during its start are collected too.
  window_.interp->route_background_errors(
      [this](const std::string& message) { background_errors_.push_back(message); });
  app_ = app::start_application(window_, std::move(platform));
  // The namespace must exist before a recording procedure appends to its array.
  tcl().eval_script("namespace eval ::test { variable calls; array set calls {} }");
  // No test may ever wait on a real modal box.
  answer_questions(true);
  record_message_boxes();
  update();
}

void AppTest::TearDown() {
  if (window_.interp) {
    // Lets pending events run, so that a late error still counts against this test.
    update();
    EXPECT_TRUE(background_errors_.empty()) << "background error: " << background_errors_.front();
  }
  app_.reset();
  window_.interp.reset();
}

namespace {

/// Defines proc `name` that records its arguments under ::test::calls(name) and answers `answer`.
void recording_proc(tk::Interp& tcl, const std::string& name, const tk::Obj& answer) {
  // The body is built from this file's own constant names; the answer is a quoted list word.
  std::string body =
      "lappend ::test::calls(" + name + ") $args\n" + tk::Obj::list({"return", answer}).str();
  // Quoting as a list keeps an answer such as "/tmp/a b" one word. Calling this again replaces the
  // answer but keeps the calls recorded so far.
  tcl.eval({"proc", name, "args", body});
}

}  // namespace

// An empty list answers as a cancelled dialog does, with an empty string.
void AppTest::answer_open_dialog(const std::vector<std::string>& paths) {
  std::vector<tk::Obj> items;
  for (const auto& path : paths) items.push_back(tk::Obj(path));
  recording_proc(tcl(), "tk_getOpenFile", tk::Obj::list(items));
}

void AppTest::answer_directory_dialog(const std::string& folder) {
  recording_proc(tcl(), "tk_chooseDirectory", tk::Obj(folder));
}

void AppTest::answer_color_dialog(const std::string& color) {
  recording_proc(tcl(), "tk_chooseColor", tk::Obj(color));
}

void AppTest::record_message_boxes() {
  // A question (-type yesno or yesnocancel) gets ::test::question_answer, any other box "ok".
  tcl().eval({"proc", "tk_messageBox", "args", R"tcl(
    lappend ::test::calls(tk_messageBox) $args
    set type [dict get [dict merge {-type ok} $args] -type]
    if {$type in {yesno yesnocancel}} { return $::test::question_answer }
    return ok
  )tcl"});
}

void AppTest::answer_questions(bool yes) { answer_questions_with(yes ? "yes" : "no"); }

void AppTest::answer_questions_with(const std::string& answer) {
  tcl().set_var("::test::question_answer", answer);
}

std::vector<std::vector<std::string>> AppTest::dialog_calls(const std::string& dialog) {
  std::vector<std::vector<std::string>> calls;
  // A dialog that was never called has no array element, and reading it would raise a Tcl error.
  tk::Obj exists = call({"info", "exists", "::test::calls(" + dialog + ")"});
  if (exists.str() != "1") return calls;
  // The outer list has one element per call, the inner one that call's arguments.
  for (const tk::Obj& one : tk::split_list(tcl().get_var("::test::calls(" + dialog + ")"))) {
    std::vector<std::string> args;
    for (const tk::Obj& arg : tk::split_list(one)) args.push_back(arg.str());
    calls.push_back(args);
  }
  return calls;
}

std::string AppTest::make_png(const std::string& name, int width, int height) {
  std::string path = dir_ / name;
  // Colours follow the position: red is x, green y and blue x + y, each modulo 256. Pixel (300,
  // 10) becomes 44, 10, 54.
  vips::VImage x = vips::VImage::xyz(width, height);
  vips::VImage r = x.extract_band(0) % 256;
  vips::VImage g = x.extract_band(1) % 256;
  vips::VImage b = (x.extract_band(0) + x.extract_band(1)) % 256;
  r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).pngsave(path.c_str());
  return path;
}

void AppTest::press(int x, int y) {
  call({"event", "generate", st().canvas, "<ButtonPress-1>", "-x", x, "-y", y});
  update();
}

void AppTest::motion(int x, int y) {
  // State 256 is Tk's mask for a held first button.
  call({"event", "generate", st().canvas, "<B1-Motion>", "-x", x, "-y", y, "-state", 256});
  update();
}

void AppTest::release(int x, int y) {
  call({"event", "generate", st().canvas, "<ButtonRelease-1>", "-x", x, "-y", y, "-state", 256});
  update();
}

void AppTest::click_image(double x, double y) {
  // Events take window coordinates, so the canvas position at the window's left and top edges is
  // subtracted. With offset 20, scale 0.5 and a view scrolled by 30, image x 100 lands at 20 + 50
  // - 30 = 40.
  const double left = std::stod(str({st().canvas, "canvasx", 0}));
  const double top = std::stod(str({st().canvas, "canvasy", 0}));
  const double cx = pv().image_offset_x() + x * pv().display_scale_x() - left;
  const double cy = pv().image_offset_y() + y * pv().display_scale_y() - top;
  click(static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy)));
}

void AppTest::settle() {
  // Work that never ends becomes a test failure after a minute instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    update();
    if (!app_->background_work_pending()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "work on other threads did not finish";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  update();
}

void AppTest::resize_window(int width, int height) {
  call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
  update();
  // The window manager-less server applies the size at once; one more round settles the grid.
  update();
}

void AppTest::add_line(const doc::SplitLine& line) {
  // Edits a copy and hands it over as a document change with a step name. An image must be
  // current, since its index selects the lines to replace.
  app::LineList next = *st().lines;
  next.push_back(line);
  app_->edit_document().change_lines(
      {{static_cast<std::size_t>(st().current_index), std::move(next)}},
      doc::is_horizontal(line) ? text::kStepAddHorizontal : text::kStepAddVertical);
}

}  // namespace gui_test
