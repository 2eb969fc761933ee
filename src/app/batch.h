#pragma once

// The command-line batch mode: cuts images with the export engine the window uses, without a
// window. No toolkit.

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/batch_options.h"

namespace app {

/// Runs `image-splitter split` with the arguments after `split`: prints help, the plan (dry
/// run) or progress and failures, and returns the exit status (0 all written, 1 some failed, 2
/// a usage error). Once `cancel` is set it stops after the tiles being written. Never throws
/// but when memory runs out.
int run_batch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::atomic<bool>* cancel = nullptr);

}  // namespace app
