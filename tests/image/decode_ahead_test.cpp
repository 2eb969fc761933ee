// Decoding ahead on the executor: both neighbours of the current image at once, each result
// with its own pixels or failure.

#include "store/decode_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "image_support.h"

namespace image_test {
namespace {

TEST_F(ImageLayer, BothNeighboursDecodeAtOnceAndEachKeepsItsOwnResult) {
  const std::string good = save(pattern(64, 48, 3), "good.png");
  const std::string whole = read_bytes(save(pattern(64, 48, 3), "cut.png"));
  const std::string cut = dir_ / "cut.png";
  write_bytes(cut, whole.substr(0, whole.size() / 2));

  base::Executor executor(4);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<store::AheadResult>> got;
  bool together = false;
  {
    // The first result's delivery waits for the second: one decode at a time would never
    // give it.
    store::DecodeAhead ahead(
        executor, store::PixelLedger(), [&](std::shared_ptr<store::AheadResult> result) {
          std::unique_lock lock(mutex);
          got.push_back(std::move(result));
          const bool first = got.size() == 1;
          changed.notify_all();
          const bool second =
              changed.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= 2; });
          if (first) together = second;
        });
    ahead.request({{good, std::nullopt, nullptr, 1}, {cut, std::nullopt, nullptr, 1}});
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= 2; }));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(together) << "the second result came only after the first was delivered";
  for (const auto& result : got) {
    SCOPED_TRACE(result->path);
    if (result->path == good) {
      ASSERT_TRUE(result->image);
      EXPECT_EQ(result->image->width(), 64);
      EXPECT_FALSE(result->error);
    } else {
      EXPECT_EQ(result->path, cut);
      EXPECT_FALSE(result->image);
      ASSERT_TRUE(result->error);
      EXPECT_EQ(result->error->cause, base::FailureCause::corrupt);
    }
  }
}

}  // namespace
}  // namespace image_test
