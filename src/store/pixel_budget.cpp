/*
 * Keeps a recency list of keys with their byte counts, a map from key to list node, and a running
 * total, and changes the three together. The const queries only work out an answer: a caller that
 * releases the chosen images has to call drop before the total falls.
 */
#include "store/pixel_budget.h"

#include <algorithm>

namespace store {

namespace {

bool kept(const std::vector<std::string>& keep, const std::string& key) {
  return std::find(keep.begin(), keep.end(), key) != keep.end();
}

}  // namespace

std::uint64_t PixelBudget::default_limit(std::uint64_t physical_memory) {
  constexpr std::uint64_t kAtLeast = 1ull << 30;
  return std::max(physical_memory / 4, kAtLeast);
}

void PixelBudget::hold(const std::string& key, std::uint64_t bytes) {
  // An earlier entry goes first, so a key is counted once: held at 10 bytes and then at 30, it
  // adds 30, not 40.
  drop(key);
  order_.push_front({key, bytes});
  entries_.emplace(key, order_.begin());
  held_ += bytes;
}

void PixelBudget::touch(const std::string& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  // Relinks the node without copying it, so the iterator stored in entries_ stays valid.
  order_.splice(order_.begin(), order_, found->second);
}

void PixelBudget::drop(const std::string& key) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  held_ -= found->second->bytes;
  order_.erase(found->second);
  entries_.erase(found);
}

void PixelBudget::clear() {
  order_.clear();
  entries_.clear();
  held_ = 0;
}

std::vector<std::string> PixelBudget::to_release(std::uint64_t elsewhere,
                                                 const std::vector<std::string>& keep) const {
  std::vector<std::string> chosen;
  std::uint64_t total = held_ + elsewhere;
  // Walks from the least recently shown end. With a limit of 100, 90 held and 30 elsewhere, an
  // oldest image of 25 bytes is enough: 120 becomes 95.
  for (auto it = order_.rbegin(); it != order_.rend() && total > limit_; ++it) {
    if (kept(keep, it->key)) continue;
    chosen.push_back(it->key);
    total -= it->bytes;
  }
  return chosen;
}

bool PixelBudget::could_fit(std::uint64_t bytes, std::uint64_t elsewhere,
                            const std::vector<std::string>& keep) const {
  std::uint64_t needed = elsewhere + bytes;
  for (const Entry& entry : order_) {
    if (kept(keep, entry.key)) needed += entry.bytes;
  }
  return needed <= limit_;
}

}  // namespace store
