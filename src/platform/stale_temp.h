#pragma once

// Temporary tiles that an export killed half-way left in its result folder.

#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"

namespace platform {

/// Whether a file name is that of a temporary file for the target tile_name, as an atomic file
/// makes it: ".{tile name}.tmp-" and exactly the random letters of its name generator. Never
/// fails.
bool is_temp_name_of(std::string_view name, std::string_view tile_name);

/// An export's hold on its result folder. Made, it removes the temporary files of the given tile
/// names there (regular files only) when no other export holds the folder, that is when they
/// can only be the leftovers of an export that no longer runs; while it lives, no other export
/// removes any. Every export holds its result folder from before its first temporary tile until
/// after its last. Nothing is removed in a folder reached through a symbolic link. Never fails:
/// a folder that cannot be opened or locked is only left as it is.
class ResultFolderHold {
 public:
  ResultFolderHold() = default;
  /// tile_names: the names of the tiles the export writes there, UTF-8.
  ResultFolderHold(const Folder& folder, const std::vector<std::string>& tile_names) noexcept;
  /// The same for the folder at a path.
  ResultFolderHold(const std::string& folder, const std::vector<std::string>& tile_names) noexcept;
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
