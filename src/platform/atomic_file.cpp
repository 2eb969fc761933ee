// The parts of the atomic file that are the same on every system.

#include <random>
#include <utility>

#include "platform/atomic_file.h"

namespace platform {

std::string temp_name_prefix(std::string_view name) {
  // Kept well below the usual 255-byte name limit so that a target name that fits still works.
  return "." + std::string(name.substr(0, 200)) + ".tmp-";
}

std::string AtomicFile::temp_candidate(const std::string& name) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTempNameLetters.size() - 1);
  std::string candidate = temp_name_prefix(name);
  for (std::size_t k = 0; k < kTempNameRandomLength; ++k)
    candidate += kTempNameLetters[pick(random)];
  return candidate;
}

AtomicFile::AtomicFile(const std::string& folder, const std::string& name)
    : AtomicFile(Folder(folder), name) {}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::exchange(other.folder_, std::nullopt)),
      name_(std::move(other.name_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      temp_path_(std::exchange(other.temp_path_, {})),
      target_path_(std::move(other.target_path_)),
      handle_(std::exchange(other.handle_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::exchange(other.folder_, std::nullopt);
    name_ = std::move(other.name_);
    temp_name_ = std::exchange(other.temp_name_, {});
    temp_path_ = std::exchange(other.temp_path_, {});
    target_path_ = std::move(other.target_path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace platform
