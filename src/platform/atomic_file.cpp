// The parts of the atomic file that are the same on every system.

#include <random>
#include <utility>

#include "platform/atomic_file.h"

namespace platform {

std::string AtomicFile::temp_candidate(const std::string& folder, const std::string& name,
                                       char separator) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  // Kept well below the usual 255-byte name limit so that a target name that fits still works.
  std::string path = folder + separator + "." + name.substr(0, 200) + ".tmp-";
  for (int k = 0; k < 6; ++k) path += kLetters[pick(random)];
  return path;
}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : temp_path_(std::exchange(other.temp_path_, {})),
      target_path_(std::move(other.target_path_)),
      handle_(std::exchange(other.handle_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    temp_path_ = std::exchange(other.temp_path_, {});
    target_path_ = std::move(other.target_path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace platform
