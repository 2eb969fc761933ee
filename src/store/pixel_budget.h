#pragma once

// The bookkeeping behind a bound on decoded pixels held in memory: which images hold pixels, how
// many bytes, and in which order they were last shown, so that the least recently shown go first.
// No image library: the caller releases what it is told to and reports what it holds.

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace store {

class PixelBudget {
 public:
  /// A quarter of the physical memory, at least 1 GiB (also when the memory is unknown).
  static std::uint64_t default_limit(std::uint64_t physical_memory);

  explicit PixelBudget(std::uint64_t limit) : limit_(limit) {}

  std::uint64_t limit() const { return limit_; }
  void set_limit(std::uint64_t limit) { limit_ = limit; }

  /// The image `key` holds `bytes` of pixels (again) and counts as shown just now.
  void hold(const std::string& key, std::uint64_t bytes);
  /// The held image counts as shown just now; nothing when it holds no pixels.
  void touch(const std::string& key);
  /// The image's pixels are gone.
  void drop(const std::string& key);
  void clear();

  bool holds(const std::string& key) const { return entries_.count(key) != 0; }
  /// The bytes of all held images.
  std::uint64_t held() const { return held_; }

  /// The held images to release, least recently shown first, until what is held plus
  /// `elsewhere` (pixels alive outside the held images, such as an export's) fits the limit.
  /// Images in `keep` are never chosen; when the rest cannot make room, all of the rest is.
  std::vector<std::string> to_release(std::uint64_t elsewhere,
                                      const std::vector<std::string>& keep) const;

  /// Whether `bytes` more would fit once every held image outside `keep` were released.
  bool could_fit(std::uint64_t bytes, std::uint64_t elsewhere,
                 const std::vector<std::string>& keep) const;

 private:
  struct Entry {
    std::string key;
    std::uint64_t bytes;
  };
  std::uint64_t limit_;
  std::uint64_t held_ = 0;
  std::list<Entry> order_;  // most recently shown first
  std::unordered_map<std::string, std::list<Entry>::iterator> entries_;
};

}  // namespace store
