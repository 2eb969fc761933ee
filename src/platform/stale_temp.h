#pragma once

// Temporary tiles that an export killed half-way left in its result folder.

#include <string>
#include <string_view>

namespace platform {

/// Whether a file name is that of an export's temporary tile: ".{tile}.tmp-XXXXXX", with a
/// non-empty tile name and six letters or digits at the end.
bool is_temp_tile_name(std::string_view name);

/// An export's hold on its result folder. Made, it removes the temporary tiles in the folder
/// when no other export holds the folder, that is when they can only be the leftovers of an
/// export that no longer runs; while it lives, no other export removes any. Every export holds
/// its result folder from before its first temporary tile until after its last. Never fails: a
/// folder that cannot be opened or locked is only left as it is.
class ResultFolderHold {
 public:
  ResultFolderHold() = default;
  explicit ResultFolderHold(const std::string& folder) noexcept;
  ~ResultFolderHold();
  ResultFolderHold(ResultFolderHold&& other) noexcept;
  ResultFolderHold& operator=(ResultFolderHold&& other) noexcept;
  ResultFolderHold(const ResultFolderHold&) = delete;
  ResultFolderHold& operator=(const ResultFolderHold&) = delete;

  /// How many temporary tiles the hold removed when it was made.
  int removed() const { return removed_; }

 private:
  int fd_ = -1;  // the folder, locked shared while the hold lives
  int removed_ = 0;
};

}  // namespace platform
