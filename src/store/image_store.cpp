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
      ahead_(
          executor, ledger_,
          [post = post_, take = std::move(take_ahead)](std::shared_ptr<AheadResult> result) {
            post([take, result] { take(*result); });
          },
          2, [this] { urgent_work_ended(); }),
      // Paging held down outruns one reduced decode at a time; a few in turn keep up.
      first_views_(executor, 3, [this] { urgent_work_ended(); }),
      // Half the threads at most: the other half stays free for decodes to show.
      thumbnails_(std::make_unique<Thumbnails>(executor, ledger_, kThumbnailSide,
                                               std::max(1u, executor.threads() / 2),
                                               [this] { return urgent_work(); })) {}

ImageStore::~ImageStore() {
  {
    std::lock_guard lock(thumbnails_mutex_);
    thumbnails_alive_ = false;
  }
  thumbnails_.reset();
}

void ImageStore::urgent_work_ended() {
  std::lock_guard lock(thumbnails_mutex_);
  if (thumbnails_alive_ && !urgent_work()) thumbnails_->resume();
}

DecodedFile ImageStore::pixels_of(const std::string& path,
                                  const std::optional<platform::FileIdentity>& expected) {
  struct Urgent {
    ImageStore& store;
    explicit Urgent(ImageStore& s) : store(s) { ++store.urgent_; }
    ~Urgent() {
      --store.urgent_;
      store.urgent_work_ended();
    }
  } urgent(*this);
  return decode_file(path, ledger_, expected);
}

void ImageStore::make_thumbnails(std::vector<std::string> paths,
                                 std::function<void(ThumbnailResult&)> done) {
  thumbnails_->replace(std::move(paths), [post = post_, posted = thumbnails_posted_,
                                          done = std::move(done)](ThumbnailResult result) {
    auto shared = std::make_shared<ThumbnailResult>(std::move(result));
    // Counted until the receiver has it, so that pending never passes through 0 on the way.
    ++*posted;
    post([posted, done, shared] {
      --*posted;
      done(*shared);
    });
  });
}

base::Job ImageStore::decode_full(AheadRequest request, std::function<void(AheadResult&)> done) {
  return base::Job::start(full_, [this, request = std::move(request), done = std::move(done),
                                  post = post_, ledger = ledger_](const std::atomic<bool>& cancel) {
    if (cancel.load()) return;
    ++urgent_;
    // Cancelling the job stops the decode under way as well.
    std::shared_ptr<AheadResult> result = decode_ahead_now(request, ledger, &cancel);
    --urgent_;
    urgent_work_ended();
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
