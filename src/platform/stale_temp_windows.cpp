#ifdef _WIN32

#include <utility>

#include "platform/stale_temp.h"

namespace platform {

// Windows keeps a file open for writing from being deleted, but an export killed there leaves
// its temporary tiles closed; telling them from those of a running export needs a lock this
// version does not take yet, so nothing is removed.
ResultFolderHold::ResultFolderHold(const Folder&, const std::vector<std::string>&) noexcept {}

ResultFolderHold::~ResultFolderHold() = default;

ResultFolderHold::ResultFolderHold(ResultFolderHold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), removed_(other.removed_) {}

ResultFolderHold& ResultFolderHold::operator=(ResultFolderHold&& other) noexcept {
  fd_ = std::exchange(other.fd_, -1);
  removed_ = other.removed_;
  return *this;
}

}  // namespace platform

#endif  // _WIN32
