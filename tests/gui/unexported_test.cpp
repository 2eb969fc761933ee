// Lines that no export has written are never thrown away without a question.

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

class UnexportedTest : public AppTest {
 protected:
  /// The questions asked so far: title and message of each yes/no box. Each must keep the
  /// lines when Return answers it.
  std::vector<std::pair<std::string, std::string>> questions() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& args : dialog_calls("tk_messageBox")) {
      std::string type, title, message, default_answer;
      for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "-type") type = args[i + 1];
        if (args[i] == "-title") title = args[i + 1];
        if (args[i] == "-message") message = args[i + 1];
        if (args[i] == "-default") default_answer = args[i + 1];
      }
      if (type != "yesno") continue;
      EXPECT_EQ(default_answer, "no") << message;
      out.emplace_back(title, message);
    }
    return out;
  }
  // Once the main window is destroyed the toolkit's commands refuse to run.
  bool window_exists() { return str({"info", "commands", "."}) == "."; }
  void close_window() {
    call({"eval", str({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    update();
  }
};

using Question = std::pair<std::string, std::string>;

TEST_F(UnexportedTest, ClosingAsksOnlyWhileUnexportedLinesExist) {
  app_->replace_image_list({make_png("a.png", 400, 300)}, text::kSourceOpened);
  click_image(100, 100);
  app_->clear_current_lines();
  close_window();  // no lines left: nothing to lose
  EXPECT_TRUE(questions().empty());
  EXPECT_FALSE(window_exists());
}

TEST_F(UnexportedTest, ClosingWithUnexportedLinesAsksAndNoKeepsTheProgram) {
  app_->replace_image_list({make_png("a.png", 400, 300)}, text::kSourceOpened);
  click_image(100, 100);
  answer_questions(false);
  close_window();
  const Question quit{std::string(text::kConfirmQuitTitle), std::string(text::kConfirmQuit)};
  EXPECT_EQ(questions(), std::vector<Question>{quit});
  ASSERT_TRUE(window_exists());
  EXPECT_EQ(st().lines->size(), 1u);

  answer_questions(true);
  close_window();
  EXPECT_EQ(questions().size(), 2u);
  EXPECT_FALSE(window_exists());
}

TEST_F(UnexportedTest, ReplacingTheListAsksOnceSomethingUsableWasCollected) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 300, 200);
  app_->replace_image_list({a}, text::kSourceOpened);
  click_image(100, 100);
  app_->set_status("x");

  // A cancelled dialog and a drop with nothing usable ask nothing.
  answer_open_dialog({});
  call({"::isp::open_images"});
  app_->on_drop(tk::Obj::list({dir_.str() + "/missing.png"}).str(), "copy");
  EXPECT_TRUE(questions().empty());
  app_->set_status("x");

  // No keeps the list, its lines and the status bar.
  answer_questions(false);
  answer_open_dialog({b});
  call({"::isp::open_images"});
  const Question replace{std::string(text::kConfirmTitle), std::string(text::kConfirmReplace)};
  EXPECT_EQ(questions(), std::vector<Question>{replace});
  EXPECT_EQ(st().image_paths, std::vector<std::string>{a});
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(app_->status_text(), "x");
  app_->on_drop(tk::Obj::list({b}).str(), "copy");
  EXPECT_EQ(questions().size(), 2u);
  EXPECT_EQ(st().image_paths, std::vector<std::string>{a});

  // Yes replaces it as without the question.
  answer_questions(true);
  app_->on_drop(tk::Obj::list({b}).str(), "copy");
  EXPECT_EQ(questions().size(), 3u);
  EXPECT_EQ(st().image_paths, std::vector<std::string>{b});
  EXPECT_EQ(app_->status_text(), "已替换为新的拖入内容：共 1 张");
}

TEST_F(UnexportedTest, LinesOnAnotherPageCountToo) {
  const std::string a = make_png("a.png", 400, 300);
  const std::string b = make_png("b.png", 300, 200);
  app_->replace_image_list({a, b}, text::kSourceOpened);
  click_image(100, 100);
  call({st().next_button, "invoke"});
  EXPECT_TRUE(st().lines->empty());
  answer_questions(false);
  app_->replace_image_list({b}, text::kSourceOpened);
  EXPECT_EQ(questions().size(), 1u);
  EXPECT_EQ(st().image_paths.size(), 2u);
}

}  // namespace
}  // namespace gui_test
