// The program as the command line starts it: the batch mode, the answers given without a
// window, or the window.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>

#include "app/batch.h"
#include "app/command_line.h"
#include "app/image_splitter.h"
#include "export/engine.h"
#include "platform/machine.h"
#include "tk/interp.h"

namespace app {
namespace {

std::atomic<bool> batch_cancel{false};

extern "C" void stop_batch(int) { batch_cancel.store(true); }

}  // namespace

int run_program(int argc, char** argv, std::unique_ptr<tk::Interp> early) {
  // The batch mode needs no display: it never starts the toolkit.
  if (argc >= 2 && std::string_view(argv[1]) == "split") {
    // The memory budget bounds decoded pixels; freed tile buffers kept per thread would
    // otherwise add several hundred MB on a many-core machine.
    platform::limit_allocator_arenas(2);
    std::signal(SIGINT, stop_batch);
    std::signal(SIGTERM, stop_batch);
    exporting::prepare_process();
    int status = 1;
    try {
      status = run_batch({argv + 2, argv + argc}, std::cout, std::cerr, &batch_cancel,
                         platform::standard_error_is_terminal());
    } catch (const std::exception& e) {
      std::cerr << "image-splitter split: " << e.what() << std::endl;
    }
    // Every tile is written and closed, every temporary file gone: the process ends here
    // without handing back its pixels, compressors and threads one by one, which took a
    // one-photo export 10-20 ms (the kernel takes it all back at once).
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // --help, --version and mistakes are answered before anything needs a display.
  CommandLine line = parse_command_line({argv + 1, argv + argc});
  if (auto status = answer_without_window(line, std::cout, std::cerr)) return *status;

  // The memory budget bounds decoded pixels in the window too; freed decode buffers kept by
  // each of the executor's threads would add hundreds of MB beside it.
  platform::limit_allocator_arenas(2);
  if (!early) tk::init_process(argv[0]);
  // A tile write beyond the file-size limit then fails that image instead of ending the program.
  // libvips is not started here: it starts with the first image, after the window is up.
  exporting::prepare_process();
  try {
    MainWindow window = create_main_window({}, std::move(early));
    window.interp->route_background_errors();
    auto splitter = start_application(window);
    if (line.memory_budget_mib) {
      splitter->set_memory_budget(static_cast<std::uint64_t>(*line.memory_budget_mib) << 20);
    }
    splitter->offer_recovery();
    import_start_paths(*splitter, line.paths);
    tk::main_loop();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace app
