#include <csignal>
#include <exception>
#include <iostream>

#include "app/image_splitter.h"
#include "image/image.h"
#include "tk/interp.h"

int main(int argc, char** argv) {
  (void)argc;
  tk::init_process(argv[0]);
  // libvips starts with the first image, after the window is up.
  // A tile write that hits a file-size limit must fail with an error, not kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    app::MainWindow window = app::create_main_window();
    window.interp->route_background_errors();
    auto splitter = app::start_application(window);
    tk::main_loop();
    app::current_splitter() = nullptr;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
