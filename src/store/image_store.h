#pragma once

// The program's images in memory, below the window: the executor every background task runs
// on, and the decoded pixels within their budget.

#include "base/executor.h"

namespace store {

/// The program's one executor: a thread per hardware thread, each freeing the image library's
/// buffers of its thread when it ends. Made at first use, joined at exit.
base::Executor& app_executor();

}  // namespace store
