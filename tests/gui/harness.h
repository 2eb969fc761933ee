#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/image_splitter.h"
#include "support/temp_dir.h"

namespace gui_test {

/// A real ImageSplitter on a real main window (DISPLAY must name a running X server). Standard
/// dialogs are replaced by recording procedures; a background error fails the test.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// The folder XDG_CONFIG_HOME names for this test.
  std::unique_ptr<testing_support::TempDir> config_home_;

  /// Builds the application; SetUp calls it with the defaults unless the test sets
  /// build_in_setup_ to false first (in its constructor).
  void build(const app::StartupOptions& options = {}, app::Platform platform = test_platform());
  static app::Platform test_platform();
  /// Closes the window as the user does (nothing left unsaved) and builds it again, as a new
  /// run of the program with the same settings folder.
  void close_and_reopen();
  /// A click on row index of the image list, with the modifier state given (Shift 1, Ctrl 4).
  void click_image_row(std::size_t index, int state = 0);

  tk::Interp& tcl() { return *window_.interp; }
  /// The application's state and widgets.
  const app::ImageSplitterState& st() { return app_->test_state(); }
  /// The preview view, to read.
  const preview::PreviewView& pv() const { return app_->preview_view(); }
  /// The line list panel, to read.
  const preview::LineListPanel& ll() const { return app_->line_list(); }
  /// The image list panel, to read.
  const images::ImageListPanel& il() const { return app_->image_list(); }
  /// Calls a Tcl command, one word a value.
  tk::Obj call(std::initializer_list<tk::Obj> words) { return tcl().eval(words); }
  std::string str(std::initializer_list<tk::Obj> words) { return tcl().eval(words).str(); }
  /// Processes pending events.
  void update() { tcl().update(); }
  /// Adds a line to the current image through the document's one operation, as placing it does.
  void add_line(const doc::SplitLine& line);
  /// Runs the event loop until the work on other threads (decoding ahead, an export) is done
  /// and its results are shown; fails the test after 60 s.
  void settle();
  /// The text of a widget's option.
  std::string cget(const std::string& widget, const char* option) {
    return str({widget, "cget", option});
  }
  std::string state(const std::string& button) { return cget(button, "-state"); }
  std::string var(const std::string& name) { return tcl().get_var(name).str(); }

  /// Makes tk_getOpenFile answer with these paths (a cancel when empty).
  void answer_open_dialog(const std::vector<std::string>& paths);
  /// Makes tk_chooseDirectory answer with this text ("" is a cancel); records its arguments.
  void answer_directory_dialog(const std::string& folder);
  /// Makes tk_chooseColor answer with this text ("" is a cancel); records its arguments.
  void answer_color_dialog(const std::string& color);
  /// Makes tk_messageBox record each call's arguments and answer "ok", or for a question the
  /// answer set by answer_questions (yes unless told). Every test starts so.
  void record_message_boxes();
  void answer_questions(bool yes);
  /// The same with the answer's word ("yes", "no", "cancel").
  void answer_questions_with(const std::string& answer);
  /// The recorded dialog calls: one list of arguments per call.
  std::vector<std::vector<std::string>> dialog_calls(const std::string& dialog);

  /// Writes a PNG of w x h with a simple pattern into the temporary folder; returns its path.
  std::string make_png(const std::string& name, int width, int height);

  /// Generates a left-button press, motion and release on the preview at canvas widget points.
  void press(int x, int y);
  void motion(int x, int y);
  void release(int x, int y);
  void click(int x, int y) {
    press(x, y);
    release(x, y);
  }
  /// Clicks the canvas where it shows the image point (x, y), through the display mapping and
  /// the canvas's scroll position.
  void click_image(double x, double y);

  /// Sets the main window's size and waits until the layout follows.
  void resize_window(int width, int height);

  testing_support::TempDir dir_;
  app::MainWindow window_;
  std::unique_ptr<app::ImageSplitter> app_;
  std::vector<std::string> background_errors_;
  bool build_in_setup_ = true;
};

}  // namespace gui_test
