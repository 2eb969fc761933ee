// Importing through the open dialog, paging, and what a failed open leaves.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gui/harness.h"
#include "support/files.h"
#include "ui/texts.h"

namespace gui_test {
namespace {

// Drives a real application window through importing and paging, and compares what the user sees
// (status text, page label, button states) with the state behind st(). Images arrive through the
// recorded open dialog, whose answer must be set before the dialog is triggered, or straight
// through replace_image_list, which needs no dialog. Paging invokes the real previous and next
// buttons, so a disabled one does nothing. The failure tests put files into the list that cannot
// be opened and read the reason from the status text.
class ImageListTest : public AppTest {
 protected:
  std::string page_info() { return cget(st().image_info, "-text"); }
};

TEST_F(ImageListTest, OpenDialogImportsChosenImagesInOrder) {
  // The widths 40, 50 and 60 differ so that the width of the loaded image tells which file is on
  // show; 60 at the end means c.png.
  std::string a = make_png("a.png", 40, 30);
  std::string b = make_png("b.png", 50, 30);
  std::string c = make_png("c.png", 60, 30);
  std::string notes = dir_ / "notes.txt";
  std::FILE* f = std::fopen(notes.c_str(), "w");
  std::fclose(f);
  // The answer is deliberately not in name order: c, notes, a, b must come out as c, a, b, so the
  // dialog's order is kept and only the text file drops out.
  answer_open_dialog({c, notes, a, b});
  call({st().sidebar_inner + ".file_frame.open", "invoke"});

  auto calls = dialog_calls("tk_getOpenFile");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0],
            (std::vector<std::string>{"-multiple", "1", "-parent", ".", "-filetypes",
                                      "{图片文件 {*.png *.jpg *.jpeg *.bmp *.gif *.webp}}"}));
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{c, a, b}));
  EXPECT_EQ(app_->status_text(), "已加载图片：共 3 张");
  EXPECT_EQ(page_info(), "第 1 张 / 共 3 张");
  EXPECT_EQ(var("::isp::summary_page_var"), "1/3");
  EXPECT_EQ(var("::isp::summary_count_var"), "共 3 张");
  EXPECT_EQ(state(st().prev_button), "disabled");
  EXPECT_EQ(state(st().next_button), "normal");
  EXPECT_EQ(state(st().save_button), "normal");
  EXPECT_EQ(st().original_image->width(), 60);
}

TEST_F(ImageListTest, CancelledDialogAndNonImagesChangeNothing) {
  std::string before = app_->status_text();
  answer_open_dialog({});
  app_->open_images();
  EXPECT_EQ(app_->status_text(), before);

  answer_open_dialog({make_png("a.png", 20, 20)});
  app_->open_images();
  // The line gives the list something to lose: if the refused import below cleared the records,
  // the line count would fall to 0.
  add_line({0, 5, 20, 5, "#FF0000", 2});
  std::string notes = dir_ / "notes.txt";
  std::fclose(std::fopen(notes.c_str(), "w"));
  // One file is no image and the other does not exist, so nothing is left to import. That must
  // keep the old list instead of replacing it with an empty one.
  app_->replace_image_list({notes, dir_ / "missing.png"}, text::kSourceOpened);
  EXPECT_EQ(app_->status_text(), text::kNoImagesFound);
  EXPECT_EQ(st().image_paths.size(), 1u);
  EXPECT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(page_info(), "第 1 张 / 共 1 张");
}

TEST_F(ImageListTest, PagingKeepsLinesInRecordsAndDoesNotReadAgain) {
  std::string a = make_png("a.png", 40, 30);
  std::string b = make_png("b.png", 50, 30);
  app_->replace_image_list({a, b}, text::kSourceOpened);
  add_line({0, 10, 40, 10, "#00FF00", 3});
  auto first_image = st().original_image;

  call({st().next_button, "invoke"});
  EXPECT_EQ(st().current_index, 1);
  EXPECT_TRUE(st().lines->empty());
  EXPECT_EQ(page_info(), "第 2 张 / 共 2 张");
  EXPECT_EQ(state(st().prev_button), "normal");
  EXPECT_EQ(state(st().next_button), "disabled");
  call({st().next_button, "invoke"});  // no wrap at the end
  EXPECT_EQ(st().current_index, 1);

  std::filesystem::remove(a);  // a shown image lives on in its record
  call({st().prev_button, "invoke"});
  EXPECT_EQ(st().current_index, 0);
  // With a.png gone from the disk a second read would fail, so the same image can only have come
  // from the record kept in memory.
  EXPECT_EQ(st().original_image, first_image);
  ASSERT_EQ(st().lines->size(), 1u);
  EXPECT_EQ(st().lines, st().images_data.at(a).lines);
  // The kept line is drawn again: image, outline, line.
  auto items = tk::split_list(call({st().canvas, "find", "all"}));
  // The canvas returns its items in stacking order, lowest first, so items[2] is the topmost one:
  // the line has to lie above the image and the outline.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(str({st().canvas, "type", items[2]}), "line");
  EXPECT_EQ(str({st().canvas, "itemcget", items[2], "-fill"}), "#00FF00");
}

TEST_F(ImageListTest, FailedOpenIsShownAndPagingGoesOn) {
  std::string a = make_png("a.png", 40, 30);
  std::string bad = dir_ / "bad.png";
  {
    std::FILE* f = std::fopen(bad.c_str(), "w");
    std::fputs("not a png at all", f);
    std::fclose(f);
  }
  std::string c = make_png("c.png", 60, 30);
  app_->replace_image_list({a, bad, c}, text::kSourceOpened);
  call({st().next_button, "invoke"});

  EXPECT_EQ(st().current_index, 1);
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // reason after the colon is checked separately further down.
  EXPECT_EQ(app_->status_text().rfind("无法打开图片 bad.png：", 0), 0u) << app_->status_text();
  // A failed open leaves no record, so images_data holds an entry for this path neither as an
  // empty image nor as an error.
  EXPECT_EQ(st().images_data.count(bad), 0u);
  EXPECT_FALSE(st().original_image);
  // A blank preview never hides the failure: its reason stands in the middle, in grey.
  const std::string item = str({st().canvas, "find", "all"});
  // The find call returns a list of ids, so item names a canvas item only when the canvas holds
  // exactly one. An image or outline left over from a.png would therefore be noticed here.
  ASSERT_EQ(str({st().canvas, "type", item}), "text");
  const std::string shown = str({st().canvas, "itemcget", item, "-text"});
  EXPECT_EQ(shown.rfind("无法显示此图片\n", 0), 0u) << shown;
  // The text after the first line break is the reason alone; it must occur in the status text too,
  // so both places give the same cause.
  EXPECT_NE(app_->status_text().find(shown.substr(shown.find('\n') + 1)), std::string::npos);
  EXPECT_EQ(str({st().canvas, "itemcget", item, "-fill"}), "#8a8a8a");
  const auto coords = tk::split_list(call({st().canvas, "coords", item}));
  // A text item's coordinates are its anchor point. The tolerance of 1 allows for rounding: a
  // canvas 801 wide has its middle at 400.5, which may be placed at 400.
  EXPECT_NEAR(std::stod(coords[0].str()), std::stoi(str({"winfo", "width", st().canvas})) / 2.0, 1);
  EXPECT_EQ(page_info(), "第 2 张 / 共 3 张");
  EXPECT_EQ(var("::isp::summary_page_var"), "2/3");
  EXPECT_EQ(state(st().prev_button), "normal");
  EXPECT_EQ(state(st().next_button), "normal");

  call({st().next_button, "invoke"});
  EXPECT_EQ(st().current_index, 2);
  EXPECT_EQ(st().original_image->width(), 60);
  // The other image's failure does not stay on show: the page text replaces it.
  EXPECT_EQ(app_->status_text(), "第 3 张 / 共 3 张");

  // Otherwise paging writes no status.
  app_->set_status("x");
  // These two steps go from index 2 through the failed image at index 1 to index 0. The failure
  // message overwrites "x" on the way, and the page text then replaces that message.
  call({st().prev_button, "invoke"});
  call({st().prev_button, "invoke"});
  EXPECT_EQ(st().current_index, 0);
  EXPECT_EQ(app_->status_text(), "第 1 张 / 共 3 张");
  call({st().next_button, "invoke"});
  // Set while the failed image is current, so its message is no longer on show. Paging away must
  // then leave the status alone: the page text replaces only a failure message still standing
  // there.
  app_->set_status("x");
  call({st().prev_button, "invoke"});
  EXPECT_EQ(app_->status_text(), "x");
}

TEST_F(ImageListTest, DamagedImagesAreRefusedEachWithItsOwnReason) {
  // Noise compresses badly, so the saved file is large and its middle lies in pixel data, far from
  // the header. The fixed seeds make the same picture on every run.
  auto noise = [](int seed) {
    return vips::VImage::gaussnoise(256, 256, vips::VImage::option()->set("seed", seed))
        .cast(VIPS_FORMAT_UCHAR);
  };
  auto damaged = [&](const std::string& name, bool jpeg) {
    std::string path = dir_ / name;
    vips::VImage image = noise(1).bandjoin({noise(2), noise(3)});
    if (jpeg) {
      image.jpegsave(path.c_str());
    } else {
      image.pngsave(path.c_str());
    }
    // Mode r+b overwrites in place without truncating. The length and the header stay as they
    // were, and only 64 bytes from the middle on change: 13, 110, 207, 48 and so on.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    std::fseek(f, 0, SEEK_END);
    std::fseek(f, std::ftell(f) / 2, SEEK_SET);
    for (int i = 0; i < 64; ++i) std::fputc((i * 97 + 13) % 256, f);
    std::fclose(f);
    return path;
  };
  const std::string jpeg = damaged("corrupt_mid.jpg", true);
  const std::string png = damaged("corrupt_mid.png", false);
  app_->replace_image_list({jpeg, png}, text::kSourceOpened);
  // The import shows its first image at once, so the JPEG's failure is already reported here; the
  // PNG is opened only when paging reaches it.
  EXPECT_EQ(app_->status_text(), "无法打开图片 corrupt_mid.jpg：文件不完整或已损坏");
  call({st().next_button, "invoke"});
  EXPECT_EQ(app_->status_text(), "无法打开图片 corrupt_mid.png：文件不完整或已损坏");
}

TEST_F(ImageListTest, EveryFailedOpenNamesItsCause) {
  const std::string good = make_png("good.png", 40, 30);
  { std::ofstream(dir_ / "text.png") << "just some text"; }
  const std::string full = make_png("full.png", 300, 200);
  std::string bytes = testing_support::read_bytes(full);
  // Keeping the front half leaves the start of the file readable as PNG, so the cause must be
  // damage and not an unsupported format.
  testing_support::write_bytes(dir_ / "half.png", bytes.substr(0, bytes.size() / 2));
  const std::string gone = make_png("gone.png", 40, 30);
  const struct {
    std::string file, expected;
  } cases[] = {
      {"text.png", "不是支持的图片格式（PNG、JPEG、BMP、GIF、WebP）"},
      {"half.png", "文件不完整或已损坏"},
      {"gone.png", "文件不存在（No such file or directory）"},
  };
  // The good image comes first so that the import ends without a failure, and each press of the
  // next button in the loop then reaches exactly one case, in table order.
  std::vector<std::string> files = {good};
  for (const auto& c : cases) files.push_back(dir_ / c.file);
  app_->replace_image_list(files, text::kSourceOpened);
  std::filesystem::remove(gone);  // deleted after the import found it
  for (const auto& c : cases) {
    call({st().next_button, "invoke"});
    EXPECT_EQ(app_->status_text(), "无法打开图片 " + c.file + "：" + c.expected);
  }
}

TEST_F(ImageListTest, ImportWhoseFirstImageFailsStillReplacesTheList) {
  app_->replace_image_list({make_png("a.png", 40, 30)}, text::kSourceOpened);
  std::string fifo = dir_ / "x.png";
  // Opening a FIFO for reading normally blocks until a writer appears, so an import that tried to
  // read this one could hang the window.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string b = make_png("b.png", 50, 30);
  app_->replace_image_list({fifo, b}, text::kSourceOpened);
  // A FIFO is no regular file: the collection never takes it.
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{b}));

  std::string bomb = dir_ / "bomb.png";
  {
    // A PNG header declaring 100000 x 100000 pixels, with nothing behind it.
    const unsigned char header[] = {0x89, 'P',  'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0,    0,    0,
                                    0x0d, 'I',  'H', 'D', 'R',  0,    0x01, 0x86, 0xa0, 0,    0x01,
                                    0x86, 0xa0, 8,   2,   0,    0,    0,    0x27, 0x30, 0x9c, 0x9f};
    std::FILE* f = std::fopen(bomb.c_str(), "wb");
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);
  }
  app_->replace_image_list({bomb, b}, text::kSourceOpened);
  EXPECT_EQ(st().image_paths, (std::vector<std::string>{bomb, b}));
  EXPECT_EQ(app_->status_text().rfind("无法打开图片 bomb.png：", 0), 0u) << app_->status_text();
  EXPECT_EQ(page_info(), "第 1 张 / 共 2 张");
  // Nothing could be shown for the first entry, yet the list still holds b.png, so paging and
  // saving have to stay available.
  EXPECT_EQ(state(st().next_button), "normal");
  EXPECT_EQ(state(st().save_button), "normal");
}

}  // namespace
}  // namespace gui_test
