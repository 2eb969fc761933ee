#pragma once

// Shared steps of the tests of the image list panel and of the lines for many images.

#include <filesystem>
#include <fstream>

#include <vips/vips8>

#include "gui/harness.h"
#include "ui/texts.h"

namespace gui_test {

class ManyImagesTest : public AppTest {
 protected:
  /// Opens the images through the open button's dialog.
  void open(const std::vector<std::string>& paths) {
    answer_open_dialog(paths);
    call({st().sidebar_inner + ".file_frame.open", "invoke"});
    update();
  }
  /// Lets the event loop run until the list has taken in every header read on other threads.
  void wait_for_headers() {
    settle();
    EXPECT_EQ(il().header_batches_pending(), 0);
  }
  /// The values of the image list's row index: #, file name, size, line count; a value shown
  /// shortened is read whole from its tooltip.
  std::vector<std::string> row(std::size_t index) {
    const std::string id = "image" + std::to_string(index);
    std::vector<std::string> values;
    for (const tk::Obj& value : tk::split_list(call({il().tree(), "item", id, "-values"}))) {
      values.push_back(value.str());
    }
    // The narrow list's two-line cell repeats the four: it is read through them.
    if (values.size() > 4) values.resize(4);
    const char* columns[] = {"number", "name", "size", "lines"};
    for (std::size_t i = 0; i < values.size() && i < 4; ++i) {
      const std::string tip = "::isp::tooltip(" + il().tree() + " " + id + " " + columns[i] + ")";
      if (str({"info", "exists", tip}) != "1") continue;
      // What shows is the start of the whole text.
      EXPECT_EQ(var(tip).rfind(values[i].substr(0, values[i].find("…")), 0), 0u) << values[i];
      values[i] = var(tip);
    }
    return values;
  }
  std::string action(const std::string& name) {
    return st().sidebar_inner + ".action_frame." + name;
  }
  void invoke(const std::string& widget) {
    call({widget, "invoke"});
    update();
  }
  /// A file with a PNG's name that holds no image.
  std::string make_broken(const std::string& name) {
    std::string path = dir_ / name;
    std::ofstream(path) << "not an image";
    return path;
  }
  /// A PNG whose header is whole but whose pixel data is cut off.
  std::string make_cut_png(const std::string& name, int width, int height) {
    std::string full = make_png("full_" + name, width, height);
    std::string path = dir_ / name;
    std::filesystem::copy_file(full, path);
    std::filesystem::resize_file(path, 60);
    std::filesystem::remove(full);
    return path;
  }
  /// A comic-like page of 300 x 200: four grey panels on white, with a white gutter of rows
  /// 95 to 104 and of columns 145 to 154, and white margins of 10 pixels at every edge.
  std::string make_comic(const std::string& name) {
    std::string path = dir_ / name;
    vips::VImage xy = vips::VImage::xyz(300, 200);
    vips::VImage x = xy.extract_band(0);
    vips::VImage y = xy.extract_band(1);
    vips::VImage in_x = ((x >= 10) & (x < 145)) | ((x >= 155) & (x < 290));
    vips::VImage in_y = ((y >= 10) & (y < 95)) | ((y >= 105) & (y < 190));
    vips::VImage page = (in_x & in_y).ifthenelse(100, 255).cast(VIPS_FORMAT_UCHAR);
    page.bandjoin(page).bandjoin(page).pngsave(path.c_str());
    return path;
  }
  static std::pair<int, int> png_size(const std::string& path) {
    vips::VImage image = vips::VImage::new_from_file(path.c_str());
    return {image.width(), image.height()};
  }
  app::ImageRecord& record(const std::string& path) { return st().images_data.at(path); }
  /// The decoded pixels the window holds of an image, or null.
  std::shared_ptr<const img::Image> pixels_of(const std::string& path) {
    auto found = st().image_pixels.find(path);
    return found == st().image_pixels.end() ? nullptr : found->second.image;
  }
};

}  // namespace gui_test
