// The image list panel: rows with sizes from the headers, paging by selection, failed rows and
// appending.

#include <algorithm>

#include "gui/many_fixture.h"

namespace gui_test {
namespace {

using ImageListPanelTest = ManyImagesTest;

TEST_F(ImageListPanelTest, PanelSitsInThePaneLeftOfThePreview) {
  std::string frame = st().image_list_pane + ".image_list_frame";
  EXPECT_EQ(cget(frame, "-text"), text::kImageListPanel);
  EXPECT_EQ(cget(frame, "-style"), "Panel.TLabelframe");
  EXPECT_EQ(str({"winfo", "exists", st().sidebar_inner + ".image_list_frame"}), "0");
  // The sidebar keeps its other panels in their order.
  std::vector<std::string> rows;
  for (const char* name : {"summary_frame", "file_frame", "export_settings_frame", "drawing_frame",
                           "action_frame", "line_list_frame", "tips_frame"}) {
    rows.push_back(
        str({"dict", "get", call({"grid", "info", st().sidebar_inner + "." + name}), "-row"}));
  }
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << testing::PrintToString(rows);
  EXPECT_EQ(cget(il().tree(), "-height"), "8");
  EXPECT_EQ(str({il().tree(), "heading", "name", "-text"}), "文件名");
  EXPECT_EQ(str({il().tree(), "heading", "size", "-text"}), "尺寸");
  EXPECT_EQ(str({il().tree(), "heading", "lines", "-text"}), "线条");
  EXPECT_EQ(cget(il().append_button(), "-text"), "追加图片…");
  EXPECT_EQ(var("::isp::summary_file_var"), "未加载图片");
}

TEST_F(ImageListPanelTest, RowsGetSizesFromHeadersAndSelectingARowPages) {
  std::string a = make_png("a.png", 40, 30);
  std::string b = make_png("b.png", 50, 20);
  std::string broken = make_broken("broken.png");
  answer_open_dialog({a, b, broken});
  call({st().sidebar_inner + ".file_frame.open", "invoke"});
  // The first image is shown at once; the others wait for their header, read on another thread.
  EXPECT_EQ(row(0), (std::vector<std::string>{"1", "a.png", "40 × 30", "0"}));
  EXPECT_EQ(var("::isp::summary_file_var"), "a.png（40 × 30）");
  EXPECT_EQ(row(1), (std::vector<std::string>{"2", "b.png", "-", "0"}));
  EXPECT_GT(il().header_batches_pending(), 0);
  wait_for_headers();
  EXPECT_EQ(row(1), (std::vector<std::string>{"2", "b.png", "50 × 20", "0"}));
  EXPECT_EQ(row(2), (std::vector<std::string>{"3", "broken.png", "无法打开", "0"}));
  EXPECT_EQ(str({il().tree(), "selection"}), "image0");
  // Headers alone: the other images have no record.
  EXPECT_EQ(st().images_data.size(), 1u);

  // A click on the second row pages to it as the next button does.
  const std::string status = app_->status_text();
  tk::Obj box = call({il().tree(), "bbox", "image1"});
  std::vector<tk::Obj> xywh = tk::split_list(box);
  ASSERT_EQ(xywh.size(), 4u);
  const int x = std::stoi(xywh[0].str()) + 20;
  const int y = std::stoi(xywh[1].str()) + std::stoi(xywh[3].str()) / 2;
  call({"event", "generate", il().tree(), "<ButtonPress-1>", "-x", x, "-y", y});
  call({"event", "generate", il().tree(), "<ButtonRelease-1>", "-x", x, "-y", y});
  update();
  EXPECT_EQ(st().current_index, 1);
  EXPECT_EQ(cget(st().image_info, "-text"), "第 2 张 / 共 3 张");
  EXPECT_EQ(state(st().prev_button), "normal");
  EXPECT_EQ(app_->status_text(), status);
  EXPECT_EQ(var("::isp::summary_file_var"), "b.png（50 × 20）");
  click_image(10, 10);
  EXPECT_EQ(row(1)[3], "1");

  // The keyboard in the list pages too; the failed image stays marked.
  call({"focus", "-force", il().tree()});
  call({"event", "generate", il().tree(), "<Key-Down>"});
  update();
  EXPECT_EQ(st().current_index, 2);
  EXPECT_EQ(row(2)[2], "无法打开");
  EXPECT_EQ(state(st().next_button), "disabled");
  EXPECT_EQ(var("::isp::summary_file_var"), "未加载图片");

  // Back with the button: the list follows, the line is still there.
  invoke(st().prev_button);
  EXPECT_EQ(str({il().tree(), "selection"}), "image1");
  EXPECT_EQ(st().lines->size(), 1u);

  // Copy and paste keys work with the list focused.
  call({"focus", "-force", il().tree()});
  call({"event", "generate", il().tree(), "<Control-c>"});
  update();
  EXPECT_EQ(app_->status_text(), "已复制 1 条线");
  call({"event", "generate", il().tree(), "<Key-Up>"});
  update();
  EXPECT_EQ(st().current_index, 0);
  call({"event", "generate", il().tree(), "<Control-v>"});
  update();
  EXPECT_EQ(app_->status_text(), "已按图片尺寸换算并粘贴 1 条线");
  EXPECT_EQ(row(0)[3], "1");
}

TEST_F(ImageListPanelTest, AppendKeepsPlacesRecordsAndLines) {
  std::string a = make_png("a.png", 40, 30);
  std::string b = make_png("b.png", 50, 20);
  std::string c = make_png("c.png", 60, 10);
  open({a, b});
  click_image(5, 5);
  auto image = st().original_image;
  answer_open_dialog({b, c});
  invoke(il().append_button());
  EXPECT_EQ(app_->status_text(), "已追加 1 张图片，共 3 张");
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(st().current_index, 0);
  EXPECT_EQ(st().original_image, image);
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(cget(st().image_info, "-text"), "第 1 张 / 共 3 张");
  wait_for_headers();
  EXPECT_EQ(row(2), (std::vector<std::string>{"3", "c.png", "60 × 10", "0"}));
  EXPECT_EQ(row(0)[3], "1");

  answer_open_dialog({a, c});
  invoke(il().append_button());
  EXPECT_EQ(app_->status_text(), "没有新的图片可追加");
  EXPECT_EQ(st().image_paths.size(), 3u);

  // Opening replaces the list as before.
  answer_questions(true);
  open({c});
  EXPECT_EQ(str({il().tree(), "children", ""}), "image0");
  EXPECT_EQ(row(0)[1], "c.png");
}

TEST_F(ImageListPanelTest, ALongListGetsEveryRowInItsPlaceOnceTheFirstImageShows) {
  std::vector<std::string> files;
  for (int i = 0; i < 70; ++i)
    files.push_back(make_png("p" + std::to_string(100 + i) + ".png", 8, 6));
  app_->replace_image_list(files, text::kSourceOpened);
  // The first rows at once, the rest in the next turn of the event loop.
  const auto rows = [&] { return tk::split_list(call({il().tree(), "children", ""})).size(); };
  EXPECT_GE(rows(), 1u);
  // Appended before the rest arrives: it still ends up last.
  const std::string extra = make_png("zz.png", 8, 6);
  app_->append_image_list({extra});
  wait_for_headers();
  ASSERT_EQ(rows(), 71u);
  EXPECT_EQ(row(69)[1], "p169.png");
  EXPECT_EQ(row(70)[1], "zz.png");
  EXPECT_EQ(str({il().tree(), "selection"}), "image0");
}

TEST_F(ImageListPanelTest, AppendToAnEmptyListShowsTheFirstImage) {
  answer_open_dialog({make_png("a.png", 40, 30)});
  invoke(il().append_button());
  EXPECT_EQ(app_->status_text(), "已追加 1 张图片，共 1 张");
  ASSERT_TRUE(st().original_image);
  EXPECT_EQ(state(st().save_button), "normal");
}

}  // namespace
}  // namespace gui_test
