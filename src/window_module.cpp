// The program, loaded by the launcher once the main window is on show (see launcher.cpp).

#include <memory>

#include "app/image_splitter.h"
#include "tk/interp.h"

/// Runs the program; `early` is the launcher's interpreter with the toolkit started, or null.
extern "C" __attribute__((visibility("default"))) int image_splitter_run(int argc, char** argv,
                                                                         Tcl_Interp* early) {
  return app::run_program(argc, argv,
                          early != nullptr ? std::make_unique<tk::Interp>(early) : nullptr);
}
