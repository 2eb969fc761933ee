#include "store/image_store.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "image/image.h"
#include "platform/machine.h"

namespace store {

base::Executor& app_executor() {
  // libvips is not started here: the window maps first, and the first image starts it.
  // As many threads as the process may use: on a machine pinned to two cores, two.
  static base::Executor executor(platform::usable_cores(), img::end_worker_thread);
  return executor;
}

ImageStore::ImageStore(base::Executor& executor, std::uint64_t budget_limit, Post post,
                       std::function<void(AheadResult&)> take_ahead)
    : budget_(budget_limit),
      post_(std::move(post)),
      headers_(executor, 4),
      full_(executor, 2),
      ahead_(executor, ledger_,
             [post = post_, take = std::move(take_ahead)](std::shared_ptr<AheadResult> result) {
               post([take, result] { take(*result); });
             }),
      // Paging held down outruns one reduced decode at a time; a few in turn keep up.
      first_views_(executor, 3) {}

base::Job ImageStore::decode_full(AheadRequest request, std::function<void(AheadResult&)> done) {
  return base::Job::start(full_, [request = std::move(request), done = std::move(done),
                                  post = post_, ledger = ledger_](const std::atomic<bool>& cancel) {
    if (cancel.load()) return;
    // Cancelling the job stops the decode under way as well.
    std::shared_ptr<AheadResult> result = decode_ahead_now(request, ledger, &cancel);
    if (result->stopped) return;
    post([done, result] { done(*result); });
  });
}

base::Job ImageStore::read_headers(std::vector<std::string> paths,
                                   std::function<void(HeaderSizes)> done) {
  return base::Job::start(headers_, [paths = std::move(paths), done = std::move(done),
                                     post = post_](const std::atomic<bool>& cancel) {
    // On an executor thread: files only.
    auto sizes = std::make_shared<HeaderSizes>(paths.size());
    for (std::size_t i = 0; i < paths.size() && !cancel.load(); ++i) {
      try {
        (*sizes)[i] = img::read_header(paths[i]);
      } catch (const std::exception&) {
        (*sizes)[i].reset();
      }
    }
    if (cancel.load()) return;
    post([done, sizes] { done(std::move(*sizes)); });
  });
}

}  // namespace store
