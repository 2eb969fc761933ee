// Decodes on several threads at once, while another thread resamples: each decode of a damaged
// file reports its own failure.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image/image.h"
#include "image_support.h"

namespace image_test {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 10;

TEST_F(ImageLayer, TruncatedFilesDecodedOnManyThreadsAtOnceAreEachRefused) {
  const VImage noise = VImage::gaussnoise(192, 160, VImage::option()->set("sigma", 60.0))
                           .cast(VIPS_FORMAT_UCHAR)
                           .bandjoin({pattern(192, 160, 1), pattern(160, 192, 1).rot90()})
                           .copy_memory();
  const std::array<const char*, 4> formats = {"png", "jpg", "gif", "webp"};
  // Each thread has its own copy of every truncated file.
  std::vector<std::array<std::string, 4>> paths(kThreads);
  for (std::size_t f = 0; f < formats.size(); ++f) {
    const std::string whole = read_bytes(save(noise, std::string("whole.") + formats[f]));
    for (int t = 0; t < kThreads; ++t) {
      paths[std::size_t(t)][f] = dir_ / ("cut" + std::to_string(t) + "." + formats[f]);
      write_bytes(paths[std::size_t(t)][f], whole.substr(0, whole.size() * 3 / 5));
    }
  }
  const img::Image large(pattern(900, 700, 4));

  std::atomic<bool> decoding{true};
  std::thread resampler([&] {
    while (decoding.load()) img::resize_exact(large, 311, 207);
    img::end_worker_thread();
  });
  // Per thread and format: refusals as damaged data with a reason of one clean line.
  std::vector<std::array<int, 4>> refused(kThreads, std::array<int, 4>{});
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t f = 0; f < formats.size(); ++f) {
          try {
            img::open_image(paths[std::size_t(t)][f]);
            problems[std::size_t(t)] += std::string(formats[f]) + " opened; ";
          } catch (const img::Error& e) {
            const std::string what = e.what();
            if (e.kind() == img::ErrorKind::corrupt && !what.empty() &&
                what.find('\n') == std::string::npos) {
              ++refused[std::size_t(t)][f];
            } else {
              problems[std::size_t(t)] += std::string(formats[f]) + ": [" + what + "]; ";
            }
          }
        }
      }
      img::end_worker_thread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  decoding = false;
  resampler.join();

  for (std::size_t f = 0; f < formats.size(); ++f) {
    int total = 0;
    for (int t = 0; t < kThreads; ++t) total += refused[std::size_t(t)][f];
    EXPECT_EQ(total, kThreads * kRounds) << formats[f];
  }
  for (const std::string& problem : problems) EXPECT_EQ(problem, "");
}

// Many resamplings at once, of several sizes to several sizes: each gives the pixels it gives
// alone (the library's run-time compiled loops once corrupted the heap here).
TEST_F(ImageLayer, ResizesOnManyThreadsAtOnceGiveThePixelsTheyGiveAlone) {
  constexpr int kResizers = 12;
  constexpr int kResizes = 200;
  std::vector<img::Image> sources;
  for (int s = 0; s < 4; ++s) {
    sources.push_back(img::open_image(
        save(pattern(900 + 37 * s, 700 + 11 * s, 3), "source" + std::to_string(s) + ".jpg")));
  }
  auto target = [](int t, int i) { return std::pair{64 + (t * 7 + i) % 50, 48 + (t + i) % 23}; };
  // The expected pixels, one resize at a time.
  std::vector<std::vector<img::Rgba8>> expected(kResizers);
  for (int t = 0; t < kResizers; ++t) {
    for (int i = 0; i < 8; ++i) {
      const auto [w, h] = target(t, i);
      expected[std::size_t(t)].push_back(
          img::to_rgba8(img::resize_exact(sources[std::size_t(t % 4)], w, h)));
    }
  }
  std::vector<int> wrong(kResizers, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kResizers; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kResizes; ++i) {
        const auto [w, h] = target(t, i % 8);
        const img::Rgba8 got = img::to_rgba8(img::resize_exact(sources[std::size_t(t % 4)], w, h));
        if (got.pixels != expected[std::size_t(t)][std::size_t(i % 8)].pixels)
          ++wrong[std::size_t(t)];
      }
      img::end_worker_thread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kResizers; ++t) EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace image_test
