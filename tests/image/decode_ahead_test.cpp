// Decoding ahead on the executor: both neighbours of the current image at once, each result
// with its own pixels or failure; a decode nobody waits for any more is stopped, not failed.

#include "store/decode_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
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

TEST_F(ImageLayer, AStoppedDecodeEndsWithoutPixelsOrFailureAndTheFileStillOpens) {
  const std::string path = save(pattern(640, 480, 3), "photo.png");
  const std::atomic<bool> stop{true};
  EXPECT_THROW(img::open_image(path, &stop), img::Stopped);

  const store::PixelLedger ledger;
  const std::shared_ptr<store::AheadResult> result =
      store::decode_ahead_now({path, std::nullopt, nullptr, 7}, ledger, &stop);
  EXPECT_TRUE(result->stopped);
  EXPECT_FALSE(result->image);
  // Stopping is no failure of the file: nothing may report it as one.
  EXPECT_FALSE(result->error);
  EXPECT_EQ(ledger.bytes(), 0u);

  const std::atomic<bool> go_on{false};
  const std::shared_ptr<store::AheadResult> again =
      store::decode_ahead_now({path, std::nullopt, nullptr, 7}, ledger, &go_on);
  EXPECT_FALSE(again->stopped);
  ASSERT_TRUE(again->image);
  EXPECT_EQ(again->image->width(), 640);
}

TEST_F(ImageLayer, ADecodeKeptByItsCallerEndsWithItsResultWhileTheOthersAreDropped) {
  const std::string kept = save(pattern(1200, 900, 3), "kept.png");
  const std::string other = save(pattern(64, 48, 3), "other.png");
  base::Executor executor(4);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> delivered;
  {
    store::DecodeAhead ahead(executor, store::PixelLedger(),
                             [&](std::shared_ptr<store::AheadResult> result) {
                               std::lock_guard lock(mutex);
                               delivered.push_back(result->path);
                               changed.notify_all();
                             });
    ahead.request({{kept, std::nullopt, nullptr, 1}});
    const auto started = [&] {
      std::lock_guard lock(mutex);
      return ahead.running(kept) || !delivered.empty();
    };
    while (!started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Whether it is under way or done by now, asking for another image while keeping it must
    // not lose its result.
    ahead.request({{other, std::nullopt, nullptr, 1}}, {kept});
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return delivered.size() >= 2; }));
  }
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_NE(std::find(delivered.begin(), delivered.end(), kept), delivered.end());
  EXPECT_NE(std::find(delivered.begin(), delivered.end(), other), delivered.end());
}

}  // namespace
}  // namespace image_test
