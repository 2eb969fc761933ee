// The program, loaded by the launcher once the main window is on show (see launcher.cpp).

#include <memory>

#include "app/image_splitter.h"
#include "image/image.h"
#include "tk/interp.h"

/// Runs the program; `early` is the launcher's interpreter with the toolkit started, or null.
extern "C" __attribute__((visibility("default"))) int image_splitter_run(int argc, char** argv,
                                                                         Tcl_Interp* early) {
  return app::run_program(argc, argv,
                          early != nullptr ? std::make_unique<tk::Interp>(early) : nullptr);
}

/// Offers the decode the launcher started before loading the module (see image/early_decode.h);
/// the launcher keeps it, and offers null before it ends it.
extern "C" __attribute__((visibility("default"))) void image_splitter_offer_decode(
    img::EarlyDecode* decode) {
  img::offer_early_decode(decode);
}
