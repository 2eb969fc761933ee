#pragma once

// The command-line batch mode: cuts images with the export engine the window uses, without a
// window. No toolkit.

#include <atomic>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_options.h"

namespace app {

/// Runs `image-splitter split` with the arguments after `split`: prints help, the plan (dry
/// run) or progress and failures, and returns the exit status (0 all written, 1 some failed, 2
/// a usage error). Once `cancel` is set it stops after the tiles being written; `terminal`
/// says standard error is one, which gets a progress bar redrawn in place. Never throws but
/// when memory runs out.
int run_batch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::atomic<bool>* cancel = nullptr, bool terminal = false);

/// The progress after `done` of `total` images, the last one `file_name`: on a terminal a bar
/// that overwrites the previous one ("\r[#####.....] 5/10 a.jpg  12 s left", ending in a line
/// end after the last image), otherwise one line. Never fails.
std::string batch_progress_text(int done, int total, std::string_view file_name,
                                double seconds_left, bool terminal);

}  // namespace app
