#include "app/image_splitter.h"

namespace app {

void ImageSplitter::start_drawing(double, double) {}
void ImageSplitter::draw() {}
void ImageSplitter::finish_drawing() {}
void ImageSplitter::set_drawing_mode(std::string_view) {}
void ImageSplitter::choose_color() {}
void ImageSplitter::set_line_width(std::string_view) {}
void ImageSplitter::clear_current_lines() {}
void ImageSplitter::remove_last_line() {}

}  // namespace app
