// Real XDND drags: a second Tk process acting as tkdnd drag source, moved by xdotool, drops onto
// the preview and onto the output box while this process keeps serving its X events.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "gui/harness.h"
#include "ui/texts.h"

extern char** environ;

namespace gui_test {
namespace {

namespace fs = std::filesystem;

// The drag source: a small window at +x+y whose <<DragInitCmd>> offers the remaining arguments
// as DND_Files. It reports "ready <rootx> <rooty>" once shown, "dragging" when a drag starts,
// and quits when the drag has ended.
constexpr const char* kDragSourceScript = R"tcl(
package require Tk
package require tkdnd
lassign $argv x y
set ::files [lrange $argv 2 end]
wm geometry . 120x80+$x+$y
label .src -text drag -background yellow
pack .src -fill both -expand 1
tkdnd::drag_source register .src DND_Files
# tkdnd string-maps %-codes into these scripts, so the file list stays in a variable.
bind .src <<DragInitCmd>> {puts dragging; flush stdout; list copy DND_Files $::files}
bind .src <<DragEndCmd>> {after idle exit}
update
if {![winfo ismapped .src]} {tkwait visibility .src}
puts "ready [winfo rootx .src] [winfo rooty .src]"
flush stdout
)tcl";

/// A child process started from an argument list, its standard output readable without
/// blocking; killed and reaped when it goes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (running()) kill(pid_, SIGKILL);
    if (pid_ > 0 && !exited_) waitpid(pid_, nullptr, 0);
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !exited_;
  }
  int exit_code() const { return exit_code_; }
  /// Everything the child has written so far.
  const std::string& output() {
    char buffer[256];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buffer, sizeof buffer)) > 0) output_.append(buffer, n);
    return output_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  std::string output_;
};

class RealDragTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (IsSkipped()) return;
    if (window_.dnd != app::DndOutcome::loaded) GTEST_SKIP() << "tkdnd is not installed";
    for (const char* tool : {"/usr/bin/tclsh8.6", "/usr/bin/xdotool"}) {
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
    if (std::stoi(str({"winfo", "screenwidth", "."})) < 1330)
      GTEST_SKIP() << "the screen has no room beside the main window for the drag source";
    script_ = dir_ / "drag_source.tcl";
    std::ofstream(script_) << kDragSourceScript;
  }

  /// Serves this process's events until done() holds; false when it still fails after a
  /// bounded number of rounds.
  bool pump_until(const std::function<bool()>& done) {
    for (int round = 0; round < 1500; ++round) {
      update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  /// Runs xdotool with these arguments to its end, serving events meanwhile.
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child tool(argv);
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(pump_until([&] { return !tool.running(); })) << "xdotool did not finish";
    ASSERT_EQ(tool.exit_code(), 0);
  }

  /// Drags `items` from a fresh drag source to the centre of `target`; `entered` tells when
  /// the target has seen the drag arrive. Returns once the drop has been handled.
  void drag(const std::vector<std::string>& items, const std::string& target,
            const std::function<bool()>& entered) {
    std::string before = app_->status_text();
    std::vector<std::string> argv{"tclsh8.6", script_, "1200", "100"};
    argv.insert(argv.end(), items.begin(), items.end());
    Child source(argv);
    ASSERT_TRUE(source.started());
    ASSERT_TRUE(pump_until(
        [&] { return source.output().find('\n') != std::string::npos || !source.running(); }));
    int sx = 0, sy = 0;
    ASSERT_EQ(std::sscanf(source.output().c_str(), "ready %d %d", &sx, &sy), 2) << source.output();
    sx += 60;
    sy += 40;

    // Press on the source and move past tkdnd's threshold: the drag starts.
    xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", std::to_string(sx - 10), std::to_string(sy + 10)});
    ASSERT_TRUE(pump_until([&] { return source.output().find("dragging") != std::string::npos; }))
        << "the drag did not start: " << source.output();

    int tx =
        std::stoi(str({"winfo", "rootx", target})) + std::stoi(str({"winfo", "width", target})) / 2;
    int ty = std::stoi(str({"winfo", "rooty", target})) +
             std::stoi(str({"winfo", "height", target})) / 2;
    for (int step = 1; step <= 4; ++step) {
      xdotool({"mousemove", std::to_string(sx + (tx - sx) * step / 4),
               std::to_string(sy + (ty - sy) * step / 4)});
    }
    xdotool({"mousemove", std::to_string(tx + 2), std::to_string(ty + 2)});
    ASSERT_TRUE(pump_until(entered)) << "the target never saw the drag enter";
    // Our answer to the source's position must be on the wire before the button goes up.
    for (int round = 0; round < 20; ++round) {
      update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(pump_until([&] { return app_->status_text() != before; }))
        << "the drop never arrived";
    pump_until([&] { return !source.running(); });
  }

  std::string script_;
};

TEST_F(RealDragTest, ChineseFileNamesDroppedOnThePreviewArriveIntact) {
  std::string escaped = make_png("图片.png", 40, 30);
  std::string raw = make_png("二.png", 20, 20);
  // File managers percent-encode non-ASCII bytes in the URIs they offer; tkdnd as a source
  // sends them as they are.
  std::string uri = "file://" + dir_.str() + "/%E5%9B%BE%E7%89%87.png";
  drag({uri, raw}, st().canvas,
       [&] { return var("::isp::preview_hint_var") == text::kPreviewHintEnter; });
  EXPECT_EQ(app_->status_text(), "已替换为新的拖入内容：共 2 张");
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{escaped, raw}));
  EXPECT_EQ(st().original_image->width(), 40);
  EXPECT_EQ(cget(st().canvas, "-highlightbackground"), st().preview_border_normal);
  EXPECT_EQ(var("::isp::preview_hint_var"), text::kPreviewHintLeave);
}

TEST_F(RealDragTest, ChineseFolderDroppedOnTheOutputBoxBecomesTheOutputDirectory) {
  std::string folder = dir_ / "输出目录";
  fs::create_directory(folder);
  std::string uri = "file://" + dir_.str() + "/%E8%BE%93%E5%87%BA%E7%9B%AE%E5%BD%95";
  // Over the entry it is the drop label that lights up.
  drag({uri}, st().output_dir_entry,
       [&] { return cget(st().output_drop_label, "-background") == "#eef5ff"; });
  EXPECT_EQ(app_->status_text(), "输出目录已设置：" + folder);
  EXPECT_EQ(var("::isp::output_dir_var"), folder);
  EXPECT_EQ(cget(st().output_drop_label, "-background"), "white");
}

}  // namespace
}  // namespace gui_test
