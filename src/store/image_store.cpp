#include "store/image_store.h"

#include <algorithm>
#include <thread>

#include "image/image.h"

namespace store {

base::Executor& app_executor() {
  static base::Executor executor(std::max(1u, std::thread::hardware_concurrency()),
                                 img::end_worker_thread);
  return executor;
}

}  // namespace store
