#pragma once

// A file decoded while the image library loads: the batch mode's launcher starts decoding its
// first image with the project's own decoders, on a thread of its own, before it loads the rest
// of the program, and the first decode of the same bytes then takes these pixels in place of
// decoding them itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace img {

class RowGate;

class EarlyDecode {
 public:
  /// Reads the file at path whole and starts decoding it on a thread of its own, when it is a
  /// regular file of at most `max_bytes` holding a JPEG or PNG of at most `max_pixels` pixels of
  /// a kind that the decoders in parts take (one or three 8-bit components; 8 or 16 bits of
  /// grey, grey with alpha, RGB or RGBA, not interlaced). Nothing otherwise, nor when the
  /// thread cannot start. Never throws: what is wrong with a file the full decode meets and
  /// reports itself.
  static std::unique_ptr<EarlyDecode> start(const std::string& path, std::uint64_t max_bytes,
                                            std::uint64_t max_pixels);

  /// Stops the decode soon and waits for it; frees the pixels if nobody took them.
  ~EarlyDecode();
  EarlyDecode(const EarlyDecode&) = delete;
  EarlyDecode& operator=(const EarlyDecode&) = delete;

  /// Every byte of the file, as read, and what its header says.
  const std::vector<std::uint8_t>& file() const { return file_; }
  bool png() const { return png_; }  // else a JPEG
  int width() const { return width_; }
  int height() const { return height_; }
  int bands() const { return bands_; }
  int sample_bytes() const { return sample_bytes_; }

  /// Waits at most `longest` until the decode has started its threads, or has ended: while a
  /// library loads, no thread can start.
  void wait_under_way(std::chrono::milliseconds longest);

  /// Waits for the decode to end and hands its pixels over: width x height x bands samples
  /// (and a PNG's few bytes more); null when the decoders refused the file, or once taken.
  std::shared_ptr<std::uint8_t> take_pixels();

  /// The pixels as the decode writes them, handed over at once, and the gate that tells which of
  /// their rows are written and, at the decode's end, whether the image is whole (if not, the
  /// pixels are to be thrown away and the file decoded afresh). The buffer stays while either
  /// the caller or the decode holds it. Nothing once the decoders have refused the file, or once
  /// taken.
  struct Pending {
    std::shared_ptr<std::uint8_t> pixels;
    std::shared_ptr<const RowGate> rows;
  };
  std::optional<Pending> take_pending();

 private:
  EarlyDecode() = default;
  void decode(std::uint8_t* pixels);
  void set_under_way();

  std::vector<std::uint8_t> file_;
  bool png_ = false;
  int width_ = 0;
  int height_ = 0;
  int bands_ = 0;
  int sample_bytes_ = 1;
  std::shared_ptr<std::uint8_t> pixels_;  // under mutex_: until taken, or refused
  std::shared_ptr<RowGate> rows_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable moved_;
  bool under_way_ = false;
  std::thread thread_;
};

}  // namespace img
